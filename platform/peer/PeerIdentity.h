#pragma once

#include <memory>
#include <string>

namespace platform::peer {

// A peer's identity in the link layer: a display name and an opaque identifier.  Two identities
// are equal when their identifiers are; the display name is only shown.  A remote peer's identity
// is made by the link layer from what the peer announced and proves nothing by itself: only a
// connection that passed the handshake is from someone who knows the link passphrase.
class PeerIdentity {
public:
    // A new identity for this device, with a fresh identifier.
    static std::shared_ptr<const PeerIdentity> make(std::string displayName);
    // The identity a peer announced (link layer internal).
    static std::shared_ptr<const PeerIdentity> remote(std::string displayName, std::string identifier);

    const std::string& displayName() const { return displayName_; }
    const std::string& identifier() const { return identifier_; }

    friend bool operator==(const PeerIdentity& a, const PeerIdentity& b) { return a.identifier_ == b.identifier_; }

    PeerIdentity(std::string displayName, std::string identifier)
        : displayName_(std::move(displayName)), identifier_(std::move(identifier)) {}

private:
    std::string displayName_;
    std::string identifier_;
};

using PeerIdentityPtr = std::shared_ptr<const PeerIdentity>;

// Equality of two possibly absent identities: both absent, or both present and equal.
inline bool samePeer(const PeerIdentityPtr& a, const PeerIdentityPtr& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

}  // namespace platform::peer
