#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace platform::defaults {

// Errors of PrivateFile reads.  kFileUnusable means the file is there but can never be read as
// one of ours (not a regular file, beyond kMaxFileSize, or not private to its owner): a caller may
// treat it as damaged.  kFileUnreadable means the read failed for a reason that may pass (out of
// descriptors, an I/O error, no permission): the file must be kept as it is.
inline constexpr const char* kPrivateFileErrorDomain = "platform.defaults.file";
enum PrivateFileErrorCode : std::int64_t {
    kFileUnreadable = 1,
    kFileUnusable = 2,
};

// Files private to the user: the user-defaults files, the credential store and deployment
// secrets.
class PrivateFile {
public:
    // The largest file read: 16 MiB.  A larger file is refused (kFileUnusable) before any of it is
    // read.
    static constexpr std::uint64_t kMaxFileSize = 16u * 1024 * 1024;

    // Creates `folder` (and its parents) when missing and makes it 0700.  An error when it cannot
    // be made or is not a folder.
    static foundation::Result<void> ensurePrivateFolder(const std::filesystem::path& folder);

    // Replaces `path` by `bytes` atomically: a private temporary file (0600) named
    // "<path>.tmp-XXXXXX" in the same folder is written, flushed to disk and renamed over `path`.
    // Readers see the old or the new content, never a mixture.  Symbolic links at `path` are
    // replaced, not followed.
    static foundation::Result<void> writeAtomically(const std::filesystem::path& path, std::string_view bytes);

    // Removes the temporary files that writeAtomically left beside `path` when the process ended
    // in the middle of a write.  Only for a file that no write is under way for.  Answers how
    // many were removed.
    static std::size_t removeStaleTemporaryFiles(const std::filesystem::path& path);

    // The content of `path`; nothing (and no error) when the file does not exist.  Symbolic links
    // are not followed, and the open never blocks (a named pipe at `path` is refused as
    // unusable).
    static foundation::Result<std::optional<std::string>> read(const std::filesystem::path& path);

    // As read(), but also refuses (kFileUnusable) a file that is not owned by this user or gives
    // access to group or others.
    static foundation::Result<std::optional<std::string>> readOwnerOnly(const std::filesystem::path& path);

    // True for the errors of read() after which the file can be taken as damaged.
    static bool isUnusable(const foundation::Error& error);

    // Renames a damaged `path` to "<path>.damaged-<seconds since 1970>[-n]" so that it is kept
    // but no longer read.  Answers the new path, or nothing when the rename failed.
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path);
};

}  // namespace platform::defaults
