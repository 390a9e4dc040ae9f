/*
 * Publishes an identity through a transport and turns the channels that arrive into invitations
 * for a delegate. Starting queues begin(), which derives the link key and then listens; an
 * accepted channel waits in pending_ for its first frame, from which introduced() makes a peer and
 * an answer handler. m_ guards the delegate, the advertising state, the listener and pending_, and
 * is released before the delegate is called. A start or stop raises generation_, so a begin() left
 * from an earlier start can tell that it is outdated.
 */
#include "platform/peer/NearbyServiceAdvertiser.h"

#include <atomic>

#include "platform/foundation/Text.h"
#include "platform/peer/PeerErrors.h"
#include "platform/peer/PeerSession.h"

namespace platform::peer {

// A channel that passed the handshake and has not introduced itself yet.
class NearbyServiceAdvertiser::Pending : public ChannelEvents, public std::enable_shared_from_this<Pending> {
public:
    Pending(std::weak_ptr<NearbyServiceAdvertiser> advertiser, std::shared_ptr<Channel> channel)
        : advertiser_(std::move(advertiser)), channel_(std::move(channel)) {}
    void channelFrame(Frame frame) override {
        if (auto a = advertiser_.lock()) {
            // shared_from_this() keeps this object alive while introduced() erases the reference
            // held by pending_.
            a->introduced(shared_from_this(), std::move(frame));
        } else {
            channel_->close();
        }
    }
    void channelClosed() override {
        if (auto a = advertiser_.lock()) a->forget(shared_from_this());
    }
    const std::shared_ptr<Channel>& channel() const { return channel_; }

private:
    // Weak, because the advertiser's pending_ owns this object and a strong reference back would
    // form a cycle.
    std::weak_ptr<NearbyServiceAdvertiser> advertiser_;
    std::shared_ptr<Channel> channel_;
};

foundation::Result<std::shared_ptr<NearbyServiceAdvertiser>> NearbyServiceAdvertiser::make(
    PeerIdentityPtr me, DiscoveryInfo info, std::string serviceType, std::shared_ptr<Transport> transport) {
    if (!isValidServiceType(serviceType)) {
        return peerError(kPeerErrorInvalidServiceType,
                         "Invalid service type: 1 to 15 lower-case letters, digits and hyphens");
    }
    if (!transport) transport = Transport::shared();
    return std::shared_ptr<NearbyServiceAdvertiser>(
        new NearbyServiceAdvertiser(std::move(me), std::move(info), std::move(serviceType), std::move(transport)));
}

NearbyServiceAdvertiser::NearbyServiceAdvertiser(PeerIdentityPtr me, DiscoveryInfo info, std::string serviceType,
                                                 std::shared_ptr<Transport> transport)
    : me_(std::move(me)), info_(std::move(info)), serviceType_(std::move(serviceType)), transport_(std::move(transport)) {}

NearbyServiceAdvertiser::~NearbyServiceAdvertiser() {
    // Weak references to the advertiser already fail here, so a channelClosed() raised by close()
    // cannot erase from pending_ during the loop.
    for (const auto& p : pending_) p->channel()->close();
}

void NearbyServiceAdvertiser::setDelegate(std::weak_ptr<NearbyServiceAdvertiserDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

void NearbyServiceAdvertiser::startAdvertisingPeer() {
    std::uint64_t generation;
    {
        std::lock_guard lock(m_);
        if (advertising_) return;
        advertising_ = true;
        // For example, start gives 1, stop 2 and a new start 3; begin(1), if it runs only now,
        // sees 3 and gives up.
        generation = ++generation_;
    }
    transport_->deliveryQueue()->async([weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->begin(generation);
    });
}

void NearbyServiceAdvertiser::stopAdvertisingPeer() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(m_);
        advertising_ = false;
        ++generation_;
        // Taken out under the lock but released after it, so the listener's teardown does not run
        // with m_ held.
        listener.swap(listener_);
    }
    listener.reset();  // unpublishes
}

void NearbyServiceAdvertiser::begin(std::uint64_t generation) {
    // Reports a failure only while this start is still the current one. Clearing advertising_ lets
    // a later start try again.
    auto fail = [&](const foundation::Error& error) {
        std::shared_ptr<NearbyServiceAdvertiserDelegate> delegate;
        {
            std::lock_guard lock(m_);
            if (generation != generation_) return;
            advertising_ = false;
            delegate = delegate_.lock();
        }
        if (delegate) delegate->didNotStartAdvertisingPeer(*this, error);
    };
    auto key = transport_->linkKey(serviceType_);
    if (!key.ok()) {
        logLine("Peer link: not advertising: " + key.error().localizedDescription());
        fail(key.error());
        return;
    }
    {
        // The key was derived without the lock, so a stop may have come meanwhile; checking here
        // avoids publishing a record just to withdraw it.
        std::lock_guard lock(m_);
        if (generation != generation_) return;
    }
    // Each start uses a new record id. NearbyServiceBrowser::scan() matches by that id, so it
    // treats a restarted advertiser as a new find.
    PeerRecord record{foundation::text::uuidString(), serviceType_, me_->identifier(), me_->displayName(), info_, 0};
    auto listener = transport_->listen(std::move(record), key.value(), [weak = weak_from_this()](std::shared_ptr<Channel> c) {
        if (auto self = weak.lock()) {
            self->accepted(std::move(c));
        } else {
            c->close();
        }
    });
    if (!listener.ok()) {
        logLine("Peer link: not advertising: " + listener.error().localizedDescription());
        fail(listener.error());
        return;
    }
    std::shared_ptr<Listener> late;
    {
        // A stop during listen() found listener_ empty and could not release this listener, hence
        // the second check.
        std::lock_guard lock(m_);
        if (generation == generation_) {
            listener_ = listener.value();
        } else {
            late = listener.value();  // stopped meanwhile: unpublish outside the lock
        }
    }
}

void NearbyServiceAdvertiser::accepted(std::shared_ptr<Channel> channel) {
    auto pending = std::make_shared<Pending>(weak_from_this(), channel);
    channel->setEvents(pending);
    std::lock_guard lock(m_);
    pending_.insert(pending);
}

void NearbyServiceAdvertiser::forget(const std::shared_ptr<Pending>& pending) {
    // Erasing an absent entry does nothing, so a close that follows introduced() is harmless here.
    std::lock_guard lock(m_);
    pending_.erase(pending);
}

void NearbyServiceAdvertiser::introduced(const std::shared_ptr<Pending>& pending, Frame frame) {
    forget(pending);
    auto channel = pending->channel();
    std::optional<Introduction> intro;
    // A first frame of another kind leaves intro empty and ends the same way as an unreadable
    // introduction.
    if (frame.kind == FrameKind::Invite) intro = parseIntroduction(frame.payload);
    if (!intro) {
        logLine("Peer link: closed the connection with " + channel->address() + ": its invitation is malformed");
        channel->close();
        return;
    }
    auto peer = PeerIdentity::remote(intro->displayName, intro->identifier);
    // Until the answer, nothing but a close is expected; anything else ends the invitation.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    InvitationHandler handler = [channel, peer, answered](bool accept, std::shared_ptr<PeerSession> session) {
        // exchange() returns the old value, so of two simultaneous answers just one sees false and
        // goes on.
        if (answered->exchange(true)) return;
        if (accept && session) {
            session->adoptInvitation(peer, channel);
        } else {
            (void)channel->send(FrameKind::Decline, {});
            channel->close();
        }
    };
    std::shared_ptr<NearbyServiceAdvertiserDelegate> delegate;
    {
        std::lock_guard lock(m_);
        delegate = delegate_.lock();
    }
    if (!delegate) {
        // Declining tells the inviter at once instead of leaving it to wait for its timeout.
        handler(false, nullptr);
        return;
    }
    delegate->didReceiveInvitationFromPeer(*this, peer, intro->context, std::move(handler));
}

}  // namespace platform::peer
