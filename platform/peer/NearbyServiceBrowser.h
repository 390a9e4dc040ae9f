#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/Result.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

class NearbyServiceBrowser;
class PeerSession;

// Hears a browser's events, on the transport's delivery queue.
class NearbyServiceBrowserDelegate {
public:
    virtual ~NearbyServiceBrowserDelegate() = default;
    virtual void foundPeer(NearbyServiceBrowser& browser, const PeerIdentityPtr& peer, const DiscoveryInfo& info) = 0;
    virtual void lostPeer(NearbyServiceBrowser& browser, const PeerIdentityPtr& peer) = 0;
};

// Looks for advertisers of one service type: at the start and then every second of the platform
// clock it reads what is published, and tells each peer that appeared (with its discovery
// information) and each that went.  Its own identity's announcements are passed over.  Without a
// link passphrase it finds nothing (one log line).  Thread-safe.
class NearbyServiceBrowser : public std::enable_shared_from_this<NearbyServiceBrowser> {
public:
    // An error (kPeerErrorInvalidServiceType) for a service type that is not 1 to 15 lower-case
    // letters, digits and hyphens.
    static foundation::Result<std::shared_ptr<NearbyServiceBrowser>> make(PeerIdentityPtr me, std::string serviceType,
                                                                          std::shared_ptr<Transport> transport = nullptr);
    ~NearbyServiceBrowser();

    void setDelegate(std::weak_ptr<NearbyServiceBrowserDelegate> delegate);
    void startBrowsingForPeers();
    // Stops looking; the peers found are forgotten without being told lost.
    void stopBrowsingForPeers();
    // Invites a found `peer` into `session`; the session tells the outcome (state 1, then 2 or
    // 0; 0 also when nothing answers within `timeoutSeconds` of the platform clock).  A peer that
    // is not found is not invited (logged).  The invitation leaves from the delivery queue, after
    // the key derivation that starting to browse queued there.
    void invitePeer(const PeerIdentityPtr& peer, const std::shared_ptr<PeerSession>& session,
                    std::optional<std::string> context, double timeoutSeconds);

    const PeerIdentityPtr& myPeerID() const { return me_; }
    const std::string& serviceType() const { return serviceType_; }

private:
    NearbyServiceBrowser(PeerIdentityPtr me, std::string serviceType, std::shared_ptr<Transport> transport);
    void begin(std::uint64_t generation);
    void scan(std::uint64_t generation);

    struct Found {
        PeerRecord record;
        PeerIdentityPtr peer;
    };

    PeerIdentityPtr me_;
    std::string serviceType_;
    std::shared_ptr<Transport> transport_;
    mutable std::mutex m_;
    std::weak_ptr<NearbyServiceBrowserDelegate> delegate_;
    bool browsing_ = false;
    std::uint64_t generation_ = 0;
    LinkKeyPtr key_;
    std::shared_ptr<dispatch::Timer> timer_;
    std::map<std::string, Found> found_;  // by record id
};

}  // namespace platform::peer
