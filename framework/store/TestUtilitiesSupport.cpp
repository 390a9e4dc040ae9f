/*
 * Reads integers from texts, checks bytes for UTF-8, packs and unpacks stored values, compares
 * numbers, looks up an API record and writes console log lines. The integer reader works in 64
 * bits and its 32-bit companion narrows that result, so both share one parse and one clamping
 * rule. Bad input gives a plain answer: clamped integers, false, or an empty result. Apart from
 * the log handle made on first use, nothing is kept here between calls.
 */
#include "framework/store/TestUtilitiesSupport.h"

#include <limits>

#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "platform/foundation/Archive.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/Predicate.h"

namespace trelmo::test_utilities {

using platform::foundation::Value;

std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::uint64_t magnitude = 0;
    // The negative side reaches one further: 9223372036854775808 is a valid magnitude after a
    // minus sign, while 9223372036854775807 is the largest without one.
    const std::uint64_t limit = negative ? std::uint64_t(kMax) + 1 : std::uint64_t(kMax);
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checked before multiplying, so the magnitude cannot pass the limit or wrap. For a
        // positive text with magnitude 922337203685477580 and next digit 8, (limit - 8) / 10 is
        // 922337203685477579, which is smaller, so the maximum is returned; with digit 7 the value
        // still fits exactly.
        if (magnitude > (limit - digit) / 10) return negative ? kMin : kMax;
        magnitude = magnitude * 10 + digit;
    }
    // The magnitude of the minimum does not fit a signed 64-bit integer, so that case is returned
    // directly rather than cast and negated.
    if (negative) return magnitude == std::uint64_t(kMax) + 1 ? kMin : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::int32_t leadingInt32(std::string_view text) {
    const auto value = leadingInteger(text);
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;  // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // A continuation byte carries six payload bits. The bytes E2 82 AC start with 0x02,
            // become 0x82 and then 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

platform::foundation::Data archiveValue(const Value& value) {
    const auto bytes = platform::foundation::archive(value);
    return platform::foundation::Data(bytes.begin(), bytes.end());
}

std::optional<Value> unarchiveScalar(const platform::foundation::Data& data) {
    using K = Value::Kind;
    platform::foundation::UnarchiveLimits limits;
    limits.allowedKinds = {K::Text, K::Bool, K::Integer, K::Unsigned, K::Double};
    return platform::foundation::unarchive(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), limits);
}

bool isNumberOrBool(const Value& value) { return value.isNumber() || value.boolean().has_value(); }

bool numbersEqual(const Value& a, const Value& b) {
    if (!isNumberOrBool(a) || !isNumberOrBool(b)) return false;
    if (a.isNumber() && b.isNumber()) return a == b;
    return a.number() == b.number();
}

std::shared_ptr<API> lastAPIWithIdentifier(const std::string& identifier) {
    // The identifier is passed as an argument and not joined into the format, so quotes or
    // operators in it cannot alter the predicate.
    auto predicate = platform::persistence::Predicate::parse("%K == %@", {API::kIdentifier, identifier});
    if (!predicate) return nullptr;
    auto apis = DataManager::sharedInstance().fetchAPIsWithPredicate(predicate.value());
    // A failed fetch and an empty result look the same to the caller; the check also keeps back()
    // off an empty list.
    if (!apis || apis->empty()) return nullptr;
    return apis->back();
}

void logLine(std::string_view line) {
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "console");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

}  // namespace trelmo::test_utilities
