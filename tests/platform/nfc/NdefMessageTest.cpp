// What a tag's records read as: the URI record with its abbreviation codes, the text record in
// UTF-8 or UTF-16, and records that are no text.
#include <gtest/gtest.h>

#include "platform/nfc/NdefMessage.h"

namespace {

using platform::nfc::NdefRecord;

// Sets the payload bytes directly, for records that are damaged or encoded in ways the uri and
// text builders are not asked for here.
NdefRecord raw(std::string type, std::string payload, std::uint8_t format = NdefRecord::kWellKnown) {
    NdefRecord r;
    r.typeNameFormat = format;
    r.type = std::move(type);
    r.payload = std::move(payload);
    return r;
}

TEST(NdefMessageTest, RecordsDecodeToTheirText) {
    struct Case {
        const char* what;
        NdefRecord record;
        std::string text;
    };
    // In a text record the first byte holds the encoding in its top bit and the language code's
    // length in its low six: 0x82 is UTF-16 with 2 bytes of language. Without a byte-order mark
    // the text is big-endian; FF FE makes it little-endian, so E9 00 is U+00E9. The literals are
    // split because "e" or "a" would be read as part of the hex escape, and the explicit length 7
    // keeps the zero bytes.
    const Case cases[] = {
        {"a payload URI, no abbreviation", NdefRecord::uri("X-DX://0100000000000"), "X-DX://0100000000000"},
        {"an abbreviated URI", raw("U", std::string("\x04", 1) + "example.com/a"), "https://example.com/a"},
        {"an unknown abbreviation code stands for none", raw("U", "\x7f" "abc"), "abc"},
        {"a text record in UTF-8", NdefRecord::text("Kitchen X-DX://0100000000000"), "Kitchen X-DX://0100000000000"},
        {"a text record in UTF-16", raw("T", std::string("\x82" "en" "\x00" "O" "\x00" "K", 7)), "OK"},
        {"a text record in UTF-16 with a byte-order mark",
         raw("T", std::string("\x82" "en" "\xff\xfe" "\xe9\x00", 7)), "\xc3\xa9"},
        {"a language code longer than the payload", raw("T", "\x09" "en"), ""},
        {"an empty payload", raw("U", ""), ""},
        {"another well-known type", raw("Sp", "X-DX://0100000000000"), ""},
        {"a media record", raw("text/plain", "X-DX://0100000000000", 2), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.record.decode(), c.text) << c.what;
}

TEST(NdefMessageTest, AUriRecordWritesTheLongestAbbreviationItStartsWith) {
    const auto record = NdefRecord::uri("https://www.example.com");
    EXPECT_EQ(record.payload, std::string("\x02", 1) + "example.com");
    EXPECT_EQ(record.decode(), "https://www.example.com");
}

}  // namespace
