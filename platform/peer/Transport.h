#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Result.h"
#include "platform/peer/Frame.h"
#include "platform/peer/LinkKey.h"

namespace platform::peer {

// Discovery information: texts published by an advertiser and handed to browsers with each peer
// found.  A display hint only: anyone may publish anything.
using DiscoveryInfo = std::map<std::string, std::string, std::less<>>;

// One advertiser's announcement.
struct PeerRecord {
    std::string recordId;  // unique per start of an advertiser
    std::string serviceType;
    std::string peerIdentifier;
    std::string displayName;
    DiscoveryInfo info;
    std::uint16_t port = 0;
};

// What happens on a channel, told on the transport's delivery queue in the order it happened.
// A channel that its own side closes tells nothing more.
class ChannelEvents {
public:
    virtual ~ChannelEvents() = default;
    // An outgoing channel passed the handshake.
    virtual void channelOpened() {}
    virtual void channelFrame(Frame frame) = 0;
    // The other side closed, the handshake failed, or the stream broke.
    virtual void channelClosed() = 0;
};

// An authenticated, ordered, reliable channel to one peer.  Thread-safe.
class Channel {
public:
    virtual ~Channel() = default;
    // Events from now on go to `events` (held weakly).
    void setEvents(std::weak_ptr<ChannelEvents> events);
    // Queues one frame; an error when the channel is closed.
    virtual foundation::Result<void> send(FrameKind kind, std::string_view payload) = 0;
    // Queues bytes as they are, framed or not (tests write broken frames with it).
    virtual foundation::Result<void> sendRaw(std::string bytes) = 0;
    // Closes once what was queued has been written.  Idempotent.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Where the other end is, for log lines ("127.0.0.1:50123").
    virtual std::string address() const = 0;

protected:
    explicit Channel(std::shared_ptr<dispatch::Queue> queue)
        : queue_(std::move(queue)), slot_(std::make_shared<Slot>()) {}
    // Hand an event to the delivery queue; it reaches whoever the events are when it runs.
    void deliverOpened();
    void deliverFrame(Frame frame);
    void deliverClosed();

    // Where the events go: the delivery queue, as async tasks.  A transport whose own thread
    // learns of them may hand them over its own way, in the same order.
    virtual void enqueue(dispatch::Task task) { queue_->async(std::move(task)); }

private:
    void deliver(std::function<void(ChannelEvents&)> call);
    struct Slot {
        std::mutex m;
        std::weak_ptr<ChannelEvents> events;
    };
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Slot> slot_;  // outlives the channel while events are on their way
};

// An advertiser's open door: published while it lives.
class Listener {
public:
    virtual ~Listener() = default;
};

// The link layer's back end.  Every event it reports arrives on its delivery queue, a serial
// queue of the dispatch layer.
class Transport : public std::enable_shared_from_this<Transport> {
public:
    virtual ~Transport() = default;

    // TCP on 127.0.0.1 with TLS 1.3 keyed by the passphrase; discovery through the rendezvous
    // folder.  What the program uses.
    static std::shared_ptr<Transport> tls(PassphraseSource passphrase = storedPeerLinkPassphrase);
    // Within this process, through the delivery queue only (tests on the virtual clock); a
    // connection between different keys fails as a handshake would.
    static std::shared_ptr<Transport> memory(PassphraseSource passphrase);

    // The transport that browsers, advertisers and sessions made without one use: a TLS
    // transport made on first use.  Tests may install another (nullptr: back to the default).
    static std::shared_ptr<Transport> shared();
    static void setShared(std::shared_ptr<Transport> transport);

    const std::shared_ptr<dispatch::Queue>& deliveryQueue() const { return queue_; }

    // Whether a passphrase is set now.
    bool hasPassphrase() const;
    // The key for `serviceType` from the current passphrase; kPeerErrorNoPassphrase when none.
    foundation::Result<LinkKeyPtr> linkKey(const std::string& serviceType) const;

    // Publishes `record` (its port is filled in) and hands each incoming channel that passed the
    // handshake with `key` to `accepted`, on the delivery queue.  Unpublished when the listener
    // is dropped.
    virtual foundation::Result<std::shared_ptr<Listener>> listen(
        PeerRecord record, LinkKeyPtr key, std::function<void(std::shared_ptr<Channel>)> accepted) = 0;
    // The records published for `serviceType` by live advertisers (on the delivery queue).
    virtual std::vector<PeerRecord> scan(const std::string& serviceType) = 0;
    // Opens a channel to `record`'s advertiser; `events` hears channelOpened once the handshake
    // with `key` passed, or channelClosed.
    virtual std::shared_ptr<Channel> connect(const PeerRecord& record, LinkKeyPtr key,
                                             std::weak_ptr<ChannelEvents> events) = 0;

protected:
    Transport(PassphraseSource passphrase, std::string label);

private:
    PassphraseSource passphrase_;
    std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace platform::peer
