/*
 * Draws random numbers and fits them to a range. Each range function takes one 32-bit number from
 * randomUInt32, unless an integer max of 0 returns early. That number comes from the installed
 * source if there is one, otherwise from a generator of the calling thread. The installed source
 * is shared by all threads and guarded by one mutex.
 */
#include "framework/runtime/UtilitiesRandom.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace trelmo {

namespace {

// Function-local statics are built on first use, so drawing numbers during static initialization
// works in whatever order the files start up.
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
std::function<std::uint32_t()>& installedSource() {
    static std::function<std::uint32_t()> source;
    return source;
}

std::uint32_t systemRandom() {
    // One engine per thread, seeded once, so this path needs no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

// Dividing by 2^32 keeps the result at 0 or more and below 1; 2147483648 gives 0.5.
double unitFraction(std::uint32_t r) { return static_cast<double>(r) * (1.0 / 4294967296.0); }

// A double made single precision: values beyond the float range (infinities too) become its
// largest finite value of that sign, as converting them is undefined.  NaN stays NaN.
float toFloatClamped(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest) return std::numeric_limits<float>::max();
    if (value < -kLargest) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

}  // namespace

std::uint32_t randomUInt32() {
    {
        std::lock_guard lock(sourceMutex());
        // The source runs while the lock is held, so calls to it never overlap. It must not itself
        // call randomUInt32 or setRandomSource, as the mutex cannot be taken twice by one thread.
        if (installedSource()) return installedSource()();
    }
    return systemRandom();
}

void setRandomSource(std::function<std::uint32_t()> source) {
    std::lock_guard lock(sourceMutex());
    installedSource() = std::move(source);
}

std::int16_t randomShortWithMax(std::int16_t max) {
    if (max == 0) return 0;
    return static_cast<std::int16_t>(randomUInt32() % static_cast<std::uint32_t>(std::int32_t{max}));
}

std::int16_t randomShortWithMin(std::int16_t min, std::int16_t max) {
    if (max == 0) return 0;
    const std::uint32_t r = randomUInt32() % static_cast<std::uint32_t>(std::int32_t{max});
    // Unsigned addition wraps, which makes a negative min work: r = 3 and min = -5 give
    // 4294967294, which becomes -2 as a short.
    return static_cast<std::int16_t>(r + static_cast<std::uint32_t>(std::int32_t{min}));
}

std::int32_t randomIntWithMax(std::int32_t max) {
    if (max == 0) return 0;
    return static_cast<std::int32_t>(randomUInt32() % static_cast<std::uint32_t>(max));
}

std::int32_t randomIntWithMin(std::int32_t min, std::int32_t max) {
    if (max == 0) return 0;
    const std::uint32_t r = randomUInt32() % static_cast<std::uint32_t>(max);
    return static_cast<std::int32_t>(r + static_cast<std::uint32_t>(min));
}

std::int64_t randomLongWithMax(std::int64_t max) {
    if (max == 0) return 0;
    // The dividend is never negative, so neither is the result, even for a negative max. As r has
    // 32 bits, the result stays below 2^32 however large max is.
    return static_cast<std::int64_t>(randomUInt32()) % max;
}

std::int64_t randomLongWithMin(std::int64_t min, std::int64_t max) {
    if (max == 0) return 0;
    const std::int64_t r = static_cast<std::int64_t>(randomUInt32()) % max;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(min));
}

float randomFloatWithMax(float max) {
    // Rounding to single precision precedes the floor, so a product just under max can reach it: r
    // = 4294967295 with max = 10 gives 10.
    return std::floor(toFloatClamped(unitFraction(randomUInt32()) * static_cast<double>(max)));
}

float randomFloatWithMin(float min, float max) { return randomFloatWithMax(max) + min; }

double randomDoubleWithMax(double max) {
    return static_cast<double>(std::floor(toFloatClamped(unitFraction(randomUInt32()) * max)));
}

// min is added after the floor, so a fraction in min survives in the result.
double randomDoubleWithMin(double min, double max) { return randomDoubleWithMax(max) + min; }

}  // namespace trelmo
