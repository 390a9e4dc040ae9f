#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelmo {

// Text routines the framework adds to the platform's text type.  Positions count UTF-16 code
// units; "upper-case letter" is the Unicode upper-case letter class (Lu).

// The alphabet of random texts (62 characters, in this order).
extern const char* const letters;

// Capital letters
// Splits a camel-case text into words: a word is cut off before an upper-case letter only
// while no two upper-case letters have followed each other; after that the rest stays one word.
std::vector<std::string> splitCamelCase(std::string_view text);
// The words joined with " ".
std::string splitCamelCaseString(std::string_view text);
// That text with the first letter of every word upper-case and the others lower-case; words are
// separated by white space (see isWhiteSpaceOnly).
std::string splitCamelCaseCapitalizedString(std::string_view text);
// True when every character is an upper-case letter; true for the empty text.
bool isAllCaps(std::string_view text);

// UUID text: a new random UUID, upper-case 8-4-4-4-12.
std::string uuidString();

// Number test: true when a decimal-number scan from the start (skipping blanks and line
// ends) leaves nothing but blanks and line ends unread.  The empty text and a text of blanks
// count as numbers.
bool isNumber(std::string_view text);

// True when every character is white space in the Unicode sense (the White_Space property:
// blanks, tabs, line ends, no-break and ideographic spaces such as U+00A0, U+2003, U+3000); true
// for the empty text.  Bytes that are not UTF-8 are not white space.
bool isWhiteSpaceOnly(std::string_view text);

// Random text: `length` characters drawn from `letters`; empty for a length below 1.
std::string randomStringWithLength(std::int32_t length);

}  // namespace trelmo
