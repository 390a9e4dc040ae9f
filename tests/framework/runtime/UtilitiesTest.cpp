/*
 * Checks small helpers that share no state with each other: random numbers within a range, turning
 * stored data into display text, colour brightness and list reversal. The random helpers are
 * tested twice, first with a chosen 32-bit draw put in place of the generator so that exact
 * results can be stated, then with the system generator, where only the range can be checked. The
 * other tests compare fixed inputs with fixed results.
 */
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/UtilitiesCollections.h"
#include "framework/runtime/UtilitiesColor.h"
#include "framework/runtime/UtilitiesData.h"
#include "framework/runtime/UtilitiesRandom.h"
#include "platform/foundation/Archive.h"
#include "tests/framework/runtime/FixedRandom.h"

namespace trelmo {
namespace {

using platform::foundation::Array;
using platform::foundation::Value;
using testutil::FixedRandom;

TEST(RandomNumbers, TableOverChosenDraws) {
    // Held as a double, because results are compared in double and one case subtracts 1e30 from
    // it.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::uint32_t r;
        std::function<double()> call;
        double expected;
    };
    // The integer helpers take the draw modulo max and add min: 10 + (7 mod 5) is 12. The floating
    // ones scale max by the draw's share of the 32-bit range, round down, then add min: half of 4
    // is 2, plus 1.5 gives 3.5. Because min comes after the rounding, its fraction survives. In
    // the integer helpers a max of 0 gives 0 and min is ignored.
    const std::vector<Case> cases = {
        {"short 25 mod 10", 25, [] { return randomShortWithMax(10); }, 5},
        {"short max 0", 25, [] { return randomShortWithMax(0); }, 0},
        {"short max -1 is 0xFFFFFFFF, result cut to 16 bits", 0x12345, [] { return randomShortWithMax(-1); }, 0x2345},
        {"short 10 + (7 mod 5)", 7, [] { return randomShortWithMin(10, 5); }, 12},
        {"short sum wraps at 16 bits", 1, [] { return randomShortWithMin(32767, 2); }, -32768},
        {"short max 0 is 0, not min", 7, [] { return randomShortWithMin(10, 0); }, 0},
        {"int largest r mod 10", 0xFFFFFFFF, [] { return randomIntWithMax(10); }, 5},
        {"int 10 + (9 mod 5)", 9, [] { return randomIntWithMin(10, 5); }, 14},
        {"int max 0 is 0, not min", 9, [] { return randomIntWithMin(10, 0); }, 0},
        {"long largest r mod 1000", 0xFFFFFFFF, [] { return static_cast<double>(randomLongWithMax(1000)); }, 295},
        {"long by a negative max", 10, [] { return static_cast<double>(randomLongWithMax(-7)); }, 3},
        {"long -5 + (3 mod 10)", 3, [] { return static_cast<double>(randomLongWithMin(-5, 10)); }, -2},
        {"long max 0", 3, [] { return static_cast<double>(randomLongWithMax(0)); }, 0},
        {"float half of 10", 0x80000000, [] { return randomFloatWithMax(10); }, 5},
        {"float rounds to single before the floor", 0xFFFFFFFF, [] { return randomFloatWithMax(10); }, 10},
        {"float min 1.5", 0x80000000, [] { return randomFloatWithMin(1.5f, 4); }, 3.5},
        {"double through single precision", 0xFFFFFFFF, [] { return randomDoubleWithMax(10); }, 10},
        {"double whole numbers only", 0x40000000, [] { return randomDoubleWithMax(3); }, 0},
        {"double min -2", 0x80000000, [] { return randomDoubleWithMin(-2, 9); }, 2},
        // Products beyond the single-precision range are clamped to it, not converted.
        {"double just beyond the float range", 0xFFFFFFFF, [] { return randomDoubleWithMax(1e39); }, kFloatMax},
        {"huge double", 0xFFFFFFFF, [] { return randomDoubleWithMax(1e300); }, kFloatMax},
        {"huge negative double", 0xFFFFFFFF, [] { return randomDoubleWithMax(-1e300); }, -kFloatMax},
        {"infinite double", 0x80000000, [] { return randomDoubleWithMax(kInfinity); }, kFloatMax},
        {"huge double plus min", 0xFFFFFFFF, [] { return randomDoubleWithMin(-1e30, 1e300); }, kFloatMax - 1e30},
        {"largest float", 0xFFFFFFFF, [] { return randomFloatWithMax(std::numeric_limits<float>::max()); }, kFloatMax},
        {"infinite float", 0x80000000, [] { return randomFloatWithMax(std::numeric_limits<float>::infinity()); },
         kFloatMax},
    };
    for (const auto& c : cases) {
        // The chosen draw has to be in place before the call, and each case gets its own.
        FixedRandom fixed({c.r});
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
}

TEST(RandomNumbers, StayInTheirRangeWithTheSystemGenerator) {
    std::set<std::int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // The second argument is the size of the range and not its upper end: 10 plus 0 to 4 gives
        // 10 to 14.
        const auto v = randomIntWithMin(10, 5);
        ASSERT_GE(v, 10);
        ASSERT_LE(v, 14);
        seen.insert(v);
        const auto s = randomShortWithMax(3);
        ASSERT_GE(s, 0);
        ASSERT_LT(s, 3);
        const auto d = randomDoubleWithMax(4);
        // The result is a double but holds whole numbers only, so a cast to int and back must not
        // change it.
        ASSERT_EQ(d, static_cast<double>(static_cast<int>(d)));
        ASSERT_GE(d, 0);
        // The bound is inclusive here, unlike for the integers: the product is rounded to single
        // precision before the floor, so the largest draws can reach 4 itself.
        ASSERT_LE(d, 4);
    }
    // With 2000 draws over five values, the chance that one never comes up is negligible, so this
    // does not fail at random.
    EXPECT_EQ(seen.size(), 5u) << "every value of the range comes up";
}

TEST(ConvertDataToString, Table) {
    // Takes the characters as raw bytes, which allows data that is no archive and text that is not
    // valid UTF-8.
    auto bytes = [](const std::string& s) { return platform::foundation::Data(s.begin(), s.end()); };
    EXPECT_EQ(convertToStringForDataType(bytes(platform::foundation::archive(Value(42))), "NSNumber"), "42");
    EXPECT_EQ(convertToStringForDataType(bytes(platform::foundation::archive(Value(0.5))), "NSNumber"), "0.5");
    // For "NSNumber" the data must be an archive holding a number. An archived text, even "42", an
    // archived list and bytes that are no archive all give the text "(null)".
    EXPECT_EQ(convertToStringForDataType(bytes(platform::foundation::archive(Value("42"))), "NSNumber"), "(null)");
    EXPECT_EQ(convertToStringForDataType(bytes(platform::foundation::archive(Value::array({1}))), "NSNumber"),
              "(null)");
    EXPECT_EQ(convertToStringForDataType(bytes("not an archive"), "NSNumber"), "(null)");
    EXPECT_EQ(convertToStringForDataType(bytes("héllo"), "NSString"), "héllo");
    // Bytes that are not valid UTF-8 give no string at all, which callers must tell apart from the
    // text "(null)" above.
    EXPECT_EQ(convertToStringForDataType(bytes("\xff\xfe"), "NSString"), std::nullopt);
    // For these two types the answer is a fixed text, and the single byte passed in does not show
    // up in it.
    EXPECT_EQ(convertToStringForDataType(bytes("x"), "NSDictionary"), "Tap To Configure");
    EXPECT_EQ(convertToStringForDataType(bytes("x"), "NSArray"), "Type Not Supported");
}

TEST(ColorContrast, BlackWhiteAndTheHalfWayMark) {
    using platform::foundation::Color;
    const Color black = Color::blackColor(), white = Color::whiteColor(), grey = Color::white(0.5),
                lighter = Color::white(0.6);
    EXPECT_DOUBLE_EQ(brightness(black), 0.0);
    EXPECT_DOUBLE_EQ(brightness(white), 1.0);
    // Pure red yields just the red channel's weight in the brightness sum.
    EXPECT_DOUBLE_EQ(brightness(Color::redColor()), 0.299);
    EXPECT_TRUE(isDark(grey)) << "0.5 is dark";
    EXPECT_FALSE(isBright(grey));
    EXPECT_TRUE(isBright(lighter));
    // The difference adds up the three colour channels, each differing by 1 here, so 3 is the
    // largest value for channels between 0 and 1.
    EXPECT_DOUBLE_EQ(difference(black, white), 3.0);
    EXPECT_FALSE(isVisibleOnColor(black, white));
    EXPECT_TRUE(isVisibleOnColor(grey, lighter));
}

TEST(ReverseLists, InPlaceAndAsANewList) {
    Array list{1, 2, 3, 4};
    const Array reversed = reversedArray(list);
    EXPECT_EQ(reversed, (Array{4, 3, 2, 1}));
    // reversedArray() must leave its argument as it was, while reverse() below changes the list
    // itself.
    EXPECT_EQ(list, (Array{1, 2, 3, 4}));
    reverse(list);
    EXPECT_EQ(list, (Array{4, 3, 2, 1}));
    // Covers the edges of swapping in place: an odd length, where the middle element stays put, a
    // single element and an empty list.
    Array odd{1, 2, 3}, one{1}, none;
    reverse(odd);
    reverse(one);
    reverse(none);
    EXPECT_EQ(odd, (Array{3, 2, 1}));
    EXPECT_EQ(one, Array{1});
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace trelmo
