// The values a characteristic write stress writes, by format, with the random source fixed.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ValueDescription.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "tests/app/stress/StressFixture.h"

namespace {

namespace home = platform::home;
using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using vetrix::Model;

using CharacteristicRef = std::shared_ptr<home::DXCharacteristic>;

// A characteristic of `format` (none: no metadata) with the given bounds and step, and its
// current value.
CharacteristicRef make(std::optional<std::string> format, std::optional<Value> minimum = std::nullopt,
                       std::optional<Value> maximum = std::nullopt, std::optional<Value> step = std::nullopt,
                       Value current = Value()) {
    // Stays empty when no format is given, and the bounds and step are then ignored. That is how
    // the tests build a characteristic without metadata, as opposed to one with an unknown format.
    std::optional<home::DXCharacteristicMetadata> metadata;
    if (format) {
        metadata = home::DXCharacteristicMetadata{};
        metadata->format = *format;
        metadata->minimumValue = minimum;
        metadata->maximumValue = maximum;
        metadata->stepValue = step;
    }
    auto c = std::make_shared<home::DXCharacteristic>("uuid", 1, home::DXCharacteristicTypeBrightness,
                                                      std::vector<std::string>{home::DXCharacteristicPropertyWritable},
                                                      metadata, "");
    // A null current value is not stored, so the characteristic stays without one and the
    // one-argument getNewValue takes its blank-value path.
    if (!current.isNull()) c->setCachedValueInternal(current);
    return c;
}

// Used for traces and failure messages; null gets a text of its own so that it can be told from an
// empty string.
std::string show(const Value& v) { return v.isNull() ? "(nothing)" : platform::foundation::describe(v); }

// The same value and the same kind family: a text is no number, a float result is a double.
void expectSame(const Value& actual, const Value& expected) {
    // Equality is backed by two checks of kind, so the verdict does not rest on how the comparison
    // treats 100 and 100.0. They separate numbers from other values and doubles from the rest, but
    // not signed from unsigned integers.
    EXPECT_EQ(actual, expected) << show(actual) << " instead of " << show(expected);
    EXPECT_EQ(actual.isNumber(), expected.isNumber()) << show(actual);
    EXPECT_EQ(actual.kind() == Value::Kind::Double, expected.kind() == Value::Kind::Double) << show(actual);
}

// Runs the model's choice of the next value against a scripted random source. A test hands
// scriptRandom the numbers to be drawn, asks the model for a value, then reads from bounds() which
// limits were asked for; an empty list proves that nothing was drawn. The four accessors pass on
// the model's own byte values, so expectations compare with what the model really holds.
class StressNewValues : public stresstest::StressFixture {
protected:
    const Data& data1() { return model().data1(); }
    const Data& data2() { return model().data2(); }
    const Data& tlv81() { return model().tlv81(); }
    const Data& tlv82() { return model().tlv82(); }
};

// One step from a current value to the next. The current value is handed over explicitly, so these
// cases do not depend on what the characteristic itself holds.
struct ToggleCase {
    const char* what;
    CharacteristicRef characteristic;
    Value current;
    Value expected;
};

TEST_F(StressNewValues, TextsTogglesAndFixedValues) {
    const char* s = home::DXCharacteristicMetadataFormatString;
    const char* b = home::DXCharacteristicMetadataFormatBool;
    const char* u64 = home::DXCharacteristicMetadataFormatUInt64;
    const char* i = home::DXCharacteristicMetadataFormatInt;
    EXPECT_EQ(data1().size(), 8u);
    EXPECT_EQ(data2().size(), 8u);
    // The two must differ, or switching from one to the other would write the value already there.
    EXPECT_NE(data1(), data2());
    EXPECT_EQ(tlv81(), (Data{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(tlv82(), (Data{0x01, 0x03, 0x08, 0x09, 0x10}));
    // One byte long, so it equals neither of the eight-byte values nor a TLV value; from such a
    // value the model goes to the first of the pair.
    const Data other{0xAA};
    // A text has its last visible character replaced by "R", or by "r" if it already ends in "R".
    // A flag or an accented letter goes as a whole although it is several code points. Unsigned
    // 64-bit values go from the minimum to the maximum and from anywhere else to the minimum, a
    // missing bound counting as 0. Integers whose step is missing, 0 or a fraction below 1 do the
    // same, but a missing bound there gives a null value.
    const std::vector<ToggleCase> cases = {
        {"empty text", make(s), "", "R"},
        {"abc", make(s), "abc", "abR"},
        {"abR", make(s), "abR", "abr"},
        {"abr", make(s), "abr", "abR"},
        {"R alone", make(s), "R", "r"},
        {"e with a combining acute", make(s), "cafe\u0301", "cafR"},
        {"a flag", make(s), "go \U0001F1EB\U0001F1F7", "go R"},
        {"an emoji with a skin tone", make(s), "ok\U0001F44D\U0001F3FD", "okR"},
        {"a number where a text belongs", make(s), 5, "R"},
        {"true", make(b), true, false},
        {"false", make(b), false, true},
        {"the number 0", make(b), 0, true},
        {"the number 1", make(b), 1, false},
        {"array", make(home::DXCharacteristicMetadataFormatArray), Value::array({1}), Value(Array{})},
        {"dictionary", make(home::DXCharacteristicMetadataFormatDictionary), Value::dictionary({{"k", 1}}),
         Value(Dictionary{})},
        {"data1", make(home::DXCharacteristicMetadataFormatData), data1(), data2()},
        {"data2", make(home::DXCharacteristicMetadataFormatData), data2(), data1()},
        {"other data", make(home::DXCharacteristicMetadataFormatData), other, data1()},
        {"tlv81", make(home::DXCharacteristicMetadataFormatTLV8), tlv81(), tlv82()},
        {"tlv82", make(home::DXCharacteristicMetadataFormatTLV8), tlv82(), tlv81()},
        {"other tlv", make(home::DXCharacteristicMetadataFormatTLV8), other, tlv81()},
        {"uint64 at the minimum", make(u64, Value(0u), Value(18446744073709551615u)), 0, 18446744073709551615u},
        {"uint64 elsewhere", make(u64, Value(0u), Value(18446744073709551615u)), 7, 0u},
        {"uint64 without bounds", make(u64), 7, 0},
        {"uint64 at the minimum, no maximum", make(u64, Value(3)), 3, 0},
        {"int without a step, at the minimum", make(i, Value(-5), Value(9)), -5, 9},
        {"int with step 0, elsewhere", make(i, Value(-5), Value(9), Value(0)), 4, -5},
        {"int with a fractional step, at the minimum", make(i, Value(-5), Value(9), Value(0.5)), -5, 9},
        {"int without a step or minimum", make(i, std::nullopt, Value(9)), 4, Value()},
        {"int without a step or maximum, at the minimum", make(i, Value(2)), 2, Value()},
        {"an unknown format", make(std::string("int64")), 1, Data{0x00}},
        {"no metadata", make(std::nullopt), 1, Data{0x00}},
    };
    // The script is empty because none of these cases may draw; the check after the loop confirms
    // it.
    scriptRandom({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSame(model().getNewValue(c.characteristic, c.current), c.expected);
    }
    EXPECT_TRUE(bounds().empty()) << "a toggle drew a random number";
}

// One draw from a range: the scripted number, the limit the model must ask for and the value it
// must make of the two. Limits are exclusive, so with a limit of 200 the highest draw is 199.
struct DrawCase {
    const char* what;
    const char* format;
    std::optional<Value> minimum, maximum, step;
    std::uint64_t draw;
    std::optional<std::uint64_t> bound;  // the bound asked of the random source; none: no draw
    Value expected;
};

TEST_F(StressNewValues, NumbersOnTheStepGrid) {
    const char* f = home::DXCharacteristicMetadataFormatFloat;
    const char* i = home::DXCharacteristicMetadataFormatInt;
    const char* u8 = home::DXCharacteristicMetadataFormatUInt8;
    const char* u32 = home::DXCharacteristicMetadataFormatUInt32;
    // Held in 64 bits, so that adding 1 below gives 4294967296 rather than wrapping to 0.
    constexpr std::uint64_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();
    // Stepped floats have range/step choices: 100/0.5 is 200, and draw 199 gives 99.5. Integers
    // have one more: 100/25+1 is 5, and draw 4 gives 100; with step 30 it is 3+1, and draw 3 gives
    // 90. Stepless floats use the whole part of the range plus one, so 0.25 to 3 has three choices
    // and draw 2 gives 2.25. Negative steps and reversed bounds give the minimum without a draw.
    // Bounds outside the format are cut to it: -10 to 300 becomes 0 to 255 for uint8.
    const std::vector<DrawCase> cases = {
        // Floats with a step: the last grid point, the maximum here, is never drawn.
        {"float step 0.5, lowest", f, Value(0), Value(100), Value(0.5), 0, 200, 0.0},
        {"float step 0.5, highest", f, Value(0), Value(100), Value(0.5), 199, 200, 99.5},
        {"float step 0.1 in 32 bits", f, Value(0), Value(1), Value(0.1), 3, 10, static_cast<double>(3 * 0.1f)},
        {"float step 0", f, Value(5), Value(10), Value(0), 0, std::nullopt, 5.0},
        {"float negative step", f, Value(5), Value(10), Value(-1), 0, std::nullopt, 5.0},
        {"float maximum below minimum", f, Value(10), Value(5), Value(1), 0, std::nullopt, 10.0},
        // Floats without a step: whole offsets from the minimum, up to the integer part of the range.
        {"float no step, highest", f, Value(0), Value(100), std::nullopt, 100, 101, 100.0},
        {"float no step, lowest", f, Value(0), Value(100), std::nullopt, 0, 101, 0.0},
        {"float no step, 20 to 20.4", f, Value(20), Value(20.4), std::nullopt, 0, 1, 20.0},
        {"float no step, fractional minimum", f, Value(0.25), Value(3), std::nullopt, 2, 3, 2.25},
        {"float no bounds", f, std::nullopt, std::nullopt, Value(1), 0, std::nullopt, 0.0},
        // Integers: the maximum is among the choices when the range is a whole number of steps.
        {"int step 1, highest", i, Value(0), Value(100), Value(1), 100, 101, 100},
        {"int min = max", i, Value(10), Value(10), Value(1), 0, 1, 10},
        {"int step 25", i, Value(0), Value(100), Value(25), 4, 5, 100},
        {"int step 25, middle", i, Value(0), Value(100), Value(25), 2, 5, 50},
        {"int step 30, not whole", i, Value(0), Value(100), Value(30), 3, 4, 90},
        {"int negative range", i, Value(-50), Value(50), Value(10), 0, 11, -50},
        {"int negative step", i, Value(0), Value(100), Value(-5), 0, std::nullopt, 0},
        {"int maximum below minimum", i, Value(9), Value(3), Value(1), 0, std::nullopt, 9},
        // The whole uint32 range is drawn from, values above 2^31 included.
        {"uint32 whole range, high", u32, Value(0), Value(kUInt32Max), Value(1), 3000000000u, kUInt32Max + 1,
         3000000000u},
        {"uint32 whole range, top", u32, Value(0), Value(kUInt32Max), Value(1), kUInt32Max, kUInt32Max + 1, kUInt32Max},
        {"uint8 bounds beyond the format", u8, Value(-10), Value(300), Value(1), 255, 256, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripted afresh for each case, so one case's draw and limits do not reach the next.
        scriptRandom({c.draw});
        // The current value 1 has no part in the result but must not be null: without a current
        // value the model would return the blank value, here the maximum, and draw nothing.
        expectSame(model().getNewValue(make(c.format, c.minimum, c.maximum, c.step), Value(1)), c.expected);
        const auto asked = bounds();
        if (c.bound) {
            // Comparing the whole list checks the limit and also that exactly one number was
            // drawn.
            EXPECT_EQ(asked, std::vector<std::uint64_t>{*c.bound});
        } else {
            // The message is built only when the check fails, which means that the list has an
            // entry, so front() is not reached on an empty one.
            EXPECT_TRUE(asked.empty()) << "drew below " << asked.front();
        }
    }
}

TEST_F(StressNewValues, BlankValuesAndTheByteZeroOnlyForUnknownFormats) {
    // What the model writes when it knows no current value. Numbers take their maximum, or 0 if
    // there is none: a float up to 12.5 gives 12.5, a uint8 without bounds gives 0. Data and TLV
    // take the first value of their pair. The single zero byte marks an unknown format or missing
    // metadata.
    const std::vector<std::pair<CharacteristicRef, Value>> blanks = {
        {make(home::DXCharacteristicMetadataFormatString), "BlankString"},
        {make(home::DXCharacteristicMetadataFormatBool), true},
        {make(home::DXCharacteristicMetadataFormatArray), Value(Array{})},
        {make(home::DXCharacteristicMetadataFormatDictionary), Value(Dictionary{})},
        {make(home::DXCharacteristicMetadataFormatData), data1()},
        {make(home::DXCharacteristicMetadataFormatTLV8), tlv81()},
        {make(home::DXCharacteristicMetadataFormatFloat, Value(0), Value(12.5)), 12.5},
        {make(home::DXCharacteristicMetadataFormatInt, Value(0), Value(7), Value(1)), 7},
        {make(home::DXCharacteristicMetadataFormatUInt8), 0},
        {make(home::DXCharacteristicMetadataFormatUInt16, Value(0), Value(65535)), 65535},
        {make(home::DXCharacteristicMetadataFormatUInt32), 0},
        {make(home::DXCharacteristicMetadataFormatUInt64, Value(1), Value(18446744073709551615u)),
         18446744073709551615u},
        {make(std::string("unknown")), Data{0x00}},
        {make(std::nullopt), Data{0x00}},
    };
    scriptRandom({});
    for (const auto& [characteristic, expected] : blanks) {
        SCOPED_TRACE(show(expected));
        expectSame(model().getBlankValue(characteristic), expected);
        // These characteristics were made without a cached value, so the one-argument call must
        // end at the same blank value.
        expectSame(model().getNewValue(characteristic), expected);  // no current value
    }
    EXPECT_TRUE(bounds().empty());

    // Whatever the current value, a known format never writes the byte 00.
    const Value zeroByte(Data{0x00});
    const std::vector<Value> currents = {0, 1, false, "", "x", 2.5, data1(), zeroByte, Value(Array{})};
    // Crosses each format the model knows with currents of matching and foreign kinds, the zero
    // byte itself included. A format added to the dictionary is covered without a change here.
    for (const auto& [format, code] : model().formatDict()) {
        for (const auto& current : currents) {
            SCOPED_TRACE(format + " from " + show(current));
            // Only the marker byte is ruled out, so the check holds whichever number the integer
            // formats pick.
            EXPECT_NE(model().getNewValue(make(format, Value(0), Value(10), Value(1)), current), zeroByte);
        }
    }
}

TEST_F(StressNewValues, TheCurrentValueIsTheOneTheFrameworkHolds) {
    auto text = make(home::DXCharacteristicMetadataFormatString, std::nullopt, std::nullopt, std::nullopt, "abc");
    // With no current value passed, the model reads the one cached in the characteristic: "abc"
    // gives "abR".
    EXPECT_EQ(model().getNewValue(text), Value("abR"));
    // Stands in for the framework taking over the written value. The next call starts from "abR"
    // and gives "abr", so the model reads the cache at each call instead of remembering its first
    // answer.
    text->setCachedValueInternal("abR");
    EXPECT_EQ(model().getNewValue(text), Value("abr"));
}

struct TranslateCase {
    const char* what;
    CharacteristicRef characteristic;
    // Absent is a case apart from the text "(null)", though a string characteristic gives a null
    // value for both.
    std::optional<std::string> text;
    Value expected;
};

TEST_F(StressNewValues, TextsReadForACharacteristicsFormat) {
    namespace fmt = home;
    const Data other{0xAA};
    // Numbers are read from the front and the rest is ignored: "42abc" is 42 and "abc" is 0. An
    // int stops at 2147483647, while the narrower unsigned formats keep the low bits, so 257
    // becomes 1 and -1 becomes 255 in uint8; uint64 turns a negative into 0. A dictionary text is
    // split at "?" into an array. Data and TLV texts that give no bytes fall back to the value
    // that follows the cached one, so data1 leads to data2.
    const std::vector<TranslateCase> cases = {
        {"string", make(fmt::DXCharacteristicMetadataFormatString), "abc", "abc"},
        {"string, (null)", make(fmt::DXCharacteristicMetadataFormatString), "(null)", Value()},
        {"string, nothing", make(fmt::DXCharacteristicMetadataFormatString), std::nullopt, Value()},
        {"bool 12", make(fmt::DXCharacteristicMetadataFormatBool), "12", true},
        {"bool 0", make(fmt::DXCharacteristicMetadataFormatBool), "0", false},
        {"bool letters", make(fmt::DXCharacteristicMetadataFormatBool), "yes", false},
        {"bool nothing", make(fmt::DXCharacteristicMetadataFormatBool), std::nullopt, false},
        {"array", make(fmt::DXCharacteristicMetadataFormatArray), "a,b,,c", Value::array({"a", "b", "", "c"})},
        {"array, nothing", make(fmt::DXCharacteristicMetadataFormatArray), std::nullopt, Value()},
        {"dictionary", make(fmt::DXCharacteristicMetadataFormatDictionary), "a?b,c", Value::array({"a", "b,c"})},
        {"data, base64", make(fmt::DXCharacteristicMetadataFormatData), "AAEC", Data{0x00, 0x01, 0x02}},
        {"data, not base64, current data1", make(fmt::DXCharacteristicMetadataFormatData, {}, {}, {}, data1()), "A",
         data2()},
        {"data, nothing, current other", make(fmt::DXCharacteristicMetadataFormatData, {}, {}, {}, other),
         std::nullopt, data1()},
        {"tlv8, (null), current tlv81", make(fmt::DXCharacteristicMetadataFormatTLV8, {}, {}, {}, tlv81()), "(null)",
         tlv82()},
        {"float", make(fmt::DXCharacteristicMetadataFormatFloat), " -1.5e3 units", -1500.0},
        {"float, letters", make(fmt::DXCharacteristicMetadataFormatFloat), "abc", 0.0},
        {"float, nothing", make(fmt::DXCharacteristicMetadataFormatFloat), std::nullopt, 0.0},
        {"int", make(fmt::DXCharacteristicMetadataFormatInt), "42abc", 42},
        {"int beyond 32 bits", make(fmt::DXCharacteristicMetadataFormatInt), "99999999999", 2147483647},
        {"uint8 cut", make(fmt::DXCharacteristicMetadataFormatUInt8), "257", 1u},
        {"uint8 -1", make(fmt::DXCharacteristicMetadataFormatUInt8), "-1", 255u},
        {"uint16 -1", make(fmt::DXCharacteristicMetadataFormatUInt16), "-1", 65535u},
        {"uint32 -1", make(fmt::DXCharacteristicMetadataFormatUInt32), "-1", 4294967295u},
        {"uint32 nothing", make(fmt::DXCharacteristicMetadataFormatUInt32), std::nullopt, 0u},
        {"uint64", make(fmt::DXCharacteristicMetadataFormatUInt64), "1e3", 1000u},
        {"uint64 negative", make(fmt::DXCharacteristicMetadataFormatUInt64), "-5", 0u},
        {"other format: the next value", make(std::string("unknown"), {}, {}, {}, 1), "abc", Data{0x00}},
        {"no characteristic", nullptr, "abc", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text comes first and the characteristic second. A null characteristic gives a null
        // value even when there is a text.
        expectSame(model().getTranslatedValue(c.text, c.characteristic), c.expected);
    }

    // The answer is yes for one value of each toggled pair. For bytes that is data2 and tlv82, the
    // ones written second, so the numbers in their names do not tell which way the answer goes.
    for (const Value& first : {Value(true), Value(1), Value(data2()), Value(tlv82())}) {
        EXPECT_TRUE(model().getFirstValueFor(first)) << show(first);
    }
    // The text "true" is among the refused values: it is not taken for the flag true.
    for (const Value& second : {Value(false), Value(0), Value(data1()), Value(tlv81()), Value("true")}) {
        EXPECT_FALSE(model().getFirstValueFor(second)) << show(second);
    }
}

}  // namespace
