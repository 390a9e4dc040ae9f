#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::nfc {

// One record of an NDEF message: its type name format, its type and its payload bytes.  The two
// well-known kinds a tag of an accessory carries are a URI record ("U": an abbreviation code, then
// the rest of the URI) and a text record ("T": a status byte with the language code's length and
// the UTF-16 flag, the language code, then the text).
struct NdefRecord {
    static constexpr std::uint8_t kWellKnown = 1;

    std::uint8_t typeNameFormat = kWellKnown;
    std::string type;
    std::string payload;

    // A URI record: the longest abbreviation that starts the URI is written as its code.
    static NdefRecord uri(const std::string& uri);
    // A text record in UTF-8 with a language code ("en" when none is given).
    static NdefRecord text(const std::string& text, const std::string& language = "en");

    // The record as text: a URI record's whole URI, a text record's text (UTF-16 ones converted to
    // UTF-8); "" for any other record, or one whose payload is cut short.
    std::string decode() const;

    bool operator==(const NdefRecord&) const = default;
};

// The message a tag holds: its records in order.
struct NdefMessage {
    std::vector<NdefRecord> records;
    bool operator==(const NdefMessage&) const = default;
};

}  // namespace platform::nfc
