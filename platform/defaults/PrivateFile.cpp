/*
 * Reads, replaces and sets aside files that belong to the user. Both public reads share one
 * routine that opens the file first and then judges the open descriptor, sorting failures into
 * those that condemn the file and those that may pass. Writes go to a temporary neighbour that is
 * renamed into place; the clean-up recognises such neighbours by name alone, so it must not run
 * while a write to the same path is under way.
 */
#include "platform/defaults/PrivateFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/oslog/DescriptorWrite.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::Result;

namespace {

// Shared by the writer and the clean-up: names made with one text would not be recognised by
// another.
constexpr const char* kTemporarySuffix = ".tmp-";

Error fileError(PrivateFileErrorCode code, const std::string& what, const fs::path& path, int err) {
    Error error =
        Error::withDescription(kPrivateFileErrorDomain, code, what + " " + path.string() + ": " + std::strerror(err));
    error.userInfo.insert_or_assign("errno", foundation::Value(static_cast<std::int64_t>(err)));
    return error;
}

Error unusable(const std::string& what, const fs::path& path) {
    return Error::withDescription(kPrivateFileErrorDomain, kFileUnusable, what + ": " + path.string());
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::optional<std::string>> readFile(const fs::path& path, bool ownerOnly) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.  O_NOFOLLOW: a symbolic link
    // is refused (ELOOP) instead of being followed elsewhere.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) {
        const int err = errno;
        // ENOTDIR: a file stands where a folder of the path should be, so no file can be here.
        if (err == ENOENT || err == ENOTDIR) return std::optional<std::string>();
        if (err == ELOOP) return unusable("a symbolic link, not a regular file", path);
        if (err == ENXIO) return unusable("not a regular file", path);  // a socket
        return fileError(kFileUnreadable, "cannot open", path, err);
    }
    struct stat st {};
    // Inspecting the descriptor, not the path, makes the checks apply to the very file that is
    // read, even if the path is renamed over meanwhile.
    if (::fstat(file.fd, &st) != 0) return fileError(kFileUnreadable, "cannot inspect", path, errno);
    if (!S_ISREG(st.st_mode)) return unusable("not a regular file", path);
    if (ownerOnly && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        return unusable("refused (not private to its owner)", path);
    }
    // Exactly 16777216 bytes is still accepted; one more is refused.
    if (static_cast<std::uint64_t>(st.st_size) > PrivateFile::kMaxFileSize) {
        return unusable("larger than " + std::to_string(PrivateFile::kMaxFileSize) + " bytes", path);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError(kFileUnreadable, "cannot read", path, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > PrivateFile::kMaxFileSize) {  // grew while being read
            return unusable("larger than " + std::to_string(PrivateFile::kMaxFileSize) + " bytes", path);
        }
    }
    // An empty file gives an empty string, which callers can tell from the absent value of a
    // missing file.
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<void> PrivateFile::ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return fileError(kFileUnreadable, "cannot create the folder", folder, ec.value());
    }
    if (!fs::is_directory(folder, ec)) return unusable("not a folder", folder);
    struct stat st {};
    // Applies to a folder that already existed too: 0755 & 077 = 055 is not zero, so 0700 is set.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return {};
}

Result<void> PrivateFile::writeAtomically(const fs::path& path, std::string_view bytes) {
    // The temporary name lies in the same folder because rename cannot cross file systems.
    // mkostemp overwrites the six X in place, so pattern then holds the real name for unlink and
    // rename.
    std::string pattern = path.string() + kTemporarySuffix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) return fileError(kFileUnreadable, "cannot create a temporary file for", path, errno);
    // Flushing before the rename keeps a crash from leaving the final name on content that never
    // reached the disk.
    const bool written = oslog::writeFully(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may change errno.
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(pattern.c_str());
        return fileError(kFileUnreadable, "cannot write", path, writeErr);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return fileError(kFileUnreadable, "cannot replace", path, err);
    }
    return {};
}

std::size_t PrivateFile::removeStaleTemporaryFiles(const fs::path& path) {
    // For credentials.plist the prefix has 17 + 5 = 22 characters, so a match such as
    // credentials.plist.tmp-a1B2c3 has 28.
    const std::string prefix = path.filename().string() + kTemporarySuffix;
    std::size_t removed = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop does not start and the answer is 0.
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // mkostemp fills in exactly six letters and digits; a domain's own file, which ends in
        // ".plist", never looks like that.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool PrivateFile::isUnusable(const Error& error) {
    return error.domain == kPrivateFileErrorDomain && error.code == kFileUnusable;
}

Result<std::optional<std::string>> PrivateFile::read(const fs::path& path) { return readFile(path, false); }

Result<std::optional<std::string>> PrivateFile::readOwnerOnly(const fs::path& path) { return readFile(path, true); }

std::optional<fs::path> PrivateFile::moveAside(const fs::path& path) {
    const std::string base = path.string() + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        const fs::path target = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        // rename would silently replace an earlier damaged copy, so taken names are skipped: the
        // bare name is tried first, then -1 up to -999. A rename that fails ends the search at
        // once.
        if (fs::exists(target, ec)) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform::defaults
