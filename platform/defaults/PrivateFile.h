#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace platform::defaults {

// Files private to the user: the user-defaults files, the credential store and deployment
// secrets.
class PrivateFile {
public:
    // Creates `folder` (and its parents) when missing and makes it 0700.  False when it cannot be
    // made or is not a folder.
    static bool ensurePrivateFolder(const std::filesystem::path& folder);

    // Replaces `path` by `bytes` atomically: a private temporary file (0600) in the same folder is
    // written, flushed to disk and renamed over `path`.  Readers see the old or the new content,
    // never a mixture.  Symbolic links at `path` are replaced, not followed.
    static foundation::Result<bool> writeAtomically(const std::filesystem::path& path, std::string_view bytes);

    // The content of `path`; nothing (and no error) when the file does not exist.  Symbolic links
    // are not followed.
    static foundation::Result<std::optional<std::string>> read(const std::filesystem::path& path);

    // As read(), but refuses a file that is not a regular file owned by this user with no access
    // for group or others.
    static foundation::Result<std::optional<std::string>> readOwnerOnly(const std::filesystem::path& path);

    // Renames a damaged `path` to "<path>.damaged-<seconds since 1970>[-n]" so that it is kept
    // but no longer read.  Answers the new path, or nothing when the rename failed.
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path);
};

}  // namespace platform::defaults
