#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace vetrix {

// The characteristic and service descriptions among the resources: one property list per type,
// "descriptions/<TYPE>.plist", whose root is a dictionary.  The engine and the protocol test cases
// share this one loader.
//
// The type comes from the accessory, so it never reaches a path unchecked: only a type in the
// 8-4-4-4-12 hexadecimal form names a file, and any other text has no description.  A missing,
// unreadable, oversized or malformed file, or one whose root is no dictionary, is no description.
// Files are read anew on every call; nothing is cached.
class CharacteristicDescriptions {
public:
    // Largest description file read; a bigger one is no description.
    static constexpr std::uintmax_t kMaxFileBytes = 256 * 1024;
    // The folder below the resources that holds the descriptions.
    static constexpr const char* kFolderName = "descriptions";

    // True for "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with hexadecimal digits in either case.
    static bool isTypeIdentifier(std::string_view type);
    // The description of `type`, or nothing.
    static std::optional<platform::foundation::Dictionary> load(std::string_view type);
    static bool exists(std::string_view type) { return load(type).has_value(); }

    // Where descriptions are read from: the test folder when one is set, else the resources'.
    static std::filesystem::path folder();
    // Tests: read descriptions from `folder` instead (nothing: the resources' again).
    static void setFolderForTesting(std::optional<std::filesystem::path> folder);

    // A number text of a description ("MinValue", "MaxValue", "Step") read as the platform's
    // default number formatter reads it, the same in every locale: the whole text must be one
    // plain decimal number ("-5", "0.1"; no grouping, no blanks), else there is no number.  A key
    // that is absent or holds anything but text gives no number.  Whole numbers within the
    // 64-bit range are integers, others doubles.
    static std::optional<platform::foundation::Value> number(const platform::foundation::Dictionary& description,
                                                             std::string_view key);
    static std::optional<platform::foundation::Value> parseNumber(std::string_view text);
};

}  // namespace vetrix
