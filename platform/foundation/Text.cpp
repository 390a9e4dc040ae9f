/*
 * Text helpers over UTF-8 strings: UTF-16 indexing, case and accent folding, UUIDs and base64. The
 * Unicode routines convert to an ICU string, work there and convert back, so positions count
 * UTF-16 units, not bytes. The insensitive comparisons share one folding step, and both base64
 * decoders end in the same decoding loop. The only state kept between calls is a random engine for
 * each thread.
 */
#include "platform/foundation/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform::foundation::text {

namespace {

// Malformed UTF-8 does not fail here: ICU puts U+FFFD in place of the faulty bytes, so callers get
// a usable string for any input.
icu::UnicodeString toIcu(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string fromIcu(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    const icu::UnicodeString s = toIcu(utf8);
    // The explicit length keeps embedded NULs, and the units are copied out before `s` and its
    // buffer go away.
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

std::string fromUtf16(std::u16string_view utf16) {
    return fromIcu(icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size())));
}

// A character outside the basic plane counts as two units, so an emoji such as U+1F600 has length
// 2 though it takes 4 bytes.
std::size_t utf16Length(std::string_view utf8) { return static_cast<std::size_t>(toIcu(utf8).length()); }

std::optional<char16_t> utf16At(std::string_view utf8, std::size_t index) {
    const icu::UnicodeString s = toIcu(utf8);
    if (index >= static_cast<std::size_t>(s.length())) return std::nullopt;
    // Inside a surrogate pair this is one half of the pair, not a whole character.
    return static_cast<char16_t>(s.charAt(static_cast<int32_t>(index)));
}

std::string utf16Substring(std::string_view utf8, std::size_t from, std::size_t length) {
    const icu::UnicodeString s = toIcu(utf8);
    const auto size = static_cast<std::size_t>(s.length());
    if (from >= size) return {};
    // Subtracting from the size, rather than adding `from` and `length`, cannot overflow, so a
    // huge `length` simply means "to the end". A cut through a surrogate pair leaves a lone half,
    // which becomes U+FFFD in UTF-8.
    const std::size_t n = std::min(length, size - from);
    return fromIcu(s.tempSubString(static_cast<int32_t>(from), static_cast<int32_t>(n)));
}

// Decomposes first so that accents become separate marks, drops those marks, then folds case:
// U+00C9 becomes "E" plus U+0301, then "E", then "e". Without ICU's normalizer it falls back to
// lowercasing, which keeps accents.
std::string fold(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return lowercase(utf8);
    icu::UnicodeString decomposed = nfd->normalize(toIcu(utf8), status);
    if (U_FAILURE(status)) return lowercase(utf8);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // Advances by one or two units, so a surrogate pair is read once as a single code point.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    return fromIcu(stripped);
}

// Orders by the bytes of the folded UTF-8, which is code point order and not any language's
// alphabetical order.
int compareInsensitive(std::string_view a, std::string_view b) {
    const int c = fold(a).compare(fold(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool equalsInsensitive(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

// Unlike the fold-based comparisons this keeps accents: "É" equals "é" but not "e".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString x = toIcu(a);
    icu::UnicodeString y = toIcu(b);
    if (U_SUCCESS(status)) {
        // A precomposed letter and its decomposed spelling are the same text.
        x = nfc->normalize(x, status);
        y = nfc->normalize(y, status);
    }
    return x.caseCompare(y, U_FOLD_CASE_DEFAULT) == 0;
}

bool containsInsensitive(std::string_view haystack, std::string_view needle) {
    // A needle that folds to nothing, whether empty or made only of combining marks, is found in
    // any haystack.
    return fold(haystack).find(fold(needle)) != std::string::npos;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// would not turn "I" into "i".
std::string lowercase(std::string_view utf8) { return fromIcu(toIcu(utf8).toLower(icu::Locale::getRoot())); }
std::string uppercase(std::string_view utf8) { return fromIcu(toIcu(utf8).toUpper(icu::Locale::getRoot())); }

std::string uuidString() {
    // One engine per thread, so no lock is needed.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint8_t, 16> b{};
    for (std::size_t i = 0; i < b.size(); i += 8) {
        const std::uint64_t r = engine();
        // Two 64-bit draws fill the 16 bytes, lowest byte first.
        for (std::size_t j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (j * 8));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where isUuid()
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xf];
    }
    return out;
}

// Checks the shape only: either letter case passes, and the version and variant digits are not
// examined.
bool isUuid(std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet; -1 marks any other character, "=" included.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for each group of three bytes, begun or full: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as `i + 2 < size` because `size - 2` would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // The missing bytes count as zero bits: the single byte "M" (0x4D) gives sextets 19 and
        // 16, hence "TQ==".
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(const Data& bytes) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Data> base64Decode(std::string_view text) {
    // Keep the alphabet and the padding; everything else is ignored.
    std::string clean;
    clean.reserve(text.size());
    std::size_t padding = 0;
    for (unsigned char c : text) {
        if (c == '=') {
            ++padding;
        } else if (sextet(c) >= 0) {
            if (padding) return std::nullopt;  // data after padding
            clean += static_cast<char>(c);
        }
    }
    // Padding may be left out, but when present it must complete a group of four: "TQ" and "TQ=="
    // pass, "TQ=" does not. One leftover character carries only 6 bits, too few for a byte.
    if (padding > 2 || (padding && (clean.size() + padding) % 4 != 0) || clean.size() % 4 == 1) return std::nullopt;
    Data out;
    out.reserve(clean.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : clean) {
        // For "TQ" the buffer becomes 19 * 64 + 16 = 1232 with 12 bits; shifting right by 4 yields
        // 77, "M". The last 4 bits are dropped. Older bits may run off the top of the unsigned
        // buffer harmlessly, since at most 12 are pending.
        buffer = (buffer << 6) | static_cast<unsigned>(sextet(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

std::optional<Data> base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two "=" are cut off, so a third stays in the body and is refused below. Empty text
    // passes and decodes to empty data.
    const std::string_view body = text.substr(0, text.size() - padding);
    for (unsigned char c : body) {
        if (sextet(c) < 0) return std::nullopt;  // a stray character, or "=" before the end
    }
    // With the body checked, the lenient decoder has no character left to skip.
    return base64Decode(text);
}

}  // namespace platform::foundation::text
