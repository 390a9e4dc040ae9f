/*
 * Checks Value, which holds one of several kinds of data, and Error, which can be turned into a
 * Value and back. Compile-time checks settle what a Value may be built from; the tests then cover
 * reading, number conversion, equality and order, copying, sets and the printed form. Equality and
 * order matter beyond their own tests, because sets rely on them to drop duplicates.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf = platform::foundation;
using pf::Value;

// A pointer must not turn into a Bool: only C texts convert, every other pointer is refused.
static_assert(std::is_constructible_v<Value, const char*>);
static_assert(std::is_constructible_v<Value, char*>);
static_assert(std::is_constructible_v<Value, std::nullptr_t>);
// In C++ an object pointer converts to bool implicitly, so a constructor taking bool would accept
// this one unless it is ruled out.
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(!std::is_constructible_v<Value, const std::string*>);
static_assert(!std::is_constructible_v<Value, const Value*>);
static_assert(!std::is_constructible_v<Value, const pf::Data*>);
static_assert(!std::is_constructible_v<Value, void*>);
static_assert(!std::is_constructible_v<Value, void (*)()>);
// Checks the implicit conversion on its own, as it would happen when a pointer is passed where a
// Value is expected.
static_assert(!std::is_convertible_v<const std::string*, Value>);

TEST(Value, CTextsMakeTextsAndNullptrTheNullValue) {
    char buffer[] = "mutable";
    const char* constant = "constant";
    EXPECT_EQ(Value(buffer).kind(), Value::Kind::Text);
    EXPECT_EQ(*Value(buffer).text(), "mutable");
    EXPECT_EQ(Value(constant).kind(), Value::Kind::Text);
    EXPECT_TRUE(Value(nullptr).isNull());
}

// A mismatch is an ordinary answer: an empty optional, a null pointer, a count of 0 or a null
// Value. Lookups by key can therefore be chained without asking for the kind first.
TEST(Value, AccessorsAnswerNothingOnKindMismatch) {
    const Value text("hello");
    EXPECT_EQ(*text.text(), "hello");
    EXPECT_FALSE(text.integer());
    EXPECT_FALSE(text.boolean());
    EXPECT_EQ(text.array(), nullptr);
    EXPECT_EQ(text.dictionary(), nullptr);
    EXPECT_EQ(text.count(), 0u);
    EXPECT_TRUE(text["key"].isNull());

    const Value number(42);
    EXPECT_EQ(number.text(), nullptr);
    EXPECT_EQ(number.textOr("none"), "none");
    EXPECT_EQ(*number.integer(), 42);
    EXPECT_DOUBLE_EQ(*number.number(), 42.0);
}

// nullopt marks a conversion that must be refused, as opposed to one that gives 0.
struct NumericCase {
    Value value;
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> unsignedInteger;
};

TEST(Value, NumericConversionsRefuseWhatTheTargetCannotHold) {
    // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, which no unsigned integer
    // can hold. 1e30 exceeds both ranges, NaN has no integer, true counts as 1, and the text "7"
    // is not parsed.
    const std::vector<NumericCase> cases = {
        {Value(-5), -5, std::nullopt},
        {Value(std::numeric_limits<std::uint64_t>::max()), std::nullopt, std::numeric_limits<std::uint64_t>::max()},
        {Value(2.9), 2, 2u},
        {Value(-2.9), -2, std::nullopt},
        {Value(1e30), std::nullopt, std::nullopt},
        {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
        {Value(true), 1, 1u},
        {Value("7"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.integer(), c.integer);
        EXPECT_EQ(c.value.unsignedInteger(), c.unsignedInteger);
    }
}

TEST(Value, EqualityComparesNumbersByValueButKeepsBoolsApart) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    // Cast to unsigned, -1 becomes 18446744073709551615, the very maximum on the right, so the
    // sign has to be considered before the bits.
    EXPECT_NE(Value(-1), Value(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_LT(Value(-1), Value(0u));
    // The left side is 2^53 + 1, which a double cannot hold; converted, it would round to 2^53 and
    // seem equal.
    EXPECT_NE(Value(9007199254740993LL), Value(9007199254740992.0));  // exact, not through double
    EXPECT_EQ(Value("a"), Value(std::string("a")));
    // The same characters as text and as URL are different kinds and stay unequal.
    EXPECT_NE(Value("a"), Value(pf::Url{"a"}));
    EXPECT_EQ(Value::array({1, "x", Value::dictionary({{"k", 2.0}})}),
              Value::array({1.0, "x", Value::dictionary({{"k", 2}})}));
}

// A decoded number or date may be NaN: it equals only NaN and sorts below everything else, so
// that equality and sets stay consistent.
TEST(Value, NotANumberIsOneValueBelowEveryOther) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The lambdas capture nothing, so they convert to plain function pointers and one table serves
    // both kinds.
    for (const auto& [name, make] : std::vector<std::pair<const char*, Value (*)(double)>>{
             {"number", [](double d) { return Value(d); }},
             {"date", [](double d) { return Value(pf::Date{d}); }},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(make(nan), make(nan));
        EXPECT_NE(make(nan), make(0));
        EXPECT_LT(make(nan), make(-1e300));
        // The two NaN fall together, which leaves NaN, 0 and 5.
        EXPECT_EQ(Value::set({make(nan), make(0), make(5), make(nan)}).count(), 3u);
    }
}

TEST(Value, CopiesAreDeep) {
    Value original = Value::dictionary({{"list", Value::array({1, 2})}});
    // The copy must own its nested array too: the push below reaches it through the dictionary and
    // may not show in the original.
    Value copy = original;
    (*copy.dictionary())["list"].array()->push_back(3);
    EXPECT_EQ(original["list"].count(), 2u);
    EXPECT_EQ(copy["list"].count(), 3u);
}

TEST(Value, SetsHoldEachValueOnce) {
    const Value s = Value::set({1, 1.0, "a", "a", true});
    EXPECT_EQ(s.count(), 3u);  // 1 and 1.0 are one number; true stays apart
}

TEST(Value, DictionaryKeysIterateInByteOrder) {
    // B is 0x42, a is 0x61 and b is 0x62, so the capital comes first.
    const Value d = Value::dictionary({{"b", 1}, {"a", 2}, {"B", 3}});
    std::string keys;
    for (const auto& [k, v] : *d.dictionary()) keys += k;
    EXPECT_EQ(keys, "Bab");
}

struct DescriptionCase {
    Value value;
    std::string expected;
};

TEST(Value, DescriptionUsesTheOldStylePropertyListForm) {
    // A text on its own prints as it is, but inside a container it is quoted if it is empty or
    // holds a blank, quote or backslash. Nested levels indent by four more spaces and dictionary
    // entries follow key order. A date of -0.5 rounds down to 23:59:59, not toward zero to
    // midnight; dates the calendar cannot show print as seconds.
    const std::vector<DescriptionCase> cases = {
        {Value("plain text"), "plain text"},
        {Value(-12), "-12"},
        {Value(18446744073709551615ull), "18446744073709551615"},
        {Value(0.5), "0.5"},
        {Value(2.0), "2"},
        {Value(true), "1"},
        {Value(), "<null>"},
        {Value(pf::Date{0}), "1970-01-01 00:00:00 +0000"},
        {Value(pf::Data{0x0a, 0xff}), "{length = 2, bytes = 0x0aff}"},
        {Value(pf::Url{"https://example.org/x"}), "https://example.org/x"},
        {Value::array({}), "(\n)"},
        {Value::array({1, "two words", "bare"}), "(\n    1,\n    \"two words\",\n    bare\n)"},
        {Value::dictionary({{"desc", "Time out"}, {"code", 101}}), "{\n    code = 101;\n    desc = \"Time out\";\n}"},
        {Value::dictionary({{"inner", Value::array({"a"})}}), "{\n    inner = (\n        a\n    );\n}"},
        {Value::set({"x"}), "{(\n    x\n)}"},
        {Value::array({""}), "(\n    \"\"\n)"},
        {Value::array({"say \"hi\"\n\\"}), "(\n    \"say \\\"hi\\\"\\n\\\\\"\n)"},
        {Value::dictionary({{"two words", 1}}), "{\n    \"two words\" = 1;\n}"},
        {Value(pf::Date{-0.5}), "1969-12-31 23:59:59 +0000"},
        {Value(pf::Date{std::numeric_limits<double>::quiet_NaN()}), "nan s since 1970"},
        {Value(pf::Date{1e300}), "1e+300 s since 1970"},
        {Value(pf::Data(65, 0xab)),
         [] {  // the first 64 bytes only
             std::string hex;
             // 64 bytes make 128 digits; the stated length stays 65 and the dots mark the cut.
             for (int i = 0; i < 64; ++i) hex += "ab";
             return "{length = 65, bytes = 0x" + hex + "...}";
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.description(), c.expected);
    }
}

TEST(Error, LocalizedDescriptionFallsBackToDomainAndCode) {
    EXPECT_EQ(pf::Error::withDescription("d", 3, "Broken").localizedDescription(), "Broken");
    EXPECT_EQ(pf::Error("com.example", 101).localizedDescription(),
              "The operation couldn\u2019t be completed. (com.example error 101.)");
}

TEST(Error, ValueRoundTripAndRefusals) {
    const pf::Error e("DomoraCert", 1, {{"desc", "failed"}});
    EXPECT_EQ(pf::Error::fromValue(e.toValue()), e);
    EXPECT_FALSE(pf::Error::fromValue(Value("not an error")));
    // The code must be a number: the text "1" is refused, not converted.
    EXPECT_FALSE(pf::Error::fromValue(Value::dictionary({{"domain", "d"}, {"code", "1"}})));
    // A userInfo of the wrong kind refuses the whole value; it is not silently dropped.
    EXPECT_FALSE(pf::Error::fromValue(Value::dictionary({{"domain", "d"}, {"code", 1}, {"userInfo", 5}})));
}
