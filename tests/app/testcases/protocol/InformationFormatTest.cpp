// The format rules of the Information service's identity texts, as a table of values.
#include <gtest/gtest.h>

#include "app/testcases/protocol/InformationFormat.h"
#include "platform/home/DXTypeConstants.h"

namespace {

using platform::foundation::Value;
using vetrix::InformationFormat;
namespace home = platform::home;

// Tail of each version failure message. The judge puts the examined text in front of it, so an
// empty examined text leaves this tail as the whole message, leading space included.
constexpr const char* kVersionFailure =
    " should conform to format of x[.y[.z]] with all numeric numbers. Build version is acceptable to be specified "
    "with a semi-colon suffix to the version string.";

TEST(InformationFormatTest, RulesByCharacteristicType) {
    struct Case {
        // The two version types share one rule text, while a type without a rule is listed with no
        // expected text.
        const char* type;
        std::optional<std::string> expected;
    };
    for (const auto& c : {Case{home::DXCharacteristicTypeFirmwareVersion, "x[.y[.z]] with all numeric numbers"},
                          Case{home::DXCharacteristicTypeHardwareVersion, "x[.y[.z]] with all numeric numbers"},
                          Case{home::DXCharacteristicTypeSerialNumber, "The length is greater than 1"},
                          Case{home::DXCharacteristicTypeModel, "The length is greater than or equal to 1"},
                          Case{home::DXCharacteristicTypeManufacturer, std::nullopt},
                          Case{home::DXCharacteristicTypeName, std::nullopt},
                          // Exact text: a lower-case form of a listed type has no rule.
                          Case{"00000052-0000-1000-8000-00d4a7c35e19", std::nullopt}}) {
        // Turning a missing rule into an empty optional lets a single comparison check both that a
        // rule exists and what it says.
        auto rule = InformationFormat::ruleForCharacteristicType(c.type);
        EXPECT_EQ(rule ? std::optional<std::string>(rule->expected) : std::nullopt, c.expected) << c.type;
    }
}

TEST(InformationFormatTest, VersionsAndLengths) {
    struct Case {
        const char* type;
        Value value;
        bool conforms;
        // The text the rule judged, which can differ from the value given: "1.2.3;45" is cut at
        // the semicolon to "1.2.3", ";45" leaves nothing, and a null value is shown as "(null)".
        std::string examined;
        std::string failure;  // checked when it does not conform
    };
    const auto firmware = home::DXCharacteristicTypeFirmwareVersion;
    const auto serial = home::DXCharacteristicTypeSerialNumber;
    const auto model = home::DXCharacteristicTypeModel;
    // The version rows mark the edges of the rule: an empty middle part passes ("1..2"), a fourth
    // part does not, and a leading space fails. The number 12 fails although the text "1" passes,
    // so the value's type counts as well as its digits.
    const Case cases[] = {
        {firmware, Value("1.2.3;45"), true, "1.2.3", ""},
        {firmware, Value("1"), true, "1", ""},
        {firmware, Value("1..2"), true, "1..2", ""},
        {firmware, Value("1.2.3.4"), false, "1.2.3.4", std::string("1.2.3.4") + kVersionFailure},
        {firmware, Value("1.a"), false, "1.a", std::string("1.a") + kVersionFailure},
        {firmware, Value(" "), false, " ", std::string(" ") + kVersionFailure},
        {firmware, Value(""), false, "", kVersionFailure},
        {firmware, Value(";45"), false, "", kVersionFailure},
        {firmware, Value("1.2.3.4;5"), false, "1.2.3.4", std::string("1.2.3.4") + kVersionFailure},
        {firmware, Value(" 1.2"), false, " 1.2", std::string(" 1.2") + kVersionFailure},
        {firmware, Value(), false, "(null)", std::string("(null)") + kVersionFailure},
        {firmware, Value(12), false, "12", std::string("12") + kVersionFailure},
        {home::DXCharacteristicTypeHardwareVersion, Value("2.0;b"), true, "2.0", ""},
        {serial, Value("AB"), true, "AB", ""},
        {serial, Value("A"), false, "A", "Should contain at least 2 characters: Serial Number | A"},
        {serial, Value(""), false, "", "Should contain at least 2 characters: Serial Number | "},
        // One character outside the basic plane is two UTF-16 units.
        {serial, Value("\xF0\x9F\x92\xA1"), true, "\xF0\x9F\x92\xA1", ""},
        {model, Value("X"), true, "X", ""},
        {model, Value(""), false, "", "Should contain at least 1 character: Model | "},
        {model, Value(), false, "(null)", "Should contain at least 1 character: Model | (null)"},
    };
    for (const auto& c : cases) {
        auto rule = InformationFormat::ruleForCharacteristicType(c.type);
        // The rule is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(rule);
        // This compares pointers, not text, and works because the serial rows are built from this
        // same variable. Version rows also get "Model", which their failure text does not contain.
        const std::string name = c.type == serial ? "Serial Number" : "Model";
        auto j = InformationFormat::judge(*rule, c.value, name);
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(j.conforms, c.conforms);
        EXPECT_EQ(j.examined, c.examined);
        if (!c.conforms) {
            EXPECT_EQ(j.failure, c.failure);
        }
    }
}

}  // namespace
