/*
 * Picks a format rule by characteristic type and applies it to a value that has already been read.
 * The caller passes the Rule from ruleForCharacteristicType() to judge(), which uses
 * conformsToVersionRule() for versions and a length test for the rest. Nothing is stored between
 * calls.
 */
#include "app/testcases/protocol/InformationFormat.h"

#include "app/engine/EngineLog.h"
#include "app/engine/Utilities.h"
#include "framework/runtime/UtilitiesString.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;

std::optional<InformationFormat::Rule> InformationFormat::ruleForCharacteristicType(std::string_view type) {
    if (type == home::DXCharacteristicTypeFirmwareVersion || type == home::DXCharacteristicTypeHardwareVersion)
        return Rule{Kind::Version, 0, kVersionExpected};
    if (type == home::DXCharacteristicTypeSerialNumber)
        return Rule{Kind::MinimumLength, 2, "The length is greater than 1"};
    if (type == home::DXCharacteristicTypeModel)
        return Rule{Kind::MinimumLength, 1, "The length is greater than or equal to 1"};
    return std::nullopt;
}

bool InformationFormat::conformsToVersionRule(std::string_view text) {
    // Without a ";" find() gives npos and the whole text stays; "1.2;b45" becomes "1.2".
    text = text.substr(0, text.find(';'));
    if (trelmo::isWhiteSpaceOnly(text)) return false;
    std::size_t parts = 0;
    for (std::size_t from = 0;;) {
        const auto dot = text.find('.', from);
        const auto part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (++parts > 3 || !isThisNumeric(part)) return false;
        if (dot == std::string_view::npos) break;
        // After a trailing dot this equals the text's length, which substr() accepts, giving an
        // empty last part.
        from = dot + 1;
    }
    return true;
}

InformationFormat::Judgement InformationFormat::judge(const Rule& rule, const platform::foundation::Value& value,
                                                      std::string_view displayName) {
    Judgement j;
    const std::string* text = value.text();
    j.examined = text ? *text : enginelog::describe(value);
    if (rule.kind == Kind::Version) {
        j.examined = j.examined.substr(0, j.examined.find(';'));
        // The pointer test comes first because text is null for a value that isn't a text.
        j.conforms = text && !text->empty() && conformsToVersionRule(*text);
        // Filled in even when the value conforms, so read it only after checking `conforms`.
        j.failure = j.examined +
                    " should conform to format of x[.y[.z]] with all numeric numbers. Build version is acceptable to "
                    "be specified with a semi-colon suffix to the version string.";
        return j;
    }
    // Counts UTF-16 units without trimming: serial "A" gives 1 and fails the minimum of 2, "A1"
    // passes.
    j.conforms = text && !text->empty() && platform::foundation::text::utf16Length(*text) >= rule.minimumLength;
    j.failure = std::string(rule.minimumLength == 1 ? "Should contain at least 1 character: "
                                                    : "Should contain at least " +
                                                          std::to_string(rule.minimumLength) + " characters: ") +
                std::string(displayName) + " | " + j.examined;
    return j;
}

}  // namespace vetrix
