#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The parts of a URL's text (RFC 3986), read on request, their letter case kept.

// The text as a URL when it is a well-formed URI reference: no space, no control character,
// every "%" followed by two hexadecimal digits and, where the text names a scheme, a scheme of a
// letter followed by letters, digits, "+", "-" or "."; otherwise nothing.
std::optional<Url> urlFromString(std::string_view text);
// The text before the first ":" when it is a scheme; nothing for a relative reference.
std::optional<std::string> urlScheme(const Url& url);
// The host of the authority ("//" after the scheme), without user information or port, its
// percent escapes decoded to bytes; nothing when the URL has no authority.  An authority without
// a host gives the empty text.
std::optional<std::string> urlHost(const Url& url);

}  // namespace platform::foundation
