#include "platform/defaults/PrivateFile.h"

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

Error fileError(const std::string& what, const fs::path& path, int err) {
    return Error::withDescription(foundation::kFoundationErrorDomain, foundation::kErrorFile,
                                  what + " " + path.string() + ": " + std::strerror(err));
}

Result<std::optional<std::string>> readFile(const fs::path& path, bool ownerOnly) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fileError("cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fileError("cannot inspect", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fileError("not a regular file:", path, EINVAL);
    }
    if (ownerOnly && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        return fileError("refused (not private to its owner)", path, EPERM);
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fileError("cannot read", path, err);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

bool PrivateFile::ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return false;
    }
    if (!fs::is_directory(folder, ec)) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return true;
}

Result<bool> PrivateFile::writeAtomically(const fs::path& path, std::string_view bytes) {
    std::string pattern = path.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) return fileError("cannot create a temporary file for", path, errno);
    const bool written = oslog::writeFully(fd, bytes) && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(pattern.c_str());
        return fileError("cannot write", path, writeErr);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return fileError("cannot replace", path, err);
    }
    return true;
}

Result<std::optional<std::string>> PrivateFile::read(const fs::path& path) { return readFile(path, false); }

Result<std::optional<std::string>> PrivateFile::readOwnerOnly(const fs::path& path) { return readFile(path, true); }

std::optional<fs::path> PrivateFile::moveAside(const fs::path& path) {
    const std::string base = path.string() + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        const fs::path target = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        if (fs::exists(target, ec)) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform::defaults
