/*
 * Builds and reads the two well-known NDEF record kinds, URI and text. The builders put a leading
 * byte before the content, and decode reads that byte back to restore the whole URI or to find
 * where the text starts. The builders write text as it is given, while decode also accepts UTF-16
 * and converts it to UTF-8.
 */
#include "platform/nfc/NdefMessage.h"

#include <array>
#include <string_view>

namespace platform::nfc {

namespace {

// The URI abbreviations of the well-known URI record, by code (0: none).
constexpr std::array<std::string_view, 36> kUriPrefixes = {
    "",           "http://www.", "https://www.", "http://",    "https://", "tel:",     "mailto:",
    "ftp://anonymous:anonymous@", "ftp://ftp.", "ftps://", "sftp://", "smb://", "nfs://", "ftp://",
    "dav://",     "news:",       "telnet://",    "imap:",      "rtsp://",  "urn:",     "pop:",
    "sip:",       "sips:",       "tftp:",        "btspp://",   "btl2cap://", "btgoep://", "tcpobex://",
    "irdaobex://", "file://",    "urn:epc:id:",  "urn:epc:tag:", "urn:epc:pat:", "urn:epc:raw:", "urn:epc:",
    "urn:nfc:"};

// UTF-16 code units (big-endian, or little-endian after a byte-order mark) as UTF-8.
std::string utf8FromUtf16(std::string_view bytes) {
    // Big-endian unless a mark says otherwise; the mark itself is skipped and does not reach the
    // output.
    bool little = false;
    std::size_t i = 0;
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]);
        const auto b = static_cast<unsigned char>(bytes[1]);
        if (a == 0xFF && b == 0xFE) little = true, i = 2;
        else if (a == 0xFE && b == 0xFF) i = 2;
    }
    auto unit = [&](std::size_t at) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out;
    // Needs two whole bytes, so an odd byte at the end is dropped.
    while (i + 1 < bytes.size()) {
        std::uint32_t c = unit(i);
        i += 2;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < bytes.size()) {
            const std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high surrogate is replaced. The unit after it is not consumed, so the
                // next round decodes it on its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Catches a low surrogate with no high one before it, and a high one that ends the
            // input.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

NdefRecord NdefRecord::uri(const std::string& uri) {
    std::size_t best = 0;
    for (std::size_t code = 1; code < kUriPrefixes.size(); ++code)
        if (uri.starts_with(kUriPrefixes[code]) && kUriPrefixes[code].size() > kUriPrefixes[best].size()) best = code;
    NdefRecord r;
    r.type = "U";
    r.payload.push_back(static_cast<char>(best));
    r.payload += uri.substr(kUriPrefixes[best].size());
    return r;
}

NdefRecord NdefRecord::text(const std::string& text, const std::string& language) {
    NdefRecord r;
    r.type = "T";
    // The status byte has six bits for the length, so 63 is the most it can hold. Its top bit thus
    // stays clear, which marks the text as UTF-8; "en" gives the status byte 2.
    const std::string lang = language.substr(0, 63);
    r.payload.push_back(static_cast<char>(lang.size()));
    r.payload += lang;
    r.payload += text;
    return r;
}

std::string NdefRecord::decode() const {
    if (typeNameFormat != kWellKnown || payload.empty()) return "";
    const auto first = static_cast<unsigned char>(payload[0]);
    if (type == "U") {
        // An unknown code stands for no abbreviation.
        const std::string_view prefix = first < kUriPrefixes.size() ? kUriPrefixes[first] : "";
        return std::string(prefix) + payload.substr(1);
    }
    if (type == "T") {
        const std::size_t languageLength = first & 0x3F;
        // A language code that fills the payload exactly is accepted and gives empty text; one
        // byte short, as with length 2 and a single byte after it, gives "".
        if (1 + languageLength > payload.size()) return "";
        const std::string_view body = std::string_view(payload).substr(1 + languageLength);
        return (first & 0x80) ? utf8FromUtf16(body) : std::string(body);
    }
    return "";
}

}  // namespace platform::nfc
