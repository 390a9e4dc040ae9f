/*
 * Lets processes of one user find each other's loopback ports through small files in a common
 * folder. A publisher encodes its record as a binary property list and writes it under the
 * record's id; a reader lists the folder, parses each candidate and probes its port before
 * returning it. Both sides resolve and check the folder anew on every call, so no state is kept
 * between calls. A port must already be listening when its record is published, because a reader
 * deletes a record whose port refuses.
 */
#include "platform/peer/Rendezvous.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"
#include "platform/peer/PeerErrors.h"

namespace platform::peer {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxRecordBytes = 64 * 1024;
constexpr const char* kSuffix = ".peer";

foundation::Result<void> checkFolder(const fs::path& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it, and the symbolic link test below could
    // not match.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return peerError(kPeerErrorUnavailable, "The rendezvous folder cannot be read");
        // EEXIST is accepted because another process may make the folder after the first lstat.
        // The second lstat then puts whatever is there through the same checks.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return peerError(kPeerErrorUnavailable, "The rendezvous folder cannot be made");
        }
        if (::lstat(path.c_str(), &st) != 0) return peerError(kPeerErrorUnavailable, "The rendezvous folder cannot be read");
    }
    if (S_ISLNK(st.st_mode)) return peerError(kPeerErrorUnavailable, "The rendezvous folder is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return peerError(kPeerErrorUnavailable, "The rendezvous folder is not a folder");
    if (st.st_uid != ::getuid()) return peerError(kPeerErrorUnavailable, "The rendezvous folder belongs to another user");
    return foundation::success();
}

// Whether 127.0.0.1:`port` does not refuse connections.  A listener too busy to answer at once
// (a full backlog) counts as answering: only a refusal removes a record.
bool portAnswers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: keep the record
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int err = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    // A non-blocking connect settles later: the socket turns writable and SO_ERROR holds the
    // outcome. With err reset to 0, a poll that runs out after 250 ms counts as answering.
    if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        err = 0;
        if (::poll(&p, 1, 250) == 1) {
            socklen_t length = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length);
        }
    }
    ::close(fd);
    return err != ECONNREFUSED;
}

}  // namespace

foundation::Result<fs::path> Rendezvous::folder() {
    fs::path path;
    // A variable set to an empty string counts as unset, here and below.
    if (const char* moved = std::getenv("VETRIX_PEER_RENDEZVOUS"); moved && *moved) {
        path = moved;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        path = fs::path(runtime) / "vetrix-peers";
    } else {
        std::error_code ec;
        auto tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        // The uid keeps users apart in a shared temporary folder: uid 1000 gets
        // "vetrix-peers-1000".
        path = tmp / ("vetrix-peers-" + std::to_string(::getuid()));
    }
    TRY(checkFolder(path));
    return path;
}

std::string Rendezvous::encode(const PeerRecord& record) {
    foundation::Dictionary info;
    for (const auto& [k, v] : record.info) info[k] = foundation::Value(v);
    foundation::Dictionary d;
    d["record"] = foundation::Value(record.recordId);
    d["service"] = foundation::Value(record.serviceType);
    d["peer"] = foundation::Value(record.peerIdentifier);
    d["name"] = foundation::Value(record.displayName);
    d["port"] = foundation::Value(static_cast<std::int64_t>(record.port));
    d["info"] = foundation::Value(std::move(info));
    auto bytes = foundation::writePropertyList(foundation::Value(std::move(d)), foundation::PropertyListFormat::Binary);
    return bytes.ok() ? bytes.value() : std::string();
}

std::optional<PeerRecord> Rendezvous::parse(std::string_view bytes) {
    if (bytes.size() > kMaxRecordBytes) return std::nullopt;
    auto parsed = foundation::readPropertyList(bytes);
    if (!parsed.ok()) return std::nullopt;
    const auto& v = parsed.value();
    const auto* record = v["record"].text();
    const auto* service = v["service"].text();
    const auto* peer = v["peer"].text();
    const auto* name = v["name"].text();
    const auto port = v["port"].integer();
    const auto* info = v["info"].dictionary();
    if (!record || !service || !peer || !name || !port || !info) return std::nullopt;
    // The range is checked before the cast to 16 bits, where 65537 would turn into port 1. An
    // empty service or name is allowed.
    if (record->empty() || peer->empty() || *port < 1 || *port > 65535) return std::nullopt;
    PeerRecord out{*record, *service, *peer, *name, {}, static_cast<std::uint16_t>(*port)};
    for (const auto& [k, value] : *info) {
        const auto* text = value.text();
        // One info value that is not text rejects the whole record.
        if (!text) return std::nullopt;
        out.info.emplace(k, *text);
    }
    return out;
}

foundation::Result<fs::path> Rendezvous::publish(const PeerRecord& record) {
    const auto dir = TRY(folder());
    const auto path = dir / (record.recordId + kSuffix);
    TRY(defaults::PrivateFile::writeAtomically(path, encode(record)));
    return path;
}

std::vector<PeerRecord> Rendezvous::read(const std::string& serviceType) {
    std::vector<PeerRecord> out;
    auto dir = folder();
    if (!dir.ok()) return out;
    std::error_code ec;
    // If the folder cannot be opened, ec takes the error and the loop runs zero times.
    for (const auto& entry : fs::directory_iterator(dir.value(), ec)) {
        const auto& path = entry.path();
        if (path.extension() != kSuffix) continue;
        auto bytes = defaults::PrivateFile::readOwnerOnly(path);
        if (!bytes.ok() || !bytes.value()) continue;
        auto record = parse(*bytes.value());
        // The file name must match the id inside: "a.peer" holding record "b" is skipped. This
        // comes before the probe, so records of other services are neither connected to nor
        // removed.
        if (!record || record->serviceType != serviceType || path.stem() != record->recordId) continue;
        if (!portAnswers(record->port)) {
            // The outcome is ignored, since another reader may have removed the same file first.
            fs::remove(path, ec);
            continue;
        }
        out.push_back(std::move(*record));
    }
    return out;
}

}  // namespace platform::peer
