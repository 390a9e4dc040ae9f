// The new-value rules of the attribute check, both forms, and the text reversal they use.
#include <limits>

#include <gtest/gtest.h>

#include "app/engine/Utilities.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/ValueDescription.h"
#include "tests/app/engine/EngineFixture.h"

namespace {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using vetrix::VTDDomora;

// Pins down how the attribute check picks a value to write, from a characteristic's description
// and, in one form, its old value. Both forms of verifyRangeAndGenerateNewValue choose by
// \"Format\" and treat a missing format as numeric; numbers move up by the step and return to the
// minimum when they would pass the maximum. A failure is reported through the out-parameter, which
// must otherwise stay as the caller left it. String values are made with reverseString, which has
// its own test at the end.
class NewValueRulesTest : public enginetest::EngineFixture {};

// Bounds and step are stored as text, the form the rules read; a bound stored as a number counts
// as absent. An argument left out leaves its key out of the dictionary altogether.
Dictionary numeric(std::optional<std::string> min, std::optional<std::string> max, std::optional<std::string> step,
                   const char* format = "uint8") {
    Dictionary d{{"Format", Value(format)}};
    if (min) d["MinValue"] = Value(*min);
    if (max) d["MaxValue"] = Value(*max);
    if (step) d["Step"] = Value(*step);
    return d;
}

std::string show(const Value& v) { return v.isNull() ? "(none)" : platform::foundation::describe(v); }

TEST_F(NewValueRulesTest, NewValueFromAnOldValue) {
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    const std::string outside = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
    const std::string outsideReversed = "b\xF0\x9F\x98\x80" "a";
    struct Case {
        const char* what;
        Dictionary description;
        Value oldValue;
        Value expected;  // null: no new value
        const char* rangeFailure = nullptr;  // the text stored through the out-parameter
    };
    // With bounds 10 to 100 and step 5, 98 would become 103, so the result is the minimum, 10. A
    // missing step counts as 1, but a step of 0.1 counts as 0, so 21.5 only loses its fraction and
    // gives 21. Without a maximum a value in range goes to the minimum, and without both bounds it
    // comes back unchanged. \"1,000\" is not a plain number, so 500 has no maximum to exceed and
    // gives 0. At the 64-bit maximum the addition stops there and does not wrap.
    const Case cases[] = {
        {"bool NO gives YES", {{"Format", Value("bool")}}, Value(false), Value(true)},
        {"bool YES gives NO", {{"Format", Value("bool")}}, Value(true), Value(false)},
        {"bool from the number 1", {{"Format", Value("bool")}}, Value(1), Value(false)},
        {"string reversed", {{"Format", Value("string")}}, Value("abc"), Value("cba")},
        {"string with a character outside the basic plane", {{"Format", Value("string")}}, Value(outside),
         Value(outsideReversed)},
        {"tlv8 gives the old value back", {{"Format", Value("tlv8")}}, Value(Data{1, 2, 3}), Value(Data{1, 2, 3})},
        {"in range, step 1", numeric("0", "100", "1"), Value(50), Value(51)},
        {"step 5", numeric("0", "100", "5"), Value(50), Value(55)},
        {"maximum edge goes to the minimum", numeric("0", "100", "1"), Value(100), Value(0)},
        {"a step past the maximum goes to the minimum", numeric("10", "100", "5"), Value(98), Value(10)},
        {"no step counts as 1", numeric("0", "100", std::nullopt), Value(50), Value(51)},
        {"step 0.1 keeps the integer part of 21.5", numeric("10", "38", "0.1", "float"), Value(21.5), Value(21)},
        {"step 0.1 keeps 20", numeric("10", "38", "0.1", "float"), Value(20), Value(20)},
        {"missing maximum: in range, to the minimum", numeric("0", std::nullopt, "1"), Value(5), Value(0)},
        {"missing minimum: a negative value in range", numeric(std::nullopt, "100", "1", "int"), Value(-5), Value(-4)},
        {"no bounds, 0 given back", numeric(std::nullopt, std::nullopt, "1"), Value(0), Value(0)},
        {"no bounds, 7 given back", numeric(std::nullopt, std::nullopt, "1"), Value(7), Value(7)},
        {"no format is numeric", {{"MinValue", Value("0")}, {"MaxValue", Value("3")}}, Value(1), Value(2)},
        {"above the maximum", numeric("0", "100", "1"), Value(150), Value(),
         "value = 150 out of range min = 0, max = 100"},
        {"below the minimum", numeric("10", "100", "1"), Value(3), Value(), "value = 3 out of range min = 10, max = 100"},
        {"above the maximum, no minimum", numeric(std::nullopt, "100", "1"), Value(101), Value(),
         "value = 101 out of range min = (null), max = 100"},
        {"a data old value is given back", numeric("0", "100", "1"), Value(Data{9}), Value(Data{9})},
        {"the step saturates at the 64-bit maximum", numeric("0", "9223372036854775807", "1", "int"),
         Value(std::numeric_limits<std::int64_t>::max()), Value(std::numeric_limits<std::int64_t>::max())},
        {"bounds that are no plain number count as absent", numeric("0", "1,000", "1"), Value(500), Value(0)},
        {"a bound stored as a number counts as absent",
         {{"Format", Value("uint8")}, {"MinValue", Value("0")}, {"MaxValue", Value(100)}}, Value(500), Value(0)},
    };
    for (const auto& c : cases) {
        // A marker response: comparing against it afterwards shows any write to the out-parameter,
        // even one that stored an empty response.
        const VTDDomora::Response untouched(Value("untouched"));
        VTDDomora::Response range = untouched;
        const Value made = VTDDomora::verifyRangeAndGenerateNewValue(c.description, c.oldValue, &range);
        // Separates values that could compare equal across kinds: the bool rule must turn the
        // number 1 into a bool NO, not into the number 0.
        EXPECT_EQ(made.kind(), c.expected.kind()) << c.what << ": " << show(made);
        EXPECT_EQ(made, c.expected) << c.what << ": " << show(made);
        // An old value out of range gives a null result and a stored failure together. The text
        // shows the bounds as read, with \"(null)\" for a missing one.
        if (c.rangeFailure) {
            EXPECT_EQ(range.response(), Value(c.rangeFailure)) << c.what;
            ASSERT_TRUE(range.error()) << c.what;
            EXPECT_EQ(range.error()->domain, "DomoraCert") << c.what;
            EXPECT_EQ(range.error()->code, 1) << c.what;
        } else {
            EXPECT_EQ(range, untouched) << c.what;
        }
    }
}

TEST_F(NewValueRulesTest, ValueForACharacteristicThatCannotBeRead) {
    struct Case {
        const char* what;
        Dictionary description;
        Value expected;  // null: no value
    };
    // With no old value, the minimum takes its place: 10 plus 5 gives 15, while 5 plus 1 would
    // pass the maximum of 5 and so gives 5. A missing minimum counts as 0 as long as there is a
    // maximum; with neither bound there is no value. tlv8 gives none here, because there is no old
    // value to hand back.
    const Case cases[] = {
        {"bool", {{"Format", Value("bool")}}, Value(true)},
        {"string", {{"Format", Value("string")}}, Value("Trelmo")},
        {"tlv8", {{"Format", Value("tlv8")}}, Value()},
        {"minimum plus step", numeric("0", "100", "1"), Value(1)},
        {"minimum plus a step of 5", numeric("10", "100", "5"), Value(15)},
        {"the step would pass the maximum: the minimum", numeric("5", "5", "1"), Value(5)},
        {"no minimum: 0 plus step", numeric(std::nullopt, "100", "1"), Value(1)},
        {"no maximum: the minimum", numeric("3", std::nullopt, "1"), Value(3)},
        {"step 0.1 counts as 0", numeric("10", "38", "0.1", "float"), Value(10)},
        {"no bounds: none", numeric(std::nullopt, std::nullopt, "1"), Value()},
    };
    for (const auto& c : cases) {
        const VTDDomora::Response untouched(Value("untouched"));
        VTDDomora::Response response = untouched;
        const Value made = VTDDomora::verifyRangeAndGenerateNewValue(c.description, &response);
        EXPECT_EQ(made.kind(), c.expected.kind()) << c.what << ": " << show(made);
        EXPECT_EQ(made, c.expected) << c.what << ": " << show(made);
        // Holds for the rows without a value too: in this form a null result means that nothing
        // could be generated and comes with no error, so callers must test the value itself.
        EXPECT_EQ(response, untouched) << c.what;
    }
}

TEST(ReverseStringTest, ReversesByCharacterAndKeepsTextWellFormed) {
    struct Case {
        const char* what;
        std::string text;
        std::string reversed;
    };
    // Reversal goes by whole UTF-8 characters, since turning round the bytes of a multi-byte
    // character would leave invalid text. The byte FF cannot begin a character, so it moves as a
    // unit of its own.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "Bulb", "bluB"},
        {"two-byte characters", "\xC3\xA9t\xC3\xA9!", "!\xC3\xA9t\xC3\xA9"},
        {"outside the basic plane stays whole", "x\xF0\x9F\x98\x80y\xF0\x9F\x8E\x89",
         "\xF0\x9F\x8E\x89y\xF0\x9F\x98\x80x"},
        {"a stray byte moves as one character", "a\xFF" "b", "b\xFF" "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vetrix::reverseString(c.text), c.reversed) << c.what;
        // Reversing twice must restore the exact bytes, so a stray byte may be neither dropped nor
        // replaced.
        EXPECT_EQ(vetrix::reverseString(vetrix::reverseString(c.text)), c.text) << c.what;
    }
}

}  // namespace
