#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace vetrix {

// The format rules of the Information service's identity texts, by characteristic type (exact
// text): Firmware and Hardware Revision follow the version rule, a Serial Number has at least 2
// characters, a Model at least 1.  Pure: no accessory, no console.
class InformationFormat {
public:
    enum class Kind { Version, MinimumLength };
    struct Rule {
        Kind kind = Kind::Version;
        std::size_t minimumLength = 0;  // MinimumLength: UTF-16 code units
        std::string expected;  // the checkpoint's expected text
    };
    // What a rule makes of one value.
    struct Judgement {
        bool conforms = false;
        std::string examined;  // the text the rule looked at (a version before its ";" suffix)
        std::string failure;  // the failure description when it does not conform
    };

    static constexpr const char* kVersionExpected = "x[.y[.z]] with all numeric numbers";

    // The rule of a characteristic type, or nothing.
    static std::optional<Rule> ruleForCharacteristicType(std::string_view type);

    // x[.y[.z]]: the text before the first ";" (a build suffix is allowed), split at ".", has at
    // most 3 parts, is not white space only, and every part is decimal digits (an empty part, as
    // in "1..2", counts as digits).
    static bool conformsToVersionRule(std::string_view text);

    // Applies `rule` to `value`; `displayName` is the characteristic's, for the length rules'
    // failure texts.  An absent or empty value fails every rule, and so does a value that is not
    // a text (its "%@" form is then the examined text).
    static Judgement judge(const Rule& rule, const platform::foundation::Value& value, std::string_view displayName);
};

}  // namespace vetrix
