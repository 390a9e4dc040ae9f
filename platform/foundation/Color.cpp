/*
 * Formats a colour as text, a pattern image taking precedence over the components.
 */
#include "platform/foundation/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::foundation {

std::string Color::hex() const {
    if (!patternImage.empty()) return "pattern:" + patternImage;
    // Clamping keeps each component to two digits; 0.5 gives 127.5, which rounds to 128, written
    // 80.
    auto c = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c(red), c(green), c(blue), c(alpha));
    return buf;
}

}  // namespace platform::foundation
