/*
 * Checks helpers on UTF-8 text: positions counted in UTF-16 units, comparison by letter case and
 * diacritics, UUID texts and Base64. The tests call free functions and share no state, so they run
 * in any order. Tables of cases go through one loop, which in the comparison tests leaves a trace
 * naming the failing pair.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/Text.h"

namespace text = platform::foundation::text;

TEST(Text, Utf16LengthAndUnitsCountSurrogatePairs) {
    const std::string s = "a\u00e9\U0001F600";  // a, é, grinning face (two units)
    EXPECT_EQ(text::utf16Length(s), 4u);
    EXPECT_EQ(text::utf16At(s, 1), u'\u00e9');
    // U+1F600 less 0x10000 is 0xF600; its top ten bits are 0x3D, and 0xD800 + 0x3D gives 0xD83D.
    EXPECT_EQ(text::utf16At(s, 2), char16_t{0xD83D});
    EXPECT_FALSE(text::utf16At(s, 4));
    EXPECT_EQ(text::utf16Substring(s, 1, 1), "\u00e9");
    // Start 3 falls on the low surrogate and the length 10 is cut to the one unit left. U+FFFD
    // takes three bytes in UTF-8.
    EXPECT_EQ(text::utf16Substring(s, 3, 10).size(), 3u);  // a lone surrogate becomes U+FFFD
    EXPECT_EQ(text::fromUtf16(text::toUtf16(s)), s);
    EXPECT_EQ(text::utf16Length("\xff"), 1u);  // invalid byte counts as one replacement
}

struct InsensitiveCase {
    std::string a, b;
    int expected;
};

TEST(Text, CaseAndDiacriticInsensitiveComparison) {
    const std::vector<InsensitiveCase> cases = {
        {"Éclair", "eclair", 0},
        {"STRASSE", "straße", 0},
        {"Ångström", "angstrom", 0},
        {"abc", "abd", -1},
        {"b", "A", 1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        // Compared for equality, so the result must be exactly -1, 0 or 1, not just carry the
        // right sign.
        EXPECT_EQ(text::compareInsensitive(c.a, c.b), c.expected);
    }
    EXPECT_TRUE(text::containsInsensitive("Living Room Lámp", "LAMP"));
    EXPECT_FALSE(text::containsInsensitive("Lamp", "lamps"));
    EXPECT_EQ(text::uppercase("straße"), "STRASSE");
    EXPECT_EQ(text::lowercase("ÄB"), "äb");
}

TEST(Text, CaseOnlyComparisonKeepsDiacriticsApart) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Lamp", "LAMP", true},
        {"Lampé", "LAMPÉ", true},
        {"Lampé", "Lampe", false},
        {"Éclair", "eclair", false},
        {"STRASSE", "straße", true},
        {"Lamp", "Lamp ", false},
        {"Lampe\u0301", "LAMP\u00c9", true},  // decomposed and precomposed é
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(text::equalsIgnoringCase(c.a, c.b), c.equal);
        // Asked both ways round, since equality must not depend on the order of the arguments.
        EXPECT_EQ(text::equalsIgnoringCase(c.b, c.a), c.equal);
    }
}

TEST(Text, UuidsAreUpperCaseAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string u = text::uuidString();
        EXPECT_TRUE(text::isUuid(u)) << u;
        EXPECT_EQ(u, text::uppercase(u));
        // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen; a random UUID keeps its
        // version there.
        EXPECT_EQ(u[14], '4');
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(text::isUuid("1234"));
    // This has the right length of 36, but groups of 7 and 5 digits: the places of the hyphens
    // count too.
    EXPECT_FALSE(text::isUuid("0000000-00000-0000-0000-000000000000"));
}

struct Base64Case {
    std::string plain, encoded;
};

TEST(Text, Base64RoundTripsWithoutLineBreaks) {
    const std::vector<Base64Case> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::base64Encode(c.plain), c.encoded);
        const auto decoded = text::base64Decode(c.encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
    }
    // 200 bytes encode to 268 characters, well past the 64 or 76 at which some encoders break
    // lines.
    const std::string long_input(200, 'x');
    EXPECT_EQ(text::base64Encode(long_input).find('\n'), std::string::npos);
}

TEST(Text, Base64DecodeIgnoresCharactersOutsideTheAlphabet) {
    const auto decoded = text::base64Decode("Zm9v\r\nYm Fy\t");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "foobar");
    EXPECT_FALSE(text::base64Decode("Z"));  // one stray sextet is no byte
    EXPECT_FALSE(text::base64Decode("Zg==Zg"));  // data after the padding
    EXPECT_FALSE(text::base64Decode("Zg==="));
}
