#pragma once

#include <cstdint>
#include <functional>

namespace trelmo {

// Random numbers.  r is a uniformly distributed random unsigned 32-bit number drawn anew for
// each call; "max" is the width of the range, added to "min".  The floating routines give whole
// numbers only.

// r mod max, with max taken as unsigned 32-bit, truncated to 16 bits; 0 when max is 0.
std::int16_t randomShortWithMax(std::int16_t max);
// (r mod max) + min, truncated to 16 bits; 0 when max is 0.
std::int16_t randomShortWithMin(std::int16_t min, std::int16_t max);
// r mod max (unsigned); 0 when max is 0.
std::int32_t randomIntWithMax(std::int32_t max);
// (r mod max) + min; 0 when max is 0.
std::int32_t randomIntWithMin(std::int32_t min, std::int32_t max);
// The signed 64-bit remainder of r by max; 0 when max is 0.
std::int64_t randomLongWithMax(std::int64_t max);
std::int64_t randomLongWithMin(std::int64_t min, std::int64_t max);
// floor(r * 2^-32 * max), the product made single precision before the floor; a product beyond
// the single-precision range (an infinite max too) gives its largest finite value of that sign.
float randomFloatWithMax(float max);
float randomFloatWithMin(float min, float max);
double randomDoubleWithMax(double max);
double randomDoubleWithMin(double min, double max);

// The random number r.
std::uint32_t randomUInt32();
// Replaces the generator behind r (an empty function restores the system's); for tests.
void setRandomSource(std::function<std::uint32_t()> source);

}  // namespace trelmo
