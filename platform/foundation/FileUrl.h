#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// "file://" and the absolute path, each byte outside the letters, digits and "-._~/" written as
// %XX: the URL a share sheet gets for a file.
Url fileUrl(const std::filesystem::path& absolutePath);

// The absolute path a file URL names: "file://" (or "file://localhost") followed by "/" and the
// percent-encoded path.  Nothing for another scheme or host, a relative path, a bad or NUL
// escape, a query or a fragment.
std::optional<std::filesystem::path> pathOfFileUrl(std::string_view url);

}  // namespace platform::foundation
