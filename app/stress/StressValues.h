#pragma once

#include "platform/foundation/Value.h"

namespace vetrix::stressvalues {

// Equality of values as the stress tester compares them: numbers by numeric value across kinds, a
// boolean as 0 or 1 (so the number 0 equals false), texts by characters, data by bytes; values of
// other kinds are unequal.
bool sameValue(const platform::foundation::Value& a, const platform::foundation::Value& b);

// A double as a 32-bit float; beyond the float range, the infinity of its sign.
float toFloat(double d);

}  // namespace vetrix::stressvalues
