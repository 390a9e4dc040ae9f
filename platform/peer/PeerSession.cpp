/*
 * Carries each link with a peer from invitation to close. The inviter connects, sends Invite once
 * the channel opens, and answers Accept with Ready; the accepting side sends Accept and counts as
 * connected when Ready arrives. Channel events and timeouts carry a serial that is looked up in
 * links_ under m_, so one that comes after its link was dropped finds nothing. State changes and
 * data reach the delegate through toDelegate(), which queues them and calls without the lock.
 */
#include "platform/peer/PeerSession.h"

#include <chrono>

#include "platform/peer/PeerErrors.h"

namespace platform::peer {

// Passes channel events to the session with the link's serial. The session is held weakly because
// it owns this object through links_.
class PeerSession::LinkEvents : public ChannelEvents {
public:
    LinkEvents(std::weak_ptr<PeerSession> session, std::uint64_t serial) : session_(std::move(session)), serial_(serial) {}
    void channelOpened() override {
        if (auto s = session_.lock()) s->opened(serial_);
    }
    void channelFrame(Frame frame) override {
        if (auto s = session_.lock()) s->received(serial_, std::move(frame));
    }
    void channelClosed() override {
        if (auto s = session_.lock()) s->closed(serial_);
    }

private:
    std::weak_ptr<PeerSession> session_;
    std::uint64_t serial_;
};

std::shared_ptr<PeerSession> PeerSession::make(PeerIdentityPtr me, std::shared_ptr<Transport> transport) {
    if (!transport) transport = Transport::shared();
    return std::shared_ptr<PeerSession>(new PeerSession(std::move(me), std::move(transport)));
}

PeerSession::PeerSession(PeerIdentityPtr me, std::shared_ptr<Transport> transport)
    : me_(std::move(me)), transport_(std::move(transport)) {}

PeerSession::~PeerSession() {
    for (auto& [serial, link] : links_) {
        // Links adopted from an advertiser have no timeout, hence the check.
        if (link.timeout) link.timeout->cancel();
        if (link.channel) link.channel->close();
    }
}

void PeerSession::setDelegate(std::weak_ptr<PeerSessionDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

std::vector<PeerIdentityPtr> PeerSession::connectedPeers() const {
    std::lock_guard lock(m_);
    std::vector<PeerIdentityPtr> out;
    for (const auto& [serial, link] : links_) {
        // sendData() also requires an open channel, so it may refuse a peer listed here whose
        // close has not been handled yet.
        if (link.state == SessionState::Connected) out.push_back(link.peer);
    }
    return out;
}

foundation::Result<void> PeerSession::sendData(const foundation::Data& data, const std::vector<PeerIdentityPtr>& peers,
                                               SendMode) {
    if (data.size() > kMaxFramePayload) {
        return peerError(kPeerErrorTooLarge, "The data exceeds the largest message of the peer link");
    }
    // Held through both loops, so no link can be dropped while the raw channel pointers are in
    // use.
    std::lock_guard lock(m_);
    std::vector<Channel*> channels;
    for (const auto& peer : peers) {
        Channel* found = nullptr;
        for (auto& [serial, link] : links_) {
            if (link.state == SessionState::Connected && samePeer(link.peer, peer) && link.channel->isOpen()) {
                found = link.channel.get();
                break;
            }
        }
        // Every peer is looked up before anything is sent: if the third of three is not connected,
        // the first two get nothing either.
        if (!found) return peerError(kPeerErrorNotConnected, "The peer is not connected");
        channels.push_back(found);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    for (auto* channel : channels) TRY(channel->send(FrameKind::Data, bytes));
    return foundation::success();
}

void PeerSession::disconnect() {
    std::map<std::uint64_t, Link> links;
    {
        std::lock_guard lock(m_);
        // Emptying links_ first means that the closes below find no link by serial, and so tell
        // the delegate nothing.
        links.swap(links_);
    }
    for (auto& [serial, link] : links) {
        if (link.timeout) link.timeout->cancel();
        link.channel->close();
    }
}

void PeerSession::beginInvitation(const PeerIdentityPtr& peer, const PeerRecord& record, LinkKeyPtr key,
                                  std::optional<std::string> context, double timeoutSeconds) {
    std::lock_guard lock(m_);
    for (const auto& [serial, link] : links_) {
        // One link per peer, in whatever state and whichever side began it; a second invitation is
        // dropped without a state change.
        if (samePeer(link.peer, peer)) return;  // already invited or linked
    }
    const auto serial = nextSerial_++;
    Link link;
    link.peer = peer;
    link.inviter = true;
    link.context = std::move(context);
    link.serial = serial;
    link.events = std::make_shared<LinkEvents>(weak_from_this(), serial);
    // Queued before connecting, so that the delegate hears of state 1 ahead of any outcome.
    tell(peer, SessionState::Connecting);
    // m_ stays held until the link is in links_, so an event from another thread waits and then
    // finds it.
    link.channel = transport_->connect(record, std::move(key), link.events);
    // Zero, negative and NaN timeouts all become 0, which lets the timer fire as soon as it can.
    const auto timeout = std::chrono::duration_cast<dispatch::Clock::Duration>(
        std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    link.timeout = dispatch::Timer::schedule(transport_->deliveryQueue(), timeout, false,
                                             [weak = weak_from_this(), serial] {
                                                 if (auto s = weak.lock()) s->timedOut(serial);
                                             });
    links_.emplace(serial, std::move(link));
}

void PeerSession::adoptInvitation(const PeerIdentityPtr& peer, std::shared_ptr<Channel> channel) {
    std::lock_guard lock(m_);
    if (!channel->isOpen()) return;  // the inviter gave up meanwhile
    const auto serial = nextSerial_++;
    Link link;
    link.peer = peer;
    link.serial = serial;
    link.channel = std::move(channel);
    link.events = std::make_shared<LinkEvents>(weak_from_this(), serial);
    // Replaces the advertiser's event receiver, so later frames and the close come to this
    // session.
    link.channel->setEvents(link.events);
    tell(peer, SessionState::Connecting);
    auto sent = link.channel->send(FrameKind::Accept, encodeIntroduction({me_->displayName(), me_->identifier(), {}}));
    // The link is not in links_ yet, so dropLocked() would not find it; the channel is closed and
    // state 0 told here instead.
    if (!sent.ok()) {
        link.channel->close();
        tell(peer, SessionState::NotConnected);
        return;
    }
    links_.emplace(serial, std::move(link));
}

// Call with m_ held. The pointer is good only until the link is erased, so do not use it after
// dropLocked().
PeerSession::Link* PeerSession::findLocked(std::uint64_t serial) {
    auto it = links_.find(serial);
    return it == links_.end() ? nullptr : &it->second;
}

void PeerSession::opened(std::uint64_t serial) {
    std::lock_guard lock(m_);
    auto* link = findLocked(serial);
    // The accepting side has nothing to send on opening; it already answered in adoptInvitation().
    if (!link || !link->inviter) return;
    auto sent = link->channel->send(FrameKind::Invite,
                                    encodeIntroduction({me_->displayName(), me_->identifier(), link->context}));
    if (!sent.ok()) dropLocked(serial);
}

// Accepts only the frames that fit the link's state and side; whatever matches no case below
// closes the link, for example Data before Ready or a second Accept.
void PeerSession::received(std::uint64_t serial, Frame frame) {
    std::lock_guard lock(m_);
    auto* link = findLocked(serial);
    if (!link) return;
    if (link->state == SessionState::Connected && frame.kind == FrameKind::Data) {
        // Shared, so that copying the queued call does not copy the payload.
        auto data = std::make_shared<foundation::Data>(frame.payload.begin(), frame.payload.end());
        toDelegate([data, peer = link->peer](PeerSession& self, PeerSessionDelegate& delegate) {
            delegate.didReceiveData(self, *data, peer);
        });
        return;
    }
    if (link->state == SessionState::Connecting && link->inviter && frame.kind == FrameKind::Accept &&
        parseIntroduction(frame.payload)) {
        if (link->timeout) link->timeout->cancel();
        // Ready must leave before the state becomes Connected: sendData() could otherwise put Data
        // ahead of it, and the other side, still connecting, would close the link.
        if (!link->channel->send(FrameKind::Ready, {}).ok()) {
            dropLocked(serial);
            return;
        }
        link->state = SessionState::Connected;
        tell(link->peer, SessionState::Connected);
        return;
    }
    // A decline ends like a failure: the delegate hears state 0 in both cases.
    if (link->state == SessionState::Connecting && link->inviter && frame.kind == FrameKind::Decline &&
        frame.payload.empty()) {
        dropLocked(serial);
        return;
    }
    if (link->state == SessionState::Connecting && !link->inviter && frame.kind == FrameKind::Ready &&
        frame.payload.empty()) {
        link->state = SessionState::Connected;
        tell(link->peer, SessionState::Connected);
        return;
    }
    logLine("Peer link: closed the connection with " + link->channel->address() + ": unexpected frame");
    dropLocked(serial);
}

void PeerSession::closed(std::uint64_t serial) {
    std::lock_guard lock(m_);
    // Does nothing if the link was already dropped on this side, so state 0 is not told twice.
    dropLocked(serial);
}

void PeerSession::timedOut(std::uint64_t serial) {
    std::lock_guard lock(m_);
    auto* link = findLocked(serial);
    // The timer may have fired just before Accept cancelled it; the state check keeps a connected
    // link from being dropped.
    if (link && link->state == SessionState::Connecting) dropLocked(serial);
}

void PeerSession::dropLocked(std::uint64_t serial) {
    auto it = links_.find(serial);
    if (it == links_.end()) return;
    Link link = std::move(it->second);
    // Erased before the channel closes, so the resulting channelClosed() finds no link.
    links_.erase(it);
    if (link.timeout) link.timeout->cancel();
    link.channel->close();
    tell(link.peer, SessionState::NotConnected);
}

void PeerSession::tell(const PeerIdentityPtr& peer, SessionState state) {
    toDelegate([peer, state](PeerSession& self, PeerSessionDelegate& delegate) {
        delegate.peerDidChangeState(self, peer, state);
    });
}

// Callers queue state changes and data while holding m_, so they enter the queue in the order in
// which the links changed.
void PeerSession::toDelegate(std::function<void(PeerSession&, PeerSessionDelegate&)> call) {
    transport_->deliveryQueue()->async([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<PeerSessionDelegate> delegate;
        {
            std::lock_guard lock(self->m_);
            // Looked up when the call runs, so a delegate replaced meanwhile hears nothing more.
            // The lock ends before the call, which may therefore use the session, for example
            // sendData().
            delegate = self->delegate_.lock();
        }
        if (delegate) call(*self, *delegate);
    });
}

}  // namespace platform::peer
