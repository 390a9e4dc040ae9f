#include <cctype>

#include "platform/foundation/UrlParts.h"

namespace platform::foundation {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// The length of the scheme at the start of `text` (the text before its first ":"), or 0 when the
// text does not start with one.
std::size_t schemeLength(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return 0;
    // A ":" after a "/", "?" or "#" is no scheme's.
    if (text.find_first_of("/?#") < colon) return 0;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
    }
    return colon;
}

}  // namespace

std::optional<Url> urlFromString(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }
    // A ":" in the first segment of a reference without a scheme is refused: it would be read as
    // a scheme that is not one.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && text.find_first_of("/?#") > colon && schemeLength(text) == 0)
        return std::nullopt;
    return Url{std::string(text)};
}

std::optional<std::string> urlScheme(const Url& url) {
    const auto length = schemeLength(url.text);
    if (length == 0) return std::nullopt;
    return url.text.substr(0, length);
}

std::optional<std::string> urlHost(const Url& url) {
    std::string_view rest = url.text;
    if (const auto length = schemeLength(rest)) rest.remove_prefix(length + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
    }
    std::string decoded;
    decoded.reserve(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%' && i + 2 < host.size() && isHex(host[i + 1]) && isHex(host[i + 2])) {
            decoded.push_back(static_cast<char>(hexValue(host[i + 1]) * 16 + hexValue(host[i + 2])));
            i += 2;
        } else {
            decoded.push_back(host[i]);
        }
    }
    return decoded;
}

}  // namespace platform::foundation
