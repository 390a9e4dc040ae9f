#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

class NearbyServiceAdvertiser;
class PeerSession;

// The answer to an invitation: accept into a session, or decline (false, or no session).  Only
// the first call counts; it may come from any thread, at any time.
using InvitationHandler = std::function<void(bool accept, std::shared_ptr<PeerSession> session)>;

// Hears an advertiser's events, on the transport's delivery queue.
class NearbyServiceAdvertiserDelegate {
public:
    virtual ~NearbyServiceAdvertiserDelegate() = default;
    // A peer that knows the link passphrase invites this device.  `context` as the inviter gave it.
    virtual void didReceiveInvitationFromPeer(NearbyServiceAdvertiser& advertiser, const PeerIdentityPtr& peer,
                                              const std::optional<std::string>& context,
                                              InvitationHandler handler) = 0;
    virtual void didNotStartAdvertisingPeer(NearbyServiceAdvertiser& advertiser, const foundation::Error& error) = 0;
};

// Publishes this device's identity and discovery information under a service type and hands the
// invitations that arrive to its delegate.  Without a link passphrase it does not start
// ("No peer link passphrase is set", also logged).  Thread-safe.
class NearbyServiceAdvertiser : public std::enable_shared_from_this<NearbyServiceAdvertiser> {
public:
    static foundation::Result<std::shared_ptr<NearbyServiceAdvertiser>> make(
        PeerIdentityPtr me, DiscoveryInfo info, std::string serviceType, std::shared_ptr<Transport> transport = nullptr);
    ~NearbyServiceAdvertiser();

    void setDelegate(std::weak_ptr<NearbyServiceAdvertiserDelegate> delegate);
    void startAdvertisingPeer();
    // Unpublishes at once; invitations already received can still be answered.
    void stopAdvertisingPeer();

    const PeerIdentityPtr& myPeerID() const { return me_; }
    const DiscoveryInfo& discoveryInfo() const { return info_; }
    const std::string& serviceType() const { return serviceType_; }

private:
    NearbyServiceAdvertiser(PeerIdentityPtr me, DiscoveryInfo info, std::string serviceType,
                            std::shared_ptr<Transport> transport);
    class Pending;
    void begin(std::uint64_t generation);
    void accepted(std::shared_ptr<Channel> channel);
    void introduced(const std::shared_ptr<Pending>& pending, Frame frame);
    void forget(const std::shared_ptr<Pending>& pending);

    PeerIdentityPtr me_;
    DiscoveryInfo info_;
    std::string serviceType_;
    std::shared_ptr<Transport> transport_;
    mutable std::mutex m_;
    std::weak_ptr<NearbyServiceAdvertiserDelegate> delegate_;
    bool advertising_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Listener> listener_;
    std::set<std::shared_ptr<Pending>> pending_;
};

}  // namespace platform::peer
