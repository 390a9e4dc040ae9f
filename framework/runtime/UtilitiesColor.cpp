/*
 * Reduces colours to a weighted brightness or a summed channel distance, which the yes-or-no
 * functions compare with 0.5.
 */
#include "framework/runtime/UtilitiesColor.h"

#include <cmath>

namespace trelmo {

double brightness(const platform::foundation::Color& c) {
    // The weights add up to 1000, so white gives 1.0; pure green gives 0.587 and pure red 0.299.
    return (299.0 * c.red + 587.0 * c.green + 114.0 * c.blue) / 1000.0;
}
bool isBright(const platform::foundation::Color& c) { return brightness(c) > 0.5; }
bool isDark(const platform::foundation::Color& c) { return brightness(c) <= 0.5; }

double difference(const platform::foundation::Color& a, const platform::foundation::Color& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}

bool isVisibleOnColor(const platform::foundation::Color& a, const platform::foundation::Color& b) {
    return difference(a, b) < 0.5;
}

}  // namespace trelmo
