/*
 * Creates shared, immutable identities, either with a newly generated identifier or with one given
 * by the caller, so that the same given identifier compares equal.
 */
#include "platform/peer/PeerIdentity.h"

#include "platform/foundation/Text.h"

namespace platform::peer {

std::shared_ptr<const PeerIdentity> PeerIdentity::make(std::string displayName) {
    return std::make_shared<const PeerIdentity>(std::move(displayName), foundation::text::uuidString());
}

std::shared_ptr<const PeerIdentity> PeerIdentity::remote(std::string displayName, std::string identifier) {
    return std::make_shared<const PeerIdentity>(std::move(displayName), std::move(identifier));
}

}  // namespace platform::peer
