/*
 * Compares loosely typed values and narrows doubles to floats.
 */
#include "app/stress/StressValues.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vetrix::stressvalues {

using platform::foundation::Value;

bool sameValue(const Value& a, const Value& b) {
    auto numeric = [](const Value& v) {
        // Turning flags into integers lets true equal 1 and leaves other kinds untouched.
        if (auto flag = v.boolean()) return Value(std::int64_t{*flag ? 1 : 0});
        return v;
    };
    return numeric(a) == numeric(b);
}

float toFloat(double d) {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    // The range is tested first because casting a finite double beyond it is undefined behaviour.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace vetrix::stressvalues
