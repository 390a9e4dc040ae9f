// The in-memory transport: advertisers, browsers and sessions of one process linked through the
// delivery queue alone, so that tests on the virtual clock see every step.
#include <atomic>
#include <map>
#include <mutex>

#include "platform/peer/PeerErrors.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

namespace {

// The two ends of one connection share this; `open` falls for both when either closes.
struct Pipe {
    // Guards `open` and the readers of both ends, and is held while their events are delivered. It
    // is not recursive, so nothing run under it may call send(), close() or isOpen() on either
    // end.
    std::mutex m;
    bool open = true;
};

// One end of an in-process link. Sending feeds the bytes straight into the other end's reader_ and
// passes on each frame that becomes complete. The ends hold each other weakly, so they do not keep
// each other alive.
class MemoryChannel : public Channel {
public:
    MemoryChannel(std::shared_ptr<dispatch::Queue> queue, std::shared_ptr<Pipe> pipe)
        : Channel(std::move(queue)), pipe_(std::move(pipe)) {}

    // Takes no lock, so it must be called on both ends before either is handed out; until then a
    // send answers that the peer is not connected.
    void pair(const std::shared_ptr<MemoryChannel>& other) { other_ = other; }

    foundation::Result<void> send(FrameKind kind, std::string_view payload) override {
        // encodeFrame() leaves this limit to its caller.
        if (payload.size() > kMaxFramePayload) return peerError(kPeerErrorTooLarge, "The frame is too large");
        return sendRaw(encodeFrame(kind, payload));
    }

    // The bytes need not line up with frames: half a frame is kept in the other end's reader_
    // until a later call completes it. Success means that the bytes were taken, not that a frame
    // was delivered.
    foundation::Result<void> sendRaw(std::string bytes) override {
        std::lock_guard lock(pipe_->m);
        if (!pipe_->open) return peerError(kPeerErrorNotConnected, "The peer is not connected");
        auto other = other_.lock();
        if (!other) return peerError(kPeerErrorNotConnected, "The peer is not connected");
        auto fed = other->reader_.feed(bytes);
        // A good frame followed by a bad header in the same call is not delivered either, as the
        // delivery loop below is skipped.
        if (!fed.ok()) {
            logLine("Peer link: closed a connection from memory: " + fed.error().localizedDescription());
            pipe_->open = false;
            other->deliverClosed();  // the receiver saw nothing; the sender hears the close
            deliverClosed();
            // Still a success, because the bytes were taken; the failure reaches the sender as the
            // close event.
            return foundation::success();
        }
        while (auto frame = other->reader_.next()) other->deliverFrame(std::move(*frame));
        return foundation::success();
    }

    void close() override {
        std::lock_guard lock(pipe_->m);
        // Whichever end closes first wins; a later close from either side does nothing, so the
        // event is not repeated.
        if (!pipe_->open) return;
        pipe_->open = false;
        if (reader_.holdsPartialFrame()) logLine("Peer link: closed a connection from memory: frame cut short");
        if (auto other = other_.lock()) {
            if (other->reader_.holdsPartialFrame()) logLine("Peer link: closed a connection from memory: frame cut short");
            // Only the other end is told here; the closing end gets no event from its own call.
            other->deliverClosed();
        }
    }

    bool isOpen() const override {
        std::lock_guard lock(pipe_->m);
        return pipe_->open;
    }

    std::string address() const override { return "memory"; }

    // An end that was never handed out: closed as a failed handshake.
    void refuse() { deliverClosed(); }
    void opened() { deliverOpened(); }

private:
    std::shared_ptr<Pipe> pipe_;
    std::weak_ptr<MemoryChannel> other_;
    FrameReader reader_;  // what this end receives; under pipe_->m
};

// Keeps the listeners of the process in entries_, keyed by record id. listen() adds to it, scan()
// reads it, and connect() finds its target there and compares keys in place of a TLS handshake.
class MemoryTransport : public Transport {
public:
    explicit MemoryTransport(PassphraseSource passphrase) : Transport(std::move(passphrase), "platform.peer.memory") {}

    struct Entry {
        PeerRecord record;
        LinkKeyPtr key;
        std::function<void(std::shared_ptr<Channel>)> accepted;
    };

    // Stands for one advertisement: dropping it removes the entry under its id. The weak pointer
    // lets it outlive the transport.
    class MemoryListener : public Listener {
    public:
        MemoryListener(std::weak_ptr<MemoryTransport> t, std::string id) : t_(std::move(t)), id_(std::move(id)) {}
        ~MemoryListener() override {
            if (auto t = t_.lock()) {
                // Declared after `t`, so the mutex is released before what may be the last
                // reference to the transport goes.
                std::lock_guard lock(t->m_);
                t->entries_.erase(id_);
            }
        }

    private:
        std::weak_ptr<MemoryTransport> t_;
        std::string id_;
    };

    foundation::Result<std::shared_ptr<Listener>> listen(
        PeerRecord record, LinkKeyPtr key, std::function<void(std::shared_ptr<Channel>)> accepted) override {
        std::lock_guard lock(m_);
        // Just a running number, 1 for the first listener; connect() finds its target by record
        // id, not by port.
        record.port = static_cast<std::uint16_t>(nextPort_++);
        // Copied first, because the record is moved into the entry on the next line.
        auto id = record.recordId;
        entries_[id] = Entry{std::move(record), std::move(key), std::move(accepted)};
        return std::shared_ptr<Listener>(std::make_shared<MemoryListener>(
            std::static_pointer_cast<MemoryTransport>(shared_from_this()), id));
    }

    std::vector<PeerRecord> scan(const std::string& serviceType) override {
        std::lock_guard lock(m_);
        std::vector<PeerRecord> out;
        // The map is sorted, so records come out in the order of their ids, as copies that stay
        // valid when a listener goes.
        for (const auto& [id, e] : entries_) {
            if (e.record.serviceType == serviceType) out.push_back(e.record);
        }
        return out;
    }

    std::shared_ptr<Channel> connect(const PeerRecord& record, LinkKeyPtr key,
                                     std::weak_ptr<ChannelEvents> events) override {
        auto pipe = std::make_shared<Pipe>();
        auto client = std::make_shared<MemoryChannel>(deliveryQueue(), pipe);
        // Set before the channel can deliver anything, so that a refusal reaches the caller's
        // events too.
        client->setEvents(std::move(events));
        // A copy, so that the key check and the callback need no m_; a listener dropped after the
        // lookup still gets this connection.
        std::optional<Entry> entry;
        {
            std::lock_guard lock(m_);
            auto it = entries_.find(record.recordId);
            if (it != entries_.end()) entry = it->second;
        }
        // An unknown record, a missing key and a differing key all end alike: the caller gets a
        // closed channel, not a null pointer. Only a known record leaves a log line.
        if (!entry || !key || !entry->key->sameAs(*key)) {
            if (entry) logLine("Peer link: closed a connection from memory that failed the handshake");
            {
                std::lock_guard lock(pipe->m);
                // Lowered before refuse(), so that whoever handles the close already finds
                // isOpen() false.
                pipe->open = false;
            }
            client->refuse();
            return client;
        }
        auto server = std::make_shared<MemoryChannel>(deliveryQueue(), pipe);
        client->pair(server);
        server->pair(client);
        // The task holds the server end strongly, which keeps it alive until `accepted` takes it
        // over, since the client has only a weak pointer. It is queued before the client is told
        // that the link is open.
        deliveryQueue()->async([accepted = entry->accepted, server] { accepted(server); });
        client->opened();
        return client;
    }

private:
    std::mutex m_;
    std::map<std::string, Entry> entries_;
    int nextPort_ = 1;
};

}  // namespace

std::shared_ptr<Transport> Transport::memory(PassphraseSource passphrase) {
    // The transport must be owned by a shared_ptr, because listen() calls shared_from_this().
    return std::make_shared<MemoryTransport>(std::move(passphrase));
}

}  // namespace platform::peer
