/*
 * Turns a file URL into the bytes and download name of one regular file below a given root, or
 * into a status and a reason. Both paths are resolved first and compared component by component.
 * The file is then opened once, and the type check, the size check and the read go through that
 * one descriptor, so they concern the same file.
 */
#include "platform/webui/SharedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/foundation/FileUrl.h"

namespace platform::webui {

namespace {

SharedFile refused(int status, std::string reason) {
    SharedFile out;
    out.status = status;
    out.reason = std::move(reason);
    return out;
}

// Compares whole components: with root /data, /data/a passes, /database/a does not, and neither
// does /data itself, because nothing is left after the root.
bool isUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end();
}

// Works byte by byte, so "my file.txt" becomes "my_file.txt", and ".env" becomes "shared.env". No
// quote or line break is left to upset the header that carries the name.
std::string downloadName(const std::filesystem::path& path) {
    std::string name;
    for (char c : path.filename().string())
        name += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                 c == '_')
                    ? c
                    : '_';
    if (name.empty() || name.front() == '.') name = "shared" + name;
    return name;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

SharedFile readSharedFile(std::string_view fileUrl, const std::filesystem::path& root, std::size_t limit) {
    const auto named = foundation::pathOfFileUrl(fileUrl);
    if (!named) return refused(404, "the item is not a file");
    std::error_code error;
    const auto realRoot = std::filesystem::canonical(root, error);
    if (error) return refused(403, "the data root is not there");
    const auto real = std::filesystem::canonical(*named, error);
    if (error) return refused(404, "the file is not there");
    if (!isUnder(real, realRoot)) return refused(403, "the file is outside the data root");

    Descriptor file;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; fstat then refuses it as
    // not regular.
    file.fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return refused(errno == ENOENT ? 404 : 403, "the file cannot be opened");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return refused(403, "not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return refused(413, "the file is too large to download");

    SharedFile out;
    out.name = downloadName(real);
    out.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    while (have < out.bytes.size()) {
        const ssize_t n = ::read(file.fd, out.bytes.data() + have, out.bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank meanwhile: what was there
        have += static_cast<std::size_t>(n);
    }
    out.bytes.resize(have);
    return out;
}

}  // namespace platform::webui
