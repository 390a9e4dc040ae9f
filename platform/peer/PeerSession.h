#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

class PeerSession;

// A peer's state in a session.
enum class SessionState : std::int64_t { NotConnected = 0, Connecting = 1, Connected = 2 };

enum class SendMode : std::int64_t { Reliable = 0, Unreliable = 1 };

// Hears a session's events, on the transport's delivery queue.
class PeerSessionDelegate {
public:
    virtual ~PeerSessionDelegate() = default;
    virtual void peerDidChangeState(PeerSession& session, const PeerIdentityPtr& peer, SessionState state) = 0;
    virtual void didReceiveData(PeerSession& session, const foundation::Data& data, const PeerIdentityPtr& peer) = 0;
};

// The peers linked with this device and the data they exchange.  A peer joins through an
// invitation (NearbyServiceBrowser::invitePeer, or an accepted one from the advertiser); each
// peer's state goes 1 (connecting), then 2 (connected) or 0 (not connected), and is told to the
// delegate; data from a connected peer is told in the order sent.  Thread-safe.
class PeerSession : public std::enable_shared_from_this<PeerSession> {
public:
    // A session for `me` on `transport` (the shared one when not given).
    static std::shared_ptr<PeerSession> make(PeerIdentityPtr me, std::shared_ptr<Transport> transport = nullptr);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    const PeerIdentityPtr& myPeerID() const { return me_; }
    void setDelegate(std::weak_ptr<PeerSessionDelegate> delegate);

    // The peers in state 2.
    std::vector<PeerIdentityPtr> connectedPeers() const;
    // Sends `data` to each of `peers`, in order after what was sent before.  An error, and
    // nothing sent to anyone, when one of them is not connected or the data exceeds the frame
    // limit.  Both modes are delivered reliably.
    foundation::Result<void> sendData(const foundation::Data& data, const std::vector<PeerIdentityPtr>& peers,
                                      SendMode mode);
    // Leaves the session: every link is closed and each peer sees state 0.  This side's delegate
    // hears nothing of it.
    void disconnect();

    // --- link layer internal ---
    const std::shared_ptr<Transport>& transport() const { return transport_; }
    // An invitation sent to `peer` (state 1 at once; 0 when it is declined, fails or is not
    // accepted within `timeoutSeconds` of the platform clock).
    void beginInvitation(const PeerIdentityPtr& peer, const PeerRecord& record, LinkKeyPtr key,
                         std::optional<std::string> context, double timeoutSeconds);
    // An invitation from `peer` on `channel` accepted into this session.
    void adoptInvitation(const PeerIdentityPtr& peer, std::shared_ptr<Channel> channel);

private:
    PeerSession(PeerIdentityPtr me, std::shared_ptr<Transport> transport);
    class LinkEvents;
    struct Link {
        PeerIdentityPtr peer;
        std::shared_ptr<Channel> channel;
        std::shared_ptr<LinkEvents> events;
        std::shared_ptr<dispatch::Timer> timeout;
        SessionState state = SessionState::Connecting;
        bool inviter = false;
        std::optional<std::string> context;
        std::uint64_t serial = 0;
    };

    void opened(std::uint64_t serial);
    void received(std::uint64_t serial, Frame frame);
    void closed(std::uint64_t serial);
    void timedOut(std::uint64_t serial);
    // Drops the link `serial` (closing its channel) and tells state 0; under m_.
    void dropLocked(std::uint64_t serial);
    void tell(const PeerIdentityPtr& peer, SessionState state);
    // Runs `call` with the delegate (when there is one) on the delivery queue, after what was
    // told before.
    void toDelegate(std::function<void(PeerSession&, PeerSessionDelegate&)> call);
    Link* findLocked(std::uint64_t serial);

    PeerIdentityPtr me_;
    std::shared_ptr<Transport> transport_;
    mutable std::mutex m_;
    std::weak_ptr<PeerSessionDelegate> delegate_;
    std::map<std::uint64_t, Link> links_;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace platform::peer
