#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Texts are UTF-8 std::string.  These routines answer the questions the platform's text type
// answers in UTF-16 code units, and compare as its case- and diacritic-insensitive options do.
namespace text {

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
// Number of UTF-16 code units (invalid UTF-8 bytes count one each, as U+FFFD).
std::size_t utf16Length(std::string_view utf8);
// The code unit at `index`, or nothing past the end.
std::optional<char16_t> utf16At(std::string_view utf8, std::size_t index);
// Units [from, from+length) of the UTF-16 form, clamped to the text.
std::string utf16Substring(std::string_view utf8, std::size_t from, std::size_t length);

// Case- and diacritic-folded form (ICU): "Éclair" and "eclair" fold alike.
std::string fold(std::string_view utf8);
// Three-way comparison of the folded forms: <0, 0, >0.
int compareInsensitive(std::string_view a, std::string_view b);
bool equalsInsensitive(std::string_view a, std::string_view b);
bool containsInsensitive(std::string_view haystack, std::string_view needle);
// Case only: equal when the texts differ in letter case and nothing else (ICU full case folding
// of the canonically composed forms).  "Lamp" equals "LAMP" and "STRASSE" "straße"; "Lampé" does
// not equal "Lampe".
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowercase(std::string_view utf8);
std::string uppercase(std::string_view utf8);

// A new random UUID as upper-case text 8-4-4-4-12.
std::string uuidString();
// True for text of the form 8-4-4-4-12 hexadecimal digits (either case).
bool isUuid(std::string_view text);

// Standard base64 without line breaks.
std::string base64Encode(std::string_view bytes);
std::string base64Encode(const Data& bytes);
// Decodes, skipping characters outside the alphabet (line breaks, spaces); nothing when what
// remains is not valid base64.
std::optional<Data> base64Decode(std::string_view text);
// Decodes strictly: only the standard alphabet, in groups of four, the last padded with "=" as
// needed; any other character, or a missing or misplaced "=", gives nothing.
std::optional<Data> base64DecodeStrict(std::string_view text);

}  // namespace text
}  // namespace platform::foundation
