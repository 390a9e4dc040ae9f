// The values the write verification writes: after a read, and for a write-only characteristic.
#include <gtest/gtest.h>

#include "app/engine/VTDDomora.h"
#include "platform/foundation/Formatters.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "tests/app/testcases/protocol/ProtocolTestSupport.h"

namespace {

using namespace protocoltest;
using vetrix::DCPTestCases;
using vetrix::VTDDomora;

// One description per case, under a type of its own.
struct Description {
    // Bounds and step are text, so a case can hold one that does not parse, such as "1,000". An
    // empty optional, written {} or std::nullopt in the tables, leaves its key out of the
    // dictionary altogether.
    std::optional<std::string> format, minimum, maximum, step;
    Dictionary dictionary() const {
        Dictionary d{{"Readable", Value(true)}, {"Writable", Value(true)}};
        if (format) d["Format"] = Value(*format);
        if (minimum) d["MinValue"] = Value(*minimum);
        if (maximum) d["MaxValue"] = Value(*maximum);
        if (step) d["Step"] = Value(*step);
        return d;
    }
};

// Each check takes the same path: described() writes a description and builds a characteristic of
// that type, then afterRead() or writeOnly() asks the generator for a value.
class ValueGeneratorTest : public ::testing::Test {
protected:
    // A characteristic of `type` described by `d`.
    std::shared_ptr<DXCharacteristic> described(const Description& d, std::string type = "AAAAAAAA-0000-1000-8000-00D4A7C35E19") {
        // The description and the characteristic are tied together only by `type`, so both must
        // get the same one.
        folder.write(type, d.dictionary());
        return characteristic(type, {kReadable, kWritable});
    }
    // Uses the overload that takes the value read before. The final true selects the range from
    // the description; AnnouncedMetadataWhenNotInSpec passes false to get the announced one.
    Value afterRead(const std::shared_ptr<DXCharacteristic>& c, const Value& old) {
        // The preset text acts as a marker: if generating a value also set a response or a
        // failure, the checks below would show it.
        trelmo::Response untouched(Value("untouched"));
        Value v = DCPTestCases(VTDDomora::sharedInstance()).verifyRangeAndGenerateNewValue(c, old, &untouched, true);
        EXPECT_EQ(untouched.response(), Value("untouched"));
        EXPECT_FALSE(untouched.didFail());
        return v;
    }
    // Uses the overload without an old value, since a write-only characteristic has none to step
    // from.
    Value writeOnly(const std::shared_ptr<DXCharacteristic>& c) {
        trelmo::Response untouched(Value("untouched"));
        Value v = DCPTestCases(VTDDomora::sharedInstance()).verifyRangeAndGenerateNewValue(c, &untouched, true);
        EXPECT_EQ(untouched.response(), Value("untouched"));
        return v;
    }
    DescriptionFolder folder;
};

// A numeric value moves up by a whole step of at least 1 and is capped at the maximum: 97 with
// step 5 would be 102, so 100 comes out. Exactly at the maximum it wraps to the minimum, while an
// old value outside the range goes to the nearer bound.
TEST_F(ValueGeneratorTest, AfterARead) {
    const Description int0to100{"uint8", "0", "100", "1"};
    // The step 0.1 counts as 1, so 21.5 becomes 22.5 and then 22, and 37.5 would pass the top and
    // gives 38.
    const Description float10to38{"float", "10", "38", "0.1"};
    // Two bytes with no numeric, boolean or text reading here, so every format that meets them
    // must hand them back unchanged.
    const Value raw(platform::foundation::Data{0x01, 0x02});
    struct Case {
        const char* what;
        Description d;
        Value old;
        Value expected;
    };
    const Case cases[] = {
        {"50 steps to 51", int0to100, Value(50), Value(51)},
        {"99 steps to the maximum", int0to100, Value(99), Value(100)},
        {"the maximum wraps to the minimum", int0to100, Value(100), Value(0)},
        {"above the maximum gives the maximum", int0to100, Value(150), Value(100)},
        {"below the minimum gives the minimum", int0to100, Value(-5), Value(0)},
        {"float step counts as 1, the fraction is dropped", float10to38, Value(21.5), Value(22)},
        {"float step near the top", float10to38, Value(37.5), Value(38)},
        {"float at the maximum wraps", float10to38, Value(38.0), Value(10)},
        {"float minimum 0.0001 counts as 1", {"float", "0.0001", "10", "1"}, Value(0.5), Value(1)},
        {"an int minimum 0.5 stays", {"int", "0.5", "10", "1"}, Value(-3), Value(0.5)},
        {"step 0 counts as 1", {"int", "0", "100", "0"}, Value(10), Value(11)},
        {"step -1 counts as 1", {"int", "0", "100", "-1"}, Value(10), Value(11)},
        {"step 0.5 counts as 1", {"int", "0", "100", "0.5"}, Value(10), Value(11)},
        {"step 2.5 counts as 2", {"int", "0", "100", "2.5"}, Value(10), Value(12)},
        {"no step counts as 1", {"int", "0", "100", std::nullopt}, Value(10), Value(11)},
        {"a step past the maximum gives the maximum", {"int", "0", "100", "5"}, Value(97), Value(100)},
        {"no maximum: the old value", {"int", "0", std::nullopt, "1"}, Value(7), Value(7)},
        {"no minimum: the old value", {"int", std::nullopt, "100", "1"}, Value(7), Value(7)},
        {"a bound that does not parse is absent", {"int", "0", "1,000", "1"}, Value(7), Value(7)},
        {"no format is numeric", {std::nullopt, "0", "10", "1"}, Value(3), Value(4)},
        {"a text old value has an integer reading", int0to100, Value("42"), Value(43)},
        {"raw data under a numeric format: the old value", int0to100, raw, raw},
        {"bool true gives false", {"bool", {}, {}, {}}, Value(true), Value(false)},
        {"bool 0 gives true", {"bool", {}, {}, {}}, Value(0), Value(true)},
        {"bool text \"YES\" gives false", {"bool", {}, {}, {}}, Value("YES"), Value(false)},
        {"raw data under bool: the old value", {"bool", {}, {}, {}}, raw, raw},
        {"string is reversed", {"string", {}, {}, {}}, Value("Bulb"), Value("bluB")},
        {"raw data under string: the old value", {"string", {}, {}, {}}, raw, raw},
        {"tlv8: the old value", {"tlv8", {}, {}, {}}, raw, raw},
        {"TLV8 in capitals: the old value", {"TLV8", "0", "10", "1"}, Value(3), Value(3)},
        {"data: the old value", {"data", {}, {}, {}}, raw, raw},
        {"Bool with a capital is numeric", {"Bool", "0", "1", "1"}, Value(0), Value(1)},
    };
    int n = 0;
    for (const auto& c : cases) {
        char type[64];
        // The counter fills the last four hex digits of the first group, so case 10 gets AAAA000A
        // and no case finds the description of another.
        std::snprintf(type, sizeof type, "AAAA%04X-0000-1000-8000-00D4A7C35E19", n++);
        const Value got = afterRead(described(c.d, type), c.old);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << got.description();
        // The kind is compared as well, so the test does not depend on equality telling a boolean,
        // a whole number and a fraction apart.
        EXPECT_EQ(got.kind(), c.expected.kind()) << c.what;
    }
}

// The format decides first: tlv8 gives an empty value even with bounds 0 and 10. For a number the
// minimum is preferred, then the maximum, and without either the value is empty.
TEST_F(ValueGeneratorTest, ForAWriteOnlyCharacteristic) {
    struct Case {
        const char* what;
        Description d;
        Value expected;
    };
    // Capitals do not matter for "Bool" here, whereas after a read "Bool" is treated as a number
    // and 0 gives 1.
    const Case cases[] = {
        {"tlv8: nothing", {"tlv8", "0", "10", {}}, Value()},
        {"Tlv8: nothing", {"Tlv8", {}, {}, {}}, Value()},
        {"data: nothing", {"data", {}, {}, {}}, Value()},
        {"bool: true", {"bool", {}, {}, {}}, Value(true)},
        {"Bool with a capital: true", {"Bool", {}, {}, {}}, Value(true)},
        {"string: the fixed text", {"string", {}, {}, {}}, Value("Trelmo")},
        {"the minimum", {"uint8", "1", "100", {}}, Value(1)},
        {"only a maximum", {"uint8", {}, "100", {}}, Value(100)},
        {"neither: nothing", {"uint8", {}, {}, {}}, Value()},
    };
    int n = 0;
    for (const auto& c : cases) {
        char type[64];
        std::snprintf(type, sizeof type, "BBBB%04X-0000-1000-8000-00D4A7C35E19", n++);
        EXPECT_EQ(writeOnly(described(c.d, type)), c.expected) << c.what;
    }
}

// Mode 1 leaves 0 and 1, mode 2 leaves 0 and 2, and mode 3 keeps the whole range. An old value the
// mode rules out goes to 0, not to the nearest bound: in mode 1, 3 gives 0.
TEST_F(ValueGeneratorTest, HeatingCoolingModesNarrowTheValues) {
    const Description modes{"uint8", "0", "3", "1"};
    // The real type is needed because the narrowing depends on it. One characteristic serves all
    // cases, as only the mode and the old value change.
    auto target = described(modes, DXCharacteristicTypeTargetHeatingCooling);
    struct Case {
        std::int64_t mode;
        Value old;
        Value expected;
    };
    const Case cases[] = {
        {1, Value(0), Value(1)}, {1, Value(1), Value(0)}, {1, Value(3), Value(0)},
        {2, Value(0), Value(2)}, {2, Value(1), Value(0)}, {2, Value(2), Value(0)},
        {3, Value(3), Value(0)}, {3, Value(1), Value(2)},
        // Any other answer counts as both.
        {7, Value(1), Value(2)},
    };
    for (const auto& c : cases) {
        // The mode lives on the shared instance that afterRead() hands to the generator, so it
        // must be set before the call.
        VTDDomora::sharedInstance().setSupportedHeatingCoolingMode(c.mode);
        EXPECT_EQ(afterRead(target, c.old), c.expected) << "mode " << c.mode << ", old " << c.old.description();
        // Generating a value must leave the mode as it was set, even 7.
        EXPECT_EQ(VTDDomora::sharedInstance().supportedHeatingCoolingMode(), c.mode);
    }
    // The current state follows the same rule.
    auto current = described(modes, DXCharacteristicTypeCurrentHeatingCooling);
    // Mode 2 makes the rule visible: from 0 a plain step would give 1, the narrowed one gives 2.
    VTDDomora::sharedInstance().setSupportedHeatingCoolingMode(2);
    EXPECT_EQ(afterRead(current, Value(0)), Value(2));
}

TEST_F(ValueGeneratorTest, BoundsAreReadAsTheFilesWriteThemInAnyLocale) {
    // This locale writes decimals with a comma, so reading bounds by its rules would misread
    // "37.5".
    platform::foundation::locale::setLocaleOverride("de_DE");
    EXPECT_EQ(afterRead(described({"float", "10", "37.5", "0.1"}, "DDDD0001-0000-1000-8000-00D4A7C35E19"), Value(21.5)),
              Value(22));
    // An old value above the maximum returns the bound itself, which shows how it was parsed:
    // 37.5, with its fraction kept under "int".
    EXPECT_EQ(afterRead(described({"int", "0", "37.5", "1"}, "DDDD0002-0000-1000-8000-00D4A7C35E19"), Value(40)),
              Value(37.5));
    // The locale's own form is not how the files are written.
    EXPECT_EQ(afterRead(described({"int", "0", "37,5", "1"}, "DDDD0003-0000-1000-8000-00D4A7C35E19"), Value(7)),
              Value(7));
}

TEST_F(ValueGeneratorTest, AnnouncedMetadataWhenNotInSpec) {
    // The range comes from the characteristic's own metadata, as numbers; no description is
    // written for this type.
    auto c = characteristic("CCCCCCCC-0000-1000-8000-00D4A7C35E19", {kReadable, kWritable},
                            metadata("float", Value(0.0001), Value(38.0), Value(0.1)));
    DCPTestCases cases(VTDDomora::sharedInstance());
    EXPECT_EQ(cases.verifyRangeAndGenerateNewValue(c, Value(0.5), nullptr, false), Value(1));
    EXPECT_EQ(cases.verifyRangeAndGenerateNewValue(c, Value(21.5), nullptr, false), Value(22));
    // At the maximum the value wraps to the minimum, and 0.0001 counts as 1 under "float" here
    // too.
    EXPECT_EQ(cases.verifyRangeAndGenerateNewValue(c, Value(38), nullptr, false), Value(1));
    // No description: in spec there is no range, so the old value comes back.
    EXPECT_EQ(cases.verifyRangeAndGenerateNewValue(c, Value(21.5), nullptr, true), Value(21.5));
}

}  // namespace
