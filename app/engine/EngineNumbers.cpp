/*
 * Converts value objects to integers and truth values, and seconds to durations, clamping at the
 * limits so that large input neither wraps nor reaches an undefined cast. integerValue picks the
 * conversion by kind and hands doubles and texts to two helpers. int32Value narrows its result,
 * while boolValue and unsignedIntegerValue fall back on it for kinds they do not treat themselves.
 */
#include "app/engine/EngineNumbers.h"

#include <cmath>
#include <limits>

namespace vetrix {

using platform::foundation::Value;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t fromDouble(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is the first double beyond the range; -2^63 is still inside it.
    if (d >= 9223372036854775808.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);  // truncates towards zero
}

std::int64_t fromText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    // At most one sign is taken, so "+-5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Negative numbers are built downwards, since kMin has no positive counterpart. The test
        // comes before the multiplication: with n at -922337203685477580, digit 8 passes and gives
        // exactly kMin, while digit 9 returns kMin early.
        if (negative) {
            if (n < (kMin + digit) / 10) return kMin;
            n = n * 10 - digit;
        } else {
            if (n > (kMax - digit) / 10) return kMax;
            n = n * 10 + digit;
        }
    }
    return n;
}

}  // namespace

std::int64_t integerValue(const Value& number) {
    switch (number.kind()) {
        case Value::Kind::Bool:
            return *number.boolean() ? 1 : 0;
        case Value::Kind::Integer:
            return *number.integer();
        case Value::Kind::Unsigned: {
            const std::uint64_t u = *number.unsignedInteger();
            return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
        }
        case Value::Kind::Double:
            return fromDouble(*number.number());
        case Value::Kind::Text:
            return fromText(*number.text());
        default:
            return 0;
    }
}

std::int32_t int32Value(const Value& number) {
    const std::int64_t n = integerValue(number);
    if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

bool boolValue(const Value& number) {
    // Tested before any truncation, so 0.5 is true although integerValue would make it 0.
    if (auto n = number.number()) return *n != 0;
    return integerValue(number) != 0;
}

std::uint64_t unsignedIntegerValue(const Value& number) {
    // Read directly, because integerValue would cut values above kMax down to kMax.
    if (number.kind() == Value::Kind::Unsigned) return *number.unsignedInteger();
    if (number.kind() == Value::Kind::Double) {
        const double d = *number.number();
        if (std::isnan(d) || d <= 0) return 0;
        if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    const std::int64_t n = integerValue(number);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

platform::dispatch::Clock::Duration secondsDuration(std::int64_t seconds) {
    using Duration = platform::dispatch::Clock::Duration;
    // The divisor takes the duration to count nanoseconds. With 64-bit ticks the limit is
    // 9223372036 seconds, and that value itself already saturates.
    constexpr std::int64_t kLimit = Duration::max().count() / 1'000'000'000;
    if (seconds >= kLimit) return Duration::max();
    if (seconds <= -kLimit) return Duration::min();
    return std::chrono::seconds(seconds);
}

}  // namespace vetrix
