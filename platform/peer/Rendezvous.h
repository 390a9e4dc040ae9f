#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

// The per-user folder where advertisers on this machine leave their records: $VETRIX_PEER_RENDEZVOUS,
// else $XDG_RUNTIME_DIR/vetrix-peers, else "vetrix-peers-<uid>" in the temporary folder.  Made with
// mode 0700 when missing; refused when it is a symbolic link, not a folder, or another user's.
// Each record is a file "<record id>.peer" of mode 0600, written atomically.
class Rendezvous {
public:
    static foundation::Result<std::filesystem::path> folder();

    // Writes `record`; answers the file's path.
    static foundation::Result<std::filesystem::path> publish(const PeerRecord& record);
    // The well-formed records of `serviceType` (files of this user, private to it).  A record
    // whose port refuses a connection is removed and left out.
    static std::vector<PeerRecord> read(const std::string& serviceType);

    // The record in `bytes`, or nothing when it is not one (also used by the fuzz target).
    static std::optional<PeerRecord> parse(std::string_view bytes);
    static std::string encode(const PeerRecord& record);
};

}  // namespace platform::peer
