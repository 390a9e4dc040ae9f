// The program's transport: TCP on 127.0.0.1, TLS 1.3 only, authenticated by an external
// pre-shared key derived from the link passphrase (with (EC)DHE, no certificates).  One thread per
// transport runs every socket without blocking; what it learns goes to the delivery queue, whose
// tasks that thread runs itself when the queue is idle (one thread hand-over less per message).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/peer/PeerErrors.h"
#include "platform/peer/Rendezvous.h"
#include "platform/peer/Transport.h"

namespace platform::peer {

namespace {

constexpr char kPskIdentity[] = "vetrix-peer-link";
constexpr unsigned char kCipherId[2] = {0x13, 0x01};  // TLS_AES_128_GCM_SHA256

int keyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

SSL_SESSION* pskSession(SSL* ssl) {
    const auto* key = static_cast<const LinkKey*>(SSL_get_ex_data(ssl, keyIndex()));
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, kCipherId);
    if (!key || !cipher) return nullptr;
    SSL_SESSION* session = SSL_SESSION_new();
    if (!session) return nullptr;
    if (SSL_SESSION_set1_master_key(session, key->bytes().data(), key->bytes().size()) != 1 ||
        SSL_SESSION_set_cipher(session, cipher) != 1 ||
        SSL_SESSION_set_protocol_version(session, TLS1_3_VERSION) != 1) {
        SSL_SESSION_free(session);
        return nullptr;
    }
    return session;
}

int usePskSession(SSL* ssl, const EVP_MD* md, const unsigned char** id, size_t* idLength, SSL_SESSION** session) {
    *id = nullptr;
    *idLength = 0;
    *session = nullptr;
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, kCipherId);
    if (md && cipher && SSL_CIPHER_get_handshake_digest(cipher) != md) return 1;
    *session = pskSession(ssl);
    if (!*session) return 0;
    *id = reinterpret_cast<const unsigned char*>(kPskIdentity);
    *idLength = sizeof kPskIdentity - 1;
    return 1;
}

int findPskSession(SSL* ssl, const unsigned char* id, size_t idLength, SSL_SESSION** session) {
    *session = nullptr;
    if (idLength != sizeof kPskIdentity - 1 || std::memcmp(id, kPskIdentity, idLength) != 0) return 1;
    *session = pskSession(ssl);
    return *session ? 1 : 0;
}

SSL_CTX* makeContext(bool server) {
    startCryptoLibrary();
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256");
    // The key exchange always runs (EC)DHE beside the key: psk_dhe_ke only.
    SSL_CTX_clear_options(ctx, SSL_OP_ALLOW_NO_DHE_KEX);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A record's header and body in one receive, not two.
    SSL_CTX_set_read_ahead(ctx, 1);
    // No certificate is ever accepted: a handshake without the key fails.
    if (!server) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 0; });
    return ctx;
}

// The socket under TLS: send() with MSG_NOSIGNAL, so that writing to a connection the peer has
// closed fails with EPIPE on whichever thread writes, instead of raising SIGPIPE.
int bioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const auto n = ::send(static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))), data,
                          static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const auto n = ::recv(static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))), data,
                          static_cast<std::size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO* socketBio(int fd) {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "peer link socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, [](BIO* b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return m;
    }();
    BIO* bio = BIO_new(method);
    if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    return bio;
}

std::string describe(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

class TlsTransport;

enum class Phase { Connecting, Handshaking, Open, Closed };

class TlsChannel : public Channel {
public:
    TlsChannel(std::shared_ptr<dispatch::Queue> queue, std::weak_ptr<Transport> transport,
               std::vector<dispatch::Task>* events)
        : Channel(std::move(queue)), transport_(std::move(transport)), events_(events) {}
    ~TlsChannel() override;

    foundation::Result<void> send(FrameKind kind, std::string_view payload) override {
        if (payload.size() > kMaxFramePayload) return peerError(kPeerErrorTooLarge, "The frame is too large");
        return sendRaw(encodeFrame(kind, payload));
    }
    foundation::Result<void> sendRaw(std::string bytes) override;
    void close() override;
    bool isOpen() const override { return open_.load(); }
    std::string address() const override { return address_; }

    // Writes what `out` holds as far as the socket takes it; sets wantWrite when some is left or
    // the write failed (the I/O thread then finds out which).  Under `io`, phase Open.
    void writeSome();

    // Everything below is guarded by `io`: the I/O thread holds it while it works on the channel,
    // a sender while it writes.  Only the I/O thread changes `phase` and the socket.
    std::mutex io;
    int fd = -1;
    SSL* ssl = nullptr;
    Phase phase = Phase::Connecting;
    bool server = false;
    bool sawBytes = false;
    bool wantWrite = false;
    bool closing = false;  // close once `out` is written
    std::string address_;  // set before the channel is shared
    std::string out;
    FrameReader reader;
    LinkKeyPtr key;
    std::function<void(std::shared_ptr<Channel>)> accepted;  // server side

    void markClosed() { open_ = false; }
    using Channel::deliverClosed;
    using Channel::deliverFrame;
    using Channel::deliverOpened;

protected:
    // Only the I/O thread tells of events: they wait in its batch until no channel is locked.
    void enqueue(dispatch::Task task) override { events_->push_back(std::move(task)); }

private:
    void wakeTransport();
    std::weak_ptr<Transport> transport_;
    std::vector<dispatch::Task>* events_;  // the transport's, which outlives the I/O thread's use
    std::atomic<bool> open_{true};
};

// A listening socket, closed when the last of the listener and the I/O thread lets go of it.
struct TlsListenerState {
    TlsListenerState(int fd, LinkKeyPtr key, std::function<void(std::shared_ptr<Channel>)> accepted)
        : fd(fd), key(std::move(key)), accepted(std::move(accepted)) {}
    ~TlsListenerState() { ::close(fd); }
    TlsListenerState(const TlsListenerState&) = delete;
    TlsListenerState& operator=(const TlsListenerState&) = delete;
    int fd;
    LinkKeyPtr key;
    std::function<void(std::shared_ptr<Channel>)> accepted;
};

class TlsTransport : public Transport {
public:
    explicit TlsTransport(PassphraseSource passphrase)
        : Transport(std::move(passphrase), "platform.peer.delivery"),
          serverCtx_(makeContext(true)),
          clientCtx_(makeContext(false)),
          wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~TlsTransport() override {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable()) {
            // Dropped by a task the I/O thread ran: the thread ends on its own once this returns.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        for (auto& [fd, c] : channels_) {
            std::lock_guard lock(c->io);
            dispose(*c);
        }
        listeners_.clear();
        commands_.clear();
        if (wake_ >= 0) ::close(wake_);
        SSL_CTX_free(serverCtx_);
        SSL_CTX_free(clientCtx_);
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    // Runs `command` on the I/O thread.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(m_);
            commands_.push_back(std::move(command));
            if (!thread_.joinable()) {
                thread_ = std::thread([weak = std::weak_ptr(std::static_pointer_cast<TlsTransport>(shared_from_this()))] {
                    loop(weak);
                });
            }
        }
        wake();
    }

    class TlsListener : public Listener {
    public:
        TlsListener(std::weak_ptr<TlsTransport> t, std::shared_ptr<TlsListenerState> state, std::filesystem::path record)
            : t_(std::move(t)), state_(std::move(state)), record_(std::move(record)) {}
        ~TlsListener() override {
            std::error_code ec;
            std::filesystem::remove(record_, ec);
            if (auto t = t_.lock()) {
                t->post([raw = t.get(), state = std::move(state_)] { raw->listeners_.erase(state->fd); });
            }
        }

    private:
        std::weak_ptr<TlsTransport> t_;
        std::shared_ptr<TlsListenerState> state_;
        std::filesystem::path record_;
    };

    foundation::Result<std::shared_ptr<Listener>> listen(
        PeerRecord record, LinkKeyPtr key, std::function<void(std::shared_ptr<Channel>)> accepted) override {
        if (!serverCtx_ || !clientCtx_ || wake_ < 0) return peerError(kPeerErrorUnavailable, "TLS is not available");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return peerError(kPeerErrorUnavailable, "No socket for the peer link");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ::close(fd);
            return peerError(kPeerErrorUnavailable, "The peer link cannot listen on 127.0.0.1");
        }
        record.port = ntohs(addr.sin_port);
        auto path = Rendezvous::publish(record);
        if (!path.ok()) {
            ::close(fd);
            return path.error();
        }
        auto state = std::make_shared<TlsListenerState>(fd, std::move(key), std::move(accepted));
        post([this, state] { listeners_[state->fd] = state; });
        auto self = std::static_pointer_cast<TlsTransport>(shared_from_this());
        return std::shared_ptr<Listener>(std::make_shared<TlsListener>(self, state, path.value()));
    }

    std::vector<PeerRecord> scan(const std::string& serviceType) override { return Rendezvous::read(serviceType); }

    std::shared_ptr<Channel> connect(const PeerRecord& record, LinkKeyPtr key,
                                     std::weak_ptr<ChannelEvents> events) override {
        auto channel = std::make_shared<TlsChannel>(deliveryQueue(), weak_from_this(), &events_);
        channel->setEvents(std::move(events));
        channel->key = std::move(key);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(record.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        channel->address_ = describe(addr);
        post([this, channel, addr] { startConnect(channel, addr); });
        return channel;
    }

    void startConnect(const std::shared_ptr<TlsChannel>& c, sockaddr_in addr) {
        std::lock_guard lock(c->io);
        if (!c->isOpen()) return;
        c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c->fd < 0 || !makeSsl(*c, clientCtx_)) {
            fail(*c, "no socket");
            return;
        }
        const int r = ::connect(c->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (r != 0 && errno != EINPROGRESS) {
            fail(*c, "connection refused");
            return;
        }
        c->phase = Phase::Connecting;
        channels_[c->fd] = c;
    }

    bool makeSsl(TlsChannel& c, SSL_CTX* ctx) {
        c.ssl = SSL_new(ctx);
        if (!c.ssl) return false;
        SSL_set_ex_data(c.ssl, keyIndex(), const_cast<LinkKey*>(c.key.get()));
        if (ctx == serverCtx_) {
            SSL_set_psk_find_session_callback(c.ssl, findPskSession);
            SSL_set_accept_state(c.ssl);
        } else {
            SSL_set_psk_use_session_callback(c.ssl, usePskSession);
            SSL_set_connect_state(c.ssl);
        }
        int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        BIO* bio = socketBio(c.fd);
        if (!bio) return false;
        SSL_set_bio(c.ssl, bio, bio);
        return true;
    }

    // Ends a channel the other side or the stream ended: told to its owner.
    void fail(TlsChannel& c, const std::string& why, bool log = false) {
        if (log) logLine("Peer link: closed the connection with " + c.address_ + ": " + why);
        const bool told = c.phase == Phase::Open || !c.server;
        c.markClosed();
        dispose(c);
        if (told) c.deliverClosed();
    }

    void dispose(TlsChannel& c) {
        c.markClosed();
        if (c.ssl) SSL_free(c.ssl);
        c.ssl = nullptr;
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
        c.phase = Phase::Closed;
        ERR_clear_error();
    }

    void acceptFrom(const std::shared_ptr<TlsListenerState>& l) {
        for (;;) {
            sockaddr_in addr{};
            socklen_t length = sizeof addr;
            const int fd = ::accept4(l->fd, reinterpret_cast<sockaddr*>(&addr), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            auto c = std::make_shared<TlsChannel>(deliveryQueue(), weak_from_this(), &events_);
            c->fd = fd;
            c->server = true;
            c->key = l->key;
            c->accepted = l->accepted;
            c->address_ = describe(addr);
            if (!makeSsl(*c, serverCtx_)) {
                dispose(*c);
                continue;
            }
            c->phase = Phase::Handshaking;
            channels_[fd] = c;
        }
    }

    void service(const std::shared_ptr<TlsChannel>& c, short revents) {
        std::lock_guard lock(c->io);
        if (c->phase == Phase::Closed) return;
        if (c->phase == Phase::Connecting) {
            int err = 0;
            socklen_t length = sizeof err;
            ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &length);
            if (err != 0 || (revents & (POLLERR | POLLHUP))) {
                fail(*c, "connection refused");
                return;
            }
            c->phase = Phase::Handshaking;
        }
        if (c->phase == Phase::Handshaking) {
            if (c->server && !c->sawBytes) {
                char probe;
                const auto n = ::recv(c->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n == 0) {  // a look at whether the port answers, not a handshake
                    dispose(*c);
                    return;
                }
                if (n > 0) c->sawBytes = true;
            }
            ERR_clear_error();
            const int r = SSL_do_handshake(c->ssl);
            if (r != 1) {
                const int e = SSL_get_error(c->ssl, r);
                c->wantWrite = e == SSL_ERROR_WANT_WRITE;
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
                handshakeFailed(*c);
                return;
            }
            if (!SSL_session_reused(c->ssl)) {  // the key was not used: never accepted
                handshakeFailed(*c);
                return;
            }
            c->phase = Phase::Open;
            if (c->server) {
                auto accepted = std::move(c->accepted);
                std::shared_ptr<Channel> channel = c;
                events_.push_back([accepted, channel] { accepted(channel); });
            } else {
                c->deliverOpened();
            }
        }
        if (c->phase == Phase::Open) readFrom(*c);
        if (c->phase == Phase::Open) writeTo(*c);
    }

    void handshakeFailed(TlsChannel& c) {
        logLine(std::string("Peer link: closed a connection ") + (c.server ? "from " : "to ") + c.address_ +
                " that failed the handshake");
        fail(c, "");
    }

    void readFrom(TlsChannel& c) {
        char buffer[16384];
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n > 0) {
                auto fed = c.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                if (!fed.ok()) {
                    fail(c, fed.error().localizedDescription(), true);
                    return;
                }
                while (auto frame = c.reader.next()) c.deliverFrame(std::move(*frame));
                // All that was received is read: poll tells when more comes, with no receive
                // that finds nothing.
                if (!SSL_has_pending(c.ssl)) return;
                continue;
            }
            const int e = SSL_get_error(c.ssl, n);
            if (e == SSL_ERROR_WANT_READ) return;
            if (e == SSL_ERROR_WANT_WRITE) {
                c.wantWrite = true;
                return;
            }
            if (c.reader.holdsPartialFrame()) {
                fail(c, "a frame was cut short", true);
            } else {
                fail(c, "closed by the peer");
            }
            return;
        }
    }

    void writeTo(TlsChannel& c) {
        c.wantWrite = false;
        while (!c.out.empty()) {
            ERR_clear_error();
            const int n = SSL_write(c.ssl, c.out.data(), static_cast<int>(std::min<std::size_t>(c.out.size(), 1 << 20)));
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            const int e = SSL_get_error(c.ssl, n);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
                c.wantWrite = true;
                return;
            }
            fail(c, "closed by the peer");
            return;
        }
        if (c.closing) {
            SSL_shutdown(c.ssl);
            dispose(c);
        }
    }

    // The I/O thread.  It holds the transport only while it works, not while it waits in poll,
    // so the transport goes when its last owner lets go; when that owner was a task this thread
    // ran, the transport's end happens here and the thread leaves without touching it again.
    static void loop(const std::weak_ptr<TlsTransport>& weak) {
        std::vector<pollfd> fds;
        for (;;) {
            {
                auto self = weak.lock();
                if (!self || !self->prepare(fds)) return;
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            auto self = weak.lock();
            if (!self) return;
            self->serviceReady(fds);
        }
    }

    // Runs the commands, closes what was asked to close and lists what to wait for; false once
    // the transport stops.
    bool prepare(std::vector<pollfd>& fds) {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(m_);
            if (stopping_) return false;
            commands.swap(commands_);
        }
        for (auto& command : commands) command();
        for (auto it = channels_.begin(); it != channels_.end();) {
            auto& c = it->second;
            bool gone;
            {
                std::lock_guard lock(c->io);
                if (c->closing && c->phase == Phase::Open) writeTo(*c);  // flush, then close
                if (c->closing && c->phase != Phase::Open) dispose(*c);
                gone = c->phase == Phase::Closed;
            }
            if (gone) {
                it = channels_.erase(it);
            } else {
                ++it;
            }
        }
        fds.clear();
        fds.push_back({wake_, POLLIN, 0});
        for (const auto& [fd, l] : listeners_) fds.push_back({fd, POLLIN, 0});
        for (const auto& [fd, c] : channels_) {
            std::lock_guard lock(c->io);
            short events = POLLIN;
            if (c->phase == Phase::Connecting || c->wantWrite) events |= POLLOUT;
            fds.push_back({fd, events, 0});
        }
        tellEvents();
        return true;
    }

    void serviceReady(const std::vector<pollfd>& fds) {
        if (fds.front().revents != 0) {
            std::uint64_t count;
            while (::read(wake_, &count, sizeof count) > 0) {
            }
        }
        for (const auto& p : fds) {
            if (p.fd == wake_ || p.revents == 0) continue;
            if (auto l = listeners_.find(p.fd); l != listeners_.end()) {
                acceptFrom(l->second);
            } else if (auto c = channels_.find(p.fd); c != channels_.end()) {
                auto channel = c->second;
                service(channel, p.revents);
            }
        }
        // Output a sender could not write itself (the socket was full, or the channel was
        // still in its handshake).
        for (auto& [fd, c] : channels_) {
            std::lock_guard lock(c->io);
            if (c->phase == Phase::Open && !c->out.empty()) writeTo(*c);
        }
        tellEvents();
    }

    // Hands the events of this round to the delivery queue in order, with no channel locked (a
    // handler may send at once).  An idle queue runs them on this thread.
    void tellEvents() {
        if (events_.empty()) return;
        auto events = std::move(events_);
        events_.clear();
        for (auto& event : events) deliveryQueue()->asyncHere(std::move(event));
    }

private:
    friend class TlsChannel;
    SSL_CTX* serverCtx_;
    SSL_CTX* clientCtx_;
    int wake_;
    std::mutex m_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
    std::thread thread_;
    // The I/O thread's own.
    std::map<int, std::shared_ptr<TlsListenerState>> listeners_;
    std::map<int, std::shared_ptr<TlsChannel>> channels_;
    std::vector<dispatch::Task> events_;  // told at the end of each round
};

TlsChannel::~TlsChannel() {
    // The transport disposes of what it holds; a channel it never took has nothing open.
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
}

foundation::Result<void> TlsChannel::sendRaw(std::string bytes) {
    bool leftOver;
    {
        std::lock_guard lock(io);
        if (!open_.load() || closing) return peerError(kPeerErrorNotConnected, "The peer is not connected");
        out += bytes;
        // Written here when the channel is ready: one thread hand-over less per message.
        if (phase == Phase::Open && !wantWrite) writeSome();
        leftOver = !out.empty();
    }
    if (leftOver) wakeTransport();
    return foundation::success();
}

void TlsChannel::writeSome() {
    while (!out.empty()) {
        ERR_clear_error();
        const int n = SSL_write(ssl, out.data(), static_cast<int>(std::min<std::size_t>(out.size(), 1 << 20)));
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        wantWrite = true;
        ERR_clear_error();
        return;
    }
}

void TlsChannel::close() {
    {
        std::lock_guard lock(io);
        if (closing) return;
        closing = true;
        open_ = false;
    }
    wakeTransport();
}

void TlsChannel::wakeTransport() {
    if (auto t = transport_.lock()) static_cast<TlsTransport*>(t.get())->wake();
}

}  // namespace

std::shared_ptr<Transport> Transport::tls(PassphraseSource passphrase) {
    return std::make_shared<TlsTransport>(std::move(passphrase));
}

}  // namespace platform::peer
