/*
 * Checks which texts are accepted as a URL and what scheme and host are then read from it. Parsing
 * comes first and may refuse the text; the two readers work on the parsed URL and keep letter case
 * as written. Accepted and refused texts have a test each.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/UrlParts.h"
#include "platform/foundation/Value.h"

namespace pf = platform::foundation;

namespace {

struct UrlCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
};

TEST(UrlTest, ReadsSchemeAndHostWithTheirLetterCase) {
    const UrlCase cases[] = {
        {"X-DX://0100000000000", "X-DX", "0100000000000"},
        {"x-dx://abc", "x-dx", "abc"},
        {"https://user:pw@Example.COM:8443/path?q#f", "https", "Example.COM"},
        {"http://[::1]:80/", "http", "[::1]"},
        {"X-DX://", "X-DX", ""},
        {"X-DX:0100000000000", "X-DX", std::nullopt},  // no authority
        {"mailto:someone", "mailto", std::nullopt},
        {"//host.only/x", std::nullopt, "host.only"},
        {"relative/path", std::nullopt, std::nullopt},
        {"X-DX://%C3%84BC", "X-DX", "\xC3\x84" "BC"},  // escapes decoded to their bytes
        {"X-DX://\xC3\x84" "BC", "X-DX", "\xC3\x84" "BC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = pf::urlFromString(c.text);
        ASSERT_TRUE(url);
        // Parsing keeps the text as given; escapes are decoded only in the host that is read from
        // it.
        EXPECT_EQ(url->text, c.text);
        EXPECT_EQ(pf::urlScheme(*url), c.scheme);
        EXPECT_EQ(pf::urlHost(*url), c.host);
    }
}

TEST(UrlTest, SpacesControlsAndBadEscapesMakeNoUrl) {
    const char* bad[] = {
        "X-DX://0100 000000000", "X-DX://0100000000000\n", "X-DX://\x7F", " X-DX://0100000000000",
        "X-DX://%G1",            "X-DX://%4",              "X-DX://%",    "1abc:rest",
        "a b",
    };
    for (const char* text : bad) EXPECT_FALSE(pf::urlFromString(text)) << text;
    // The length 10 takes in the NUL after the nine visible characters; a plain C string would end
    // before it.
    EXPECT_FALSE(pf::urlFromString(std::string("X-DX://01\0", 10)));
}

}  // namespace
