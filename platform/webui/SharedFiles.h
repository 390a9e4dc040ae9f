#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::webui {

// A file a share sheet offers, read for the page's "Save to Files".  The request names only the
// item's place in the sheet shown now; the path comes from the sheet's own file URL and is
// checked here: the file must be a regular file under `root` (both resolved, links followed, then
// opened without following a link), at most `limit` bytes.
struct SharedFile {
    int status = 200;     // 200, else 403 (outside the root, not a regular file), 404, 413
    std::string reason;   // why it was refused
    std::string name;     // the file's name for the download: letters, digits, '.', '-', '_'
    std::string bytes;    // the whole file
};

// Bytes a shared file may have at most.
inline constexpr std::size_t kSharedFileLimit = 64u << 20;

SharedFile readSharedFile(std::string_view fileUrl, const std::filesystem::path& root,
                          std::size_t limit = kSharedFileLimit);

}  // namespace platform::webui
