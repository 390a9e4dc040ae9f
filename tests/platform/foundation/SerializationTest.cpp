/*
 * Exercises the JSON and property list readers and writers from both ends: values are written and
 * read back, and hand-made input is read directly. Many successful reads go through expectSame,
 * which compares kinds as well as values, and refusals go through expectError, which pins the
 * domain and the code. Binary fixtures are assembled object by object with binaryPlist, where
 * arrays and dictionaries refer to other objects by index. The later tests use such references to
 * make small inputs that expand enormously or nest deeply, which the reader must refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/Archive.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Serialization.h"
#include "tests/platform/foundation/FoundationTestHelpers.h"

namespace pf = platform::foundation;
using foundationtest::bigEndian;
using foundationtest::binaryPlist;
using foundationtest::sameKinds;
using pf::PropertyListFormat;
using pf::Value;

namespace {

// 18446744073709551609, above the signed 64-bit maximum, so a reader has to keep it as an unsigned
// integer.
constexpr std::uint64_t kBigUnsigned = std::numeric_limits<std::uint64_t>::max() - 6;

// Checks the kinds on top of equality, so that a number that comes back as another kind is caught
// even where == would accept it.
void expectSame(const Value& expected, const Value& actual) {
    EXPECT_EQ(expected, actual) << actual.description();
    EXPECT_TRUE(sameKinds(expected, actual)) << actual.description();
}

void expectError(const pf::Error& error, std::int64_t code) {
    EXPECT_EQ(error.domain, pf::kFoundationErrorDomain);
    EXPECT_EQ(error.code, code) << error.localizedDescription();
}

// Repeats the opening text, then the closing text: nested(2, "[", "]") is "[[]]". Nothing is put
// in the middle, so with "{\"k\":" the innermost key has no value.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

// Takes its length from the view, so data with NUL bytes must be passed as a std::string of
// explicit length.
pf::Data bytes(std::string_view s) { return pf::Data(s.begin(), s.end()); }

}  // namespace

// --- JSON -------------------------------------------------------------------------------

TEST(Json, ReadsEachKindWithTheRightNumberKind) {
    struct Case {
        std::string text;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"null", Value()},
        {"true", Value(true)},
        {"-12", Value(-12)},
        {"12", Value(12)},  // non-negative integers are signed while they fit
        {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", Value(std::uint64_t{9223372036854775808ull})},
        {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
        {"1.0", Value(1.0)},
        {"-2.5e-3", Value(-2.5e-3)},
        {R"("a\"b\u00e9\ud83d\ude00")", Value("a\"b\xC3\xA9\xF0\x9F\x98\x80")},
        {R"({"b": [1, {"c": null}], "a": {}})",
         Value::dictionary({{"a", pf::Dictionary{}}, {"b", Value::array({1, Value::dictionary({{"c", Value()}})})}})},
        {R"({"k": 1, "k": 2})", Value::dictionary({{"k", 2}})},  // the last duplicate wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = pf::readJson(c.text);
        // Asserted because value() is read next, which needs a successful result.
        ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
        expectSame(c.expected, read.value());
    }
}

TEST(Json, RoundTripsEveryKindItCarries) {
    // Picks values that are easily damaged on the way: both signed limits, an integer above them,
    // 5e-324 (the smallest positive double), control characters that need escapes, and empty
    // containers under an empty key.
    const Value value = Value::dictionary({
        {"null", Value()},
        {"bools", Value::array({true, false})},
        {"integers",
         Value::array({0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})},
        {"unsigned", Value(kBigUnsigned)},
        {"doubles", Value::array({1.0, -0.5, 0.1, 1e300, 5e-324})},
        {"text", "tab\t newline\n quote\" backslash\\ control\x01 \xE2\x82\xAC"},
        {"nested", Value::array({Value::array({}), Value::dictionary({{"", pf::Dictionary{}}})})},
    });
    // Layout must not affect the content, so the compact and the indented text both have to read
    // back as the same value.
    for (bool pretty : {false, true}) {
        auto text = pf::writeJson(value, {pretty});
        ASSERT_TRUE(text.ok()) << text.error().localizedDescription();
        auto back = pf::readJson(text.value());
        ASSERT_TRUE(back.ok()) << text.value();
        expectSame(value, back.value());
    }
}

TEST(Json, WritesCompactlyOrIndentedByTwoSpaces) {
    const Value value = Value::dictionary({{"b", Value::array({1, 2.5})}, {"a", "x"}});
    // The keys come out in sorted order, a before b, although b was given first.
    EXPECT_EQ(pf::writeJson(value).value(), R"({"a":"x","b":[1,2.5]})");
    EXPECT_EQ(pf::writeJson(value, {.pretty = true}).value(),
              "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2.5\n  ]\n}");
}

TEST(Json, WritingRefusesKindsJsonLacks) {
    // One unsupported value anywhere makes the whole write fail, as with the Url two levels down.
    // The last text ends in \xC3, which starts a two-byte UTF-8 sequence that never finishes.
    const std::vector<Value> refused = {
        Value(bytes("raw")),
        Value(pf::Date{1.0}),
        Value(pf::Url{"https://example.com"}),
        Value::set({1}),
        Value(std::numeric_limits<double>::quiet_NaN()),
        Value(std::numeric_limits<double>::infinity()),
        Value::array({1, Value::dictionary({{"deep", pf::Url{"x"}}})}),
        Value("bad UTF-8 \xC3"),
    };
    for (const auto& v : refused) {
        SCOPED_TRACE(v.description());
        auto text = pf::writeJson(v);
        ASSERT_FALSE(text.ok());
        expectError(text.error(), pf::kErrorUnsupportedValue);
    }
}

TEST(Json, MalformedInputIsAnErrorNeverACrash) {
    // Includes 1e400, too large for a double, and \xC3\x28, where a lead byte lacks its
    // continuation. 513 levels is one more than the reader accepts; the inputs with 100,000 levels
    // would strain the stack of a recursive reader without a depth limit. Texts with a NUL are
    // built with an explicit length, as a plain literal would be cut at the NUL.
    const std::vector<std::string> cases = {
        "",
        "{",
        "[1,]",
        R"({"a" 1})",
        "{1: 2}",
        "tru",
        R"("\x")",
        "\"unterminated",
        "1 2",
        "1e400",
        "\"\xC3\x28\"",
        std::string("[\0]", 3),
        // A NUL byte does not end the input: what follows it is read too, and it is no JSON.
        std::string("123\0", 4),
        std::string("123\0garbage", 11),
        std::string("{}\0", 3),
        std::string("\"a\"\0", 4),
        std::string("[1]\0]", 5),
        std::string("\0", 1),
        "// comment\n1",
        nested(513, "[", "]"),
        nested(100000, "[", "]"),
        nested(100000, "{\"k\":", "}"),
        std::string(100000, '['),
    };
    for (const auto& text : cases) {
        // Shortened because some inputs run to hundreds of thousands of characters.
        SCOPED_TRACE(text.substr(0, 40));
        auto read = pf::readJson(text);
        ASSERT_FALSE(read.ok());
        expectError(read.error(), pf::kErrorMalformedInput);
    }
}

// The accepting side of the depth limit, whose refusing side is the 513-level case above.
TEST(Json, NestingUpTo512LevelsIsRead) {
    auto read = pf::readJson(nested(512, "[", "]"));
    ASSERT_TRUE(read.ok());
    const Value* v = &read.value();
    std::size_t depth = 0;
    while (v->array()) {
        ++depth;
        // The innermost array is empty and has no element 0, so the walk ends there; that array
        // has been counted already, which makes the total 512.
        v = v->array()->empty() ? nullptr : &(*v)[0];
        if (!v) break;
    }
    EXPECT_EQ(depth, 512u);
}

// --- Property lists ---------------------------------------------------------------------

namespace {

// What both forms carry: dates here are whole seconds, as the XML form writes them.
Value commonPropertyList() {
    // 300 characters, so the length does not fit in one byte.
    std::string longText(300, 'x');
    pf::Array many;
    // The numbers all differ, so they stay 300 separate objects even if a writer stores equal
    // values once.
    for (int i = 0; i < 300; ++i) many.push_back(i * 1000);  // more than 256 objects: wider references
    // The integers straddle the one-byte and two-byte widths (255 and 256, 65536) and reach both
    // signed limits. The texts hold characters that XML must escape, and the data holds bytes that
    // are not text.
    return Value::dictionary({
        {"bool", Value::array({true, false})},
        {"integers",
         Value::array({0, 255, 256, 65536, -1, std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max()})},
        {"doubles", Value::array({0.1, -3.0, 1e300, 5e-324})},
        {"texts", Value::array({"", "plain", "<&> \"quoted\"", "caf\xC3\xA9 \xF0\x9F\x98\x80", longText})},
        {"data", Value::array({bytes(""), bytes(std::string("\0\1\2\xFF", 4)), bytes(std::string(40, 'd'))})},
        {"dates", Value::array({pf::Date{0}, pf::Date{978307200}, pf::Date{-86400.0 * 365}, pf::Date{1700000000}})},
        {"nested",
         Value::dictionary({{"empty array", pf::Array{}}, {"empty dict", pf::Dictionary{}}, {"many", Value(many)}})},
        {"caf\xC3\xA9 key", "non-ASCII key"},
    });
}

}  // namespace

TEST(PropertyList, BothFormsRoundTripWhatTheyCarry) {
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        const Value value = commonPropertyList();
        auto bytes = pf::writePropertyList(value, format);
        ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
        // Requires the binary signature for the binary form and its absence for the XML form.
        EXPECT_EQ(bytes.value().starts_with("bplist00"), format == PropertyListFormat::Binary);
        // The reader is not told the format and has to recognise it from the bytes.
        auto back = pf::readPropertyList(bytes.value());
        ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
        expectSame(value, back.value());
    }
}

TEST(PropertyList, BinaryKeepsUnsignedTextsWithNulAndDatesToTheMicrosecond) {
    // The last element is meant to change in writing: \xED\xA0\x80 encodes a lone surrogate, which
    // is not valid UTF-8.
    const Value value = Value::array({
        Value(kBigUnsigned),
        Value(std::string("nul\0inside", 10)),
        Value(pf::Date{1700000000.123456}),
        Value(pf::Date{-1234.000001}),
        Value(pf::Date{978307200.5}),
        Value("unpaired surrogates are replaced \xED\xA0\x80"),
    });
    auto bytes = pf::writePropertyList(value, PropertyListFormat::Binary);
    ASSERT_TRUE(bytes.ok());
    auto back = pf::readPropertyList(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
    // Stops one short of the end, since the last text does not come back as it was written and is
    // checked separately below.
    for (std::size_t i = 0; i + 1 < value.count(); ++i) expectSame(value[i], back.value()[i]);
    // Each of the three bad bytes gets its own replacement character, \xEF\xBF\xBD, rather than
    // one for the sequence.
    EXPECT_EQ(*back.value()[5].text(), "unpaired surrogates are replaced \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // A bool stays a bool and a small integer an integer.
    auto mixed =
        pf::readPropertyList(pf::writePropertyList(Value::array({true, 1}), PropertyListFormat::Binary).value());
    // Guards against true and 1 being merged into one object, which would lose the kind of one of
    // them.
    expectSame(Value::array({true, 1}), mixed.value());
}

TEST(PropertyList, XmlValuesMayBeSurroundedByDeclarationsCommentsAndWhiteSpace) {
    // Besides the usual header these cover single-quoted attributes, a comment after the top
    // element, a closing tag that is mere text inside CDATA, and a bare value without the plist
    // element.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<string>a</string>\n</plist>\n",
         Value("a")},
        {"<plist><true/></plist>  \n<!-- written by hand -->\n", Value(true)},
        {"<plist version='1.0'><dict><key>k</key><array/></dict></plist>", Value::dictionary({{"k", pf::Array{}}})},
        {"<plist><string><![CDATA[</plist>]]></string></plist>", Value("</plist>")},
        {"<integer>7</integer>", Value(7)},
    };
    for (const auto& [xml, expected] : cases) {
        SCOPED_TRACE(xml);
        auto read = pf::readPropertyList(xml);
        ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
        EXPECT_EQ(read.value(), expected);
    }
}

TEST(PropertyList, XmlDatesKeepWholeSeconds) {
    // The fraction .75 is dropped, not rounded: the text ends in second 20, where rounding would
    // give 21, and reading it back gives 1700000000.
    auto xml = pf::writePropertyList(Value(pf::Date{1700000000.75}), PropertyListFormat::Xml);
    ASSERT_TRUE(xml.ok());
    EXPECT_NE(xml.value().find("<date>2023-11-14T22:13:20Z</date>"), std::string::npos) << xml.value();
    EXPECT_EQ(pf::readPropertyList(xml.value()).value(), Value(pf::Date{1700000000}));
}

TEST(PropertyList, WritingRefusesKindsTheFormLacks) {
    // Keeps one flag for each form, because the binary form can carry some values that the XML
    // form cannot, such as texts with a NUL and integers above the signed maximum.
    struct Case {
        Value value;
        bool xmlRefuses;
        bool binaryRefuses;
    };
    const std::vector<Case> cases = {
        {Value(), true, true},
        {Value::set({1}), true, true},
        {Value(pf::Url{"https://example.com"}), true, true},
        {Value::dictionary({{"inner", Value::array({Value()})}}), true, true},
        {Value(kBigUnsigned), true, false},
        {Value(std::string("a\0b", 3)), true, false},
        {Value::dictionary({{std::string("k\0", 2), 1}}), true, false},
        {Value(pf::Date{1e12}), true, false},  // beyond the XML form's date range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        auto xml = pf::writePropertyList(c.value, PropertyListFormat::Xml);
        auto binary = pf::writePropertyList(c.value, PropertyListFormat::Binary);
        EXPECT_EQ(!xml.ok(), c.xmlRefuses);
        EXPECT_EQ(!binary.ok(), c.binaryRefuses);
        // Both forms report a refusal with the same code, whatever the kind that caused it.
        if (!xml.ok()) expectError(xml.error(), pf::kErrorUnsupportedValue);
        if (!binary.ok()) expectError(binary.error(), pf::kErrorUnsupportedValue);
    }
}

TEST(PropertyList, MalformedInputIsAnErrorNeverACrash) {
    const std::string valid = pf::writePropertyList(commonPropertyList(), PropertyListFormat::Binary).value();
    // A complete list with one object, the integer 1: marker \x10 announces a one-byte integer and
    // \x01 is its value.
    std::string badOffset = binaryPlist({"\x10\x01"}, 1);
    // The trailer is the last 32 bytes, so the byte before it is the end of the offset table.
    badOffset[badOffset.size() - 32 - 1] = '\x7F';  // the only offset points past the objects
    // 600 levels, beyond what the reader accepts.
    std::string deepXml = "<plist>" + nested(600, "<array>", "</array>") + "</plist>";
    // Most binary cases break one rule in an otherwise complete list. \xA1 is an array of one
    // element followed by its reference: \xA1\x05 points at object 5 when just object 0 exists,
    // and \xA1\x00 in object 0 points at itself. \xD1\x01\x01 is a dictionary of one entry whose
    // key and value are both object 1, an integer. The length case claims 2^63 - 1 characters,
    // which must not overflow the bounds check.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"magic only", "bplist00"},
        {"garbage after magic", "bplist00" + std::string(40, '\x55')},
        {"truncated", valid.substr(0, valid.size() - 1)},
        {"trailer cut off", valid.substr(0, valid.size() - 20)},
        {"offset out of range", badOffset},
        {"reference out of range", binaryPlist({"\xA1\x05"}, 1)},
        {"self-containing array", binaryPlist({std::string("\xA1\x00", 2)}, 1)},
        {"two arrays containing each other", binaryPlist({"\xA1\x01", std::string("\xA1\x00", 2)}, 1)},
        {"top object out of range", binaryPlist({"\x09"}, 1, 3)},
        {"length runs past the end", binaryPlist({"\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}, 1)},
        {"dictionary key is no text", binaryPlist({"\xD1\x01\x01", "\x10\x01"}, 1)},
        {"uid", binaryPlist({"\x80\x01"}, 1)},
        {"null", binaryPlist({std::string(1, '\0')}, 1)},
        {"bad reference size",
         [] {
             std::string s = binaryPlist({"\x09"}, 1);
             // The reference size is byte 7 of the 32-byte trailer, hence 32 - 7 = 25 from the
             // end.
             s[s.size() - 25] = 3;
             return s;
         }()},
        {"not a property list", "hello"},
        {"unterminated XML", "<plist><array><integer>1</integer>"},
        {"XML with a NUL", std::string("<plist><string>a\0b</string></plist>", 36)},
        {"XML nested too deeply", deepXml},
        // The XML reader stops after the first value; the rest of the input must still be right.
        {"XML with text after the top element", "<plist><string>a</string></plist>garbage"},
        {"XML with a second top element", "<plist><string>a</string></plist><plist><true/></plist>"},
        {"XML plist with two values", "<plist><string>a</string><integer>2</integer></plist>"},
        {"XML plist with no value", "<plist></plist>"},
        {"XML plist left open", "<plist><string>a</string>"},
        {"XML with mismatched tags", "<plist><array><string>a</array></string></plist>"},
        {"XML with an unterminated comment", "<plist><true/></plist><!-- "},
        {"XML with text before the top element", "x<plist><true/></plist>"},
        {"XML tag left open", "<plist><true/></plist"},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        auto read = pf::readPropertyList(input);
        ASSERT_FALSE(read.ok());
        expectError(read.error(), pf::kErrorMalformedInput);
    }
}

TEST(PropertyList, SharedObjectsThatExpandBeyondTheBoundAreRefused) {
    // Five levels of 100 references to the next level: 10^10 values from a few kilobytes.
    std::vector<std::string> objects;
    for (int level = 0; level < 5; ++level) {
        // \xAF is an array whose length follows as an integer object: \x10 for one byte, then
        // \x64, which is 100.
        std::string array = "\xAF\x10\x64";
        // The array for a level is the object with the same index, so level + 1 refers to the next
        // array, or from level 4 to the integer below.
        for (int i = 0; i < 100; ++i) array += static_cast<char>(level + 1);
        objects.push_back(array);
    }
    // Object 5, the leaf that all the paths end in.
    objects.push_back("\x10\x07");
    auto read = pf::readPropertyList(binaryPlist(objects, 1));
    ASSERT_FALSE(read.ok());
    expectError(read.error(), pf::kErrorMalformedInput);
}

namespace {

// The marker of a sized object (data, text, array, dictionary) of `length` elements.
std::string sized(unsigned type, std::uint64_t length) {
    if (length < 15) return std::string(1, static_cast<char>((type << 4) | length));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + bigEndian(length, 8);
}

// An array of `count` references to object 1 (one byte each), then `shared`.
std::string sharedManyTimes(std::uint64_t count, const std::string& shared) {
    // Object 0 is the array and object 1 is the shared one, so the size of the input grows by one
    // byte for each reference.
    return binaryPlist({sized(0xA, count) + std::string(count, '\x01'), shared}, 1);
}

}  // namespace

TEST(PropertyList, SharedDataAndTextsCountEveryReferenceAgainstTheByteBound) {
    const std::size_t big = 64 * 1024;
    const std::string data = sized(0x4, big) + std::string(big, '\xAB');
    const std::string ascii = sized(0x5, big) + std::string(big, 'a');
    // The length of a UTF-16 text counts two-byte units, so half of big gives the same 65,536
    // bytes as the other fixtures.
    std::string utf16 = sized(0x6, big / 2);
    for (std::size_t i = 0; i < big / 2; ++i) utf16 += std::string("\x00\xE9", 2);
    // A dictionary of 60,000 entries whose keys are all one text: one entry when read, but
    // every key is a copy of the text.
    const std::uint64_t entries = 60000;
    // A dictionary lists its key references first and then its value references: here every key is
    // object 1, the text, and every value is object 2, true.
    const std::string sharedKeys = binaryPlist(
        {sized(0xD, entries) + std::string(entries, '\x01') + std::string(entries, '\x02'), utf16, "\x09"}, 1);
    // Two levels of 256 references: 65,536 values, each a copy of the data.
    const std::string twoLevels =
        binaryPlist({sized(0xA, 256) + std::string(256, '\x01'), sized(0xA, 256) + std::string(256, '\x02'), data}, 1);
    // 60,000 references to one small dictionary whose key is the large text.
    const std::string sharedDictionary =
        binaryPlist({sized(0xA, entries) + std::string(entries, '\x01'), sized(0xD, 1) + "\x02\x03", ascii, "\x08"}, 1);

    // The first case expands 65,536 bytes 60,000 times, to about 3.9 GB, from an input of roughly
    // 126 KB.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"one data object referenced 60,000 times", sharedManyTimes(60000, data)},
        {"one text referenced 60,000 times", sharedManyTimes(60000, ascii)},
        {"one UTF-16 text referenced 60,000 times", sharedManyTimes(60000, utf16)},
        {"one text as 60,000 dictionary keys", sharedKeys},
        {"two levels of sharing", twoLevels},
        {"one dictionary with a large key referenced 60,000 times", sharedDictionary},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Keeps the fixtures small, so that a refusal cannot be put down to the length of the
        // input itself.
        ASSERT_LT(bytes.size(), 1024u * 1024);
        auto read = pf::readPropertyList(bytes);
        ASSERT_FALSE(read.ok());
        expectError(read.error(), pf::kErrorMalformedInput);
        // Refused for its expanded size, not for a fault of the fixture.
        const std::string why = read.error().localizedDescription();
        EXPECT_NE(why.find("too large when expanded"), std::string::npos) << why;
        // Unarchiving has to refuse the same bytes, even with the limits that admit all kinds.
        EXPECT_FALSE(pf::unarchive(bytes, pf::UnarchiveLimits::allKinds()));
    }

    // Moderate sharing stays readable: 100 copies of the data are 6.4 MB.
    auto moderate = pf::readPropertyList(sharedManyTimes(100, data));
    ASSERT_TRUE(moderate.ok()) << moderate.error().localizedDescription();
    ASSERT_EQ(moderate.value().count(), 100u);
    // The last copy must be whole, not just the first one read.
    EXPECT_EQ(moderate.value()[99].data()->size(), big);
    EXPECT_TRUE(pf::unarchive(sharedManyTimes(100, data), pf::UnarchiveLimits::allKinds()));

    // A shared text reads the same at every reference, as an item and as a key.
    std::string e;
    // The UTF-8 form of the UTF-16 fixture: \x00\xE9 is one unit there and two bytes, \xC3\xA9,
    // here.
    for (std::size_t i = 0; i < big / 2; ++i) e += "\xC3\xA9";
    // Type 5 is meant for ASCII, yet this one holds the byte \xE9; the test expects it to be read
    // as the character U+00E9, which takes two bytes in UTF-8.
    const std::string latin1 = sized(0x5, 3) + "a\xE9z";
    for (const auto& [shared, expected] : {std::pair{utf16, e}, std::pair{latin1, std::string("a\xC3\xA9z")}}) {
        auto items = pf::readPropertyList(sharedManyTimes(4, shared));
        ASSERT_TRUE(items.ok()) << items.error().localizedDescription();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(*items.value()[i].text(), expected);
        // The top array refers to dictionary 1 twice and to dictionary 2 once. Object 3 is the
        // shared text, which is a key in both dictionaries and also the value in the second;
        // object 4 is true.
        auto keys = pf::readPropertyList(binaryPlist(
            {sized(0xA, 3) + "\x01\x01\x02", sized(0xD, 1) + "\x03\x04", sized(0xD, 1) + "\x03\x03", shared, "\x09"},
            1));
        ASSERT_TRUE(keys.ok());
        EXPECT_EQ(keys.value(),
                  Value::array({Value::dictionary({{expected, true}}), Value::dictionary({{expected, true}}),
                                Value::dictionary({{expected, expected}})}));
    }
}

TEST(PropertyList, DepthCountsASharedObjectWhereverItIsReferenced) {
    // The top array holds chain A (n arrays, the innermost empty) and chain B (n arrays, the
    // innermost holding chain A again): 2n + 1 levels, though each object is read once.
    const auto twoChains = [](int n) {
        // References take two bytes because there are 2n + 1 objects, 401 for n = 200, more than
        // one byte can number. Chain A is objects 1 to n and chain B is n + 1 to 2n.
        std::vector<std::string> objects = {"\xA2" + bigEndian(1, 2) + bigEndian(n + 1, 2)};
        for (int i = 1; i <= n; ++i) objects.push_back(i < n ? "\xA1" + bigEndian(i + 1, 2) : std::string("\xA0"));
        // The last link of chain B goes back to object 1. With n = 2 the objects are [1, 3], [2],
        // [], [4], [1], and the path 0, 3, 4, 1, 2 is five levels deep.
        for (int i = n + 1; i <= 2 * n; ++i) objects.push_back("\xA1" + bigEndian(i < 2 * n ? i + 1 : 1, 2));
        return binaryPlist(objects, 2);
    };
    auto shallow = pf::readPropertyList(twoChains(200));
    ASSERT_TRUE(shallow.ok()) << shallow.error().localizedDescription();
    const auto levels = [](const Value& v) {
        int n = 0;
        // Follows the first element of each array; the check for an empty one comes before the
        // step, which would otherwise read an element that is not there.
        for (const Value* p = &v; p->array(); p = &(*p)[0]) {
            ++n;
            if (p->array()->empty()) break;
        }
        return n;
    };
    EXPECT_EQ(levels(shallow.value()[0]), 200);
    // 200 arrays of chain B and the 200 of chain A inside it.
    EXPECT_EQ(levels(shallow.value()[1]), 400);
    // Each chain alone reaches level 301 under the top array. Through chain B, chain A ends at
    // level 601, so a reader that measured its depth just at the first reference would let this
    // pass.
    auto deep = pf::readPropertyList(twoChains(300));
    ASSERT_FALSE(deep.ok());
    expectError(deep.error(), pf::kErrorMalformedInput);
}
