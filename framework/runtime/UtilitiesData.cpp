/*
 * Turns raw data into display text, choosing the conversion by an exact, case-sensitive type name.
 * Numbers are unarchived and described, strings are checked as UTF-8 and copied, and other types
 * get a fixed text without their data being read.
 */
#include "framework/runtime/UtilitiesData.h"

#include <unicode/utf8.h>

#include "platform/foundation/Archive.h"

namespace trelmo {

namespace {

bool isUtf8(const platform::foundation::Data& data) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(data.size());
    const auto* s = reinterpret_cast<const char*>(data.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT moves i past the sequence it read and sets c negative when the bytes are
        // ill-formed. Empty data never enters the loop and counts as valid.
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> convertToStringForDataType(const platform::foundation::Data& data,
                                                      std::string_view typeName) {
    using Kind = platform::foundation::Value::Kind;
    if (typeName == "NSNumber") {
        platform::foundation::UnarchiveLimits limits;
        // Restricts decoding to number kinds, booleans included, so an archive of something else
        // ends in "(null)" below.
        limits.allowedKinds = {Kind::Integer, Kind::Unsigned, Kind::Double, Kind::Bool};
        auto value = platform::foundation::unarchive(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), limits);
        if (!value) return std::string("(null)");
        return value->description();
    }
    if (typeName == "NSString") {
        if (!isUtf8(data)) return std::nullopt;
        return std::string(data.begin(), data.end());
    }
    if (typeName == "NSDictionary") return std::string("Tap To Configure");
    return std::string("Type Not Supported");
}

}  // namespace trelmo
