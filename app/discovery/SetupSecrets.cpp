/*
 * Replaces the secret parts of setup payloads and setup codes with asterisks. One entry point
 * treats its whole argument as a payload, while the free-text one walks from left to right,
 * looking at each position for a payload, then for a code, and otherwise copying one byte. Both
 * mask payload values through the same helper, which returns the index where plain copying
 * resumes. Nothing is kept between calls.
 */
#include "app/discovery/SetupSecrets.h"

#include <cctype>

namespace vetrix::setupsecrets {

namespace {

constexpr std::size_t kValueCharacters = 9;
constexpr const char* kCodeMask = "***-**-***";

// The byte length of the UTF-8 character starting at `text[i]` (1 for a stray byte).
std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short or broken counts as one byte, so the caller never steps past the end of
    // the text.
    for (std::size_t k = 1; k < n; ++k)
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Appends the value at `text[start]` masked; returns where the value's masked part ends.
std::size_t appendMaskedValue(std::string& out, std::string_view text, std::size_t start) {
    std::size_t i = start;
    for (std::size_t n = 0; n < kValueCharacters && i < text.size(); ++n) {
        i += characterLength(text, i);
        out.push_back('*');
    }
    return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a setup code at `text[i]`: 3 or 4 digits, "-", 2 digits, "-", 3 digits, with no
// digit just before or after; 0 when there is none.
std::size_t codeLength(std::string_view text, std::size_t i) {
    // Without this, the "2345-67-890" inside "12345-67-890" would pass as a code.
    if (i > 0 && isDigit(text[i - 1])) return 0;
    auto digits = [&](std::size_t at) {
        std::size_t n = 0;
        while (at + n < text.size() && isDigit(text[at + n])) ++n;
        return n;
    };
    const std::size_t first = digits(i);
    if (first != 3 && first != 4) return 0;
    std::size_t at = i + first;
    if (at >= text.size() || text[at] != '-' || digits(at + 1) != 2) return 0;
    // Skips the hyphen and two digits. For "123-45-678" at i = 0, at goes from 3 to 6 and the
    // result is 10.
    at += 3;
    if (at >= text.size() || text[at] != '-' || digits(at + 1) != 3) return 0;
    return at + 4 - i;
}

bool startsPayload(std::string_view text, std::size_t i) {
    static constexpr std::string_view kScheme = "x-dx://";
    // The subtraction cannot wrap, because maskedText calls this only with i inside the text.
    if (text.size() - i < kScheme.size()) return false;
    for (std::size_t k = 0; k < kScheme.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[i + k])) != kScheme[k]) return false;
    return true;
}

}  // namespace

std::string maskedPayload(std::string_view uri) {
    std::size_t start = 0;
    if (const auto sep = uri.find("://"); sep != std::string_view::npos) {
        start = sep + 3;
    } else if (const auto colon = uri.find(':'); colon != std::string_view::npos) {
        start = colon + 1;
    }
    std::string out(uri.substr(0, start));
    const std::size_t end = appendMaskedValue(out, uri, start);
    out.append(uri.substr(end));
    return out;
}

std::string maskedCode(std::string_view code) { return code.empty() ? std::string() : std::string(kCodeMask); }

std::string maskedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (startsPayload(text, i)) {
            // Copies the seven characters of the scheme from the text itself, which keeps their
            // letter case.
            out.append(text.substr(i, 7));
            i = appendMaskedValue(out, text, i + 7);
        } else if (const auto n = codeLength(text, i)) {
            out.append(kCodeMask);
            i += n;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace vetrix::setupsecrets
