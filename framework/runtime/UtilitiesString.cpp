/*
 * Tests, splits and makes strings passed as UTF-8. Splitting, the capitals test and the number
 * test work on UTF-16 units, while the white space test walks the bytes directly. The three
 * camel-case functions form a chain: splitCamelCase cuts the words, splitCamelCaseString joins
 * them with spaces, and the capitalized form adjusts their case. Random strings draw on
 * randomUInt32, so an installed random source governs them too.
 */
#include "framework/runtime/UtilitiesString.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "framework/runtime/UtilitiesRandom.h"
#include "platform/foundation/Text.h"

namespace trelmo {

// Holds 62 characters; randomStringWithLength relies on that number for its remainder.
const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

namespace {

using platform::foundation::text::fromUtf16;
using platform::foundation::text::toUtf16;

bool isUpperAt(const std::u16string& s, std::size_t i) {
    UChar32 c = s[i];
    // Joins a surrogate pair into one character before the test. A lone half, such as the second
    // unit met when scanning unit by unit, is not an upper-case letter.
    if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) c = U16_GET_SUPPLEMENTARY(s[i], s[i + 1]);
    return u_charType(c) == U_UPPERCASE_LETTER;
}

// First position >= `from` holding an upper-case letter, or npos.
std::size_t nextUpper(const std::u16string& s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (isUpperAt(s, i)) return i;
    }
    return std::u16string::npos;
}

// The platform's white space and line ends: the Unicode separators (Z*), tab, the line ends
// U+000A to U+000D and U+0085.
bool isBlankOrLineEnd(char16_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

// Cuts before an upper-case letter once the current word has at least two units: "runMyTest" gives
// "run", "My", "Test". The first capital that follows too closely ends all cutting, so
// "parseURLNow" gives "parse", "URLNow".
std::vector<std::string> splitCamelCase(std::string_view text) {
    std::vector<std::string> words;
    if (text.empty()) return words;
    const std::u16string s = toUtf16(text);
    std::size_t start = 0, step = 0;
    bool joined = false;
    // Starts at 1 because a capital in first place begins the first word rather than ending one.
    std::size_t p = nextUpper(s, 1);
    while (p != std::u16string::npos) {
        if (!joined && p - start >= 2) {
            words.push_back(fromUtf16(std::u16string_view(s).substr(start, p - start)));
            start = p;
            step = 1;
        } else {
            ++step;
            // Never reset, so the rest of the text stays one word. From here each pass only raises
            // step, which moves the search on until it finds no capital.
            joined = true;
        }
        p = nextUpper(s, start + step);
    }
    // The last word has no capital after it to trigger a cut; a text without any cut is returned
    // whole.
    words.push_back(fromUtf16(std::u16string_view(s).substr(start)));
    return words;
}

std::string splitCamelCaseString(std::string_view text) {
    std::string out;
    for (const auto& w : splitCamelCase(text)) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

std::string splitCamelCaseCapitalizedString(std::string_view text) {
    const std::string joined = splitCamelCaseString(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(joined);
    icu::UnicodeString out;
    bool wordStart = true;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // Taken from the source character, since upper-casing can lengthen the text, as with the
        // German sharp s becoming "SS"; i must advance by the original width.
        const int32_t width = U16_LENGTH(c);
        icu::UnicodeString one(c);
        if (u_isUWhiteSpace(c)) {
            wordStart = true;
        } else if (wordStart) {
            one.toUpper();
            wordStart = false;
        } else {
            // Later letters are lowered, so "parseURLNow" ends as "Parse Urlnow".
            one.toLower();
        }
        out += one;
        i += width;
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool isAllCaps(std::string_view text) {
    const std::u16string s = toUtf16(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The second half of a pair was already judged together with its first half.
        if (U16_IS_TRAIL(s[i]) && i > 0 && U16_IS_LEAD(s[i - 1])) continue;
        // Digits, spaces and punctuation fail as well: "ABC1" is not all caps. Empty text passes.
        if (!isUpperAt(s, i)) return false;
    }
    return true;
}

std::string uuidString() { return platform::foundation::text::uuidString(); }

// Reads at most one decimal number between optional blanks and then requires the end of the text.
// " -1.5e3 " passes and "12a" fails. Empty or blank text passes too, because nothing is left over.
bool isNumber(std::string_view text) {
    const std::u16string s = toUtf16(text);
    const std::size_t n = s.size();
    auto skipBlanks = [&](std::size_t i) {
        while (i < n && isBlankOrLineEnd(s[i])) ++i;
        return i;
    };
    auto digitAt = [&](std::size_t i) { return i < n && s[i] >= u'0' && s[i] <= u'9'; };
    std::size_t i = skipBlanks(0);
    // One decimal number: sign, digits, a fraction, an exponent.  Nothing is consumed unless
    // at least one digit is found.
    std::size_t j = i;
    if (j < n && (s[j] == u'+' || s[j] == u'-')) ++j;
    std::size_t digits = 0;
    while (digitAt(j)) ++j, ++digits;
    if (j < n && s[j] == u'.') {
        std::size_t k = j + 1, fraction = 0;
        while (digitAt(k)) ++k, ++fraction;
        // One digit on either side of the point is enough: "5." and ".5" count, a lone "." does
        // not.
        if (digits + fraction > 0) {
            j = k;
            digits += fraction;
        }
    }
    if (digits > 0) {
        if (j < n && (s[j] == u'e' || s[j] == u'E')) {
            std::size_t k = j + 1;
            if (k < n && (s[k] == u'+' || s[k] == u'-')) ++k;
            std::size_t exponent = 0;
            while (digitAt(k)) ++k, ++exponent;
            // An exponent without digits is not consumed, so in "1e" the "e" is left over and the
            // text fails.
            if (exponent > 0) j = k;
        }
        i = j;
    }
    return skipBlanks(i) == n;
}

bool isWhiteSpaceOnly(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;  // beyond ICU's indexes
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Ill-formed UTF-8 makes c negative and counts as content. Empty text never gets here and
        // is reported as white space only, which pulsorKeyFromSettingName and the predicate
        // functions rely on.
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

std::string randomStringWithLength(std::int32_t length) {
    std::string out;
    // 89 % 62 is 27, which picks "B". A length of 0 or less gives an empty string.
    for (std::int32_t k = 0; k < length; ++k) out += letters[randomUInt32() % 62];
    return out;
}

}  // namespace trelmo
