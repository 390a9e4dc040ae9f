#pragma once

#include <cstdint>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// How the engine reads a number object as an integer: a fraction is cut off (towards zero), a
// value beyond the target's range gives its nearest end, NaN and null give 0, a boolean 0 or 1, a
// text its leading decimal integer (after white space and an optional sign), anything else 0.
std::int64_t integerValue(const platform::foundation::Value& number);
std::int32_t int32Value(const platform::foundation::Value& number);
// The truth value of a number object: any number other than 0 is true, a boolean itself; other
// kinds by their integer value.
bool boolValue(const platform::foundation::Value& number);
// Negative numbers give 0.
std::uint64_t unsignedIntegerValue(const platform::foundation::Value& number);

// Whole seconds as a platform-clock duration, saturating instead of overflowing.
platform::dispatch::Clock::Duration secondsDuration(std::int64_t seconds);

}  // namespace vetrix
