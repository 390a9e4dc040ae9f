/*
 * Converts between absolute paths and file URLs one byte at a time. fileUrl escapes whatever
 * plainUrlByte does not pass, and pathOfFileUrl undoes this with hexDigit, giving up at the first
 * thing it cannot accept.
 */
#include "platform/foundation/FileUrl.h"

#include <string>

namespace platform::foundation {

namespace {

bool plainUrlByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Url fileUrl(const std::filesystem::path& absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    // Unsigned, so that the byte 0xC3 shifts to table index 12 and gives %C3; a negative char
    // would index outside the table.
    for (unsigned char c : absolutePath.string()) {
        if (plainUrlByte(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    return Url{text};
}

std::optional<std::filesystem::path> pathOfFileUrl(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    constexpr std::string_view localhost = "localhost";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    url.remove_prefix(scheme.size());
    // A longer host such as localhost2 leaves "2/..." here and then fails the check for a leading
    // slash.
    if (url.substr(0, localhost.size()) == localhost) url.remove_prefix(localhost.size());
    if (url.empty() || url.front() != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '?' || c == '#') return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        // Both digits must lie inside the text: "/a%4" has size 4 and its percent sign at 2, so it
        // is refused.
        if (i + 2 >= url.size()) return std::nullopt;
        const int high = hexDigit(url[i + 1]), low = hexDigit(url[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') return std::nullopt;
        path += decoded;
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return std::filesystem::path(path);
}

}  // namespace platform::foundation
