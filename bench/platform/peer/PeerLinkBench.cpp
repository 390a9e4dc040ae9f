// A 1 KiB round trip over a linked pair (TLS on loopback, through both transports' threads and
// delivery queues, echoed by the other side's session delegate) against the same round trip on a
// plain TCP connection on loopback with an echo thread.  Both in one run; the goal is the link
// at most three times the plain round trip.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/Text.h"
#include "platform/peer/NearbyServiceAdvertiser.h"
#include "platform/peer/NearbyServiceBrowser.h"
#include "platform/peer/PeerSession.h"

namespace {

using namespace platform::peer;
using namespace std::chrono_literals;

constexpr std::size_t kMessage = 1024;

// One end of the link, used for both roles: the browsing side counts replies and the advertising
// side echoes. Callbacks come from other threads, so `found`, `connected` and `replies` are
// changed under `m`, and each change wakes waitUntil.
class Side : public NearbyServiceBrowserDelegate,
             public NearbyServiceAdvertiserDelegate,
             public PeerSessionDelegate {
public:
    // Must be set before advertising starts, because accepting an invitation hands it over.
    std::shared_ptr<PeerSession> session;
    bool echo = false;
    std::mutex m;
    std::condition_variable cv;
    PeerIdentityPtr found;
    bool connected = false;
    std::uint64_t replies = 0;

    void foundPeer(NearbyServiceBrowser&, const PeerIdentityPtr& peer, const DiscoveryInfo&) override {
        std::lock_guard lock(m);
        found = peer;
        cv.notify_all();
    }
    void lostPeer(NearbyServiceBrowser&, const PeerIdentityPtr&) override {}
    // Accepts every invitation at once, whoever sends it, and joins the inviter to this side's
    // session.
    void didReceiveInvitationFromPeer(NearbyServiceAdvertiser&, const PeerIdentityPtr&, const std::optional<std::string>&,
                                      InvitationHandler handler) override {
        handler(true, session);
    }
    void didNotStartAdvertisingPeer(NearbyServiceAdvertiser&, const platform::foundation::Error&) override {}
    void peerDidChangeState(PeerSession&, const PeerIdentityPtr&, SessionState state) override {
        std::lock_guard lock(m);
        // Follows the latest state: anything but Connected, such as an intermediate or ended
        // state, clears it again.
        connected = state == SessionState::Connected;
        cv.notify_all();
    }
    void didReceiveData(PeerSession& s, const platform::foundation::Data& data, const PeerIdentityPtr& peer) override {
        // The echoing side answers only the sender and returns before the lock, so `replies`
        // counts on the other side alone.
        if (echo) {
            (void)s.sendData(data, {peer}, SendMode::Reliable);
            return;
        }
        std::lock_guard lock(m);
        ++replies;
        cv.notify_all();
    }
    // Runs `done` with `m` held, so the predicate may read the guarded fields but must not lock
    // `m` itself. Returns false if it still doesn't hold after 30 seconds.
    template <typename F>
    bool waitUntil(F done) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 30s, done);
    }
};

struct LinkedPair {
    std::shared_ptr<Side> a = std::make_shared<Side>();
    std::shared_ptr<Side> b = std::make_shared<Side>();
    std::shared_ptr<NearbyServiceBrowser> browser;
    std::shared_ptr<NearbyServiceAdvertiser> advertiser;
    std::shared_ptr<PeerIdentity const> peer;
    bool ok = false;

    LinkedPair() {
        std::string folder = (std::filesystem::temp_directory_path() / "vetrix-peer-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so `folder` then holds the real
        // name. On failure `ok` stays false and the benchmark is skipped.
        if (!::mkdtemp(folder.data())) return;
        ::setenv("VETRIX_PEER_RENDEZVOUS", folder.c_str(), 1);
        // One new passphrase per pair, given to both transports through the same source.
        const auto passphrase = platform::foundation::text::uuidString();
        auto source = [passphrase] { return std::optional(passphrase); };
        auto ta = Transport::tls(source);
        auto tb = Transport::tls(source);
        auto meA = PeerIdentity::make("A");
        auto meB = PeerIdentity::make("B");
        a->session = PeerSession::make(meA, ta);
        a->session->setDelegate(a);
        b->session = PeerSession::make(meB, tb);
        b->session->setDelegate(b);
        // Set before advertising starts, so that no message can arrive while this side would still
        // count it instead of echoing it.
        b->echo = true;
        // Advertiser and browser use the same service name, "bench-link", and each shares its
        // transport with the session of its own side.
        advertiser = NearbyServiceAdvertiser::make(meB, {{"uuid", "B"}}, "bench-link", tb).value();
        advertiser->setDelegate(b);
        advertiser->startAdvertisingPeer();
        browser = NearbyServiceBrowser::make(meA, "bench-link", ta).value();
        browser->setDelegate(a);
        browser->startBrowsingForPeers();
        if (!a->waitUntil([&] { return a->found != nullptr; })) return;
        browser->invitePeer(a->found, a->session, std::nullopt, 30);
        // Inviting only starts the connection; the pair is usable once this side's session reports
        // Connected.
        ok = a->waitUntil([&] { return a->connected; });
        peer = a->found;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_LinkRoundTrip1KiB(benchmark::State& state) {
    LinkedPair pair;
    if (!pair.ok) {
        state.SkipWithError("the pair did not link");
        return;
    }
    const platform::foundation::Data message(kMessage, 'x');
    // Neither this nor `replies` is reset between passes, so comparing them matches each message
    // with its echo: the third pass sends number 3 and waits until three replies have come.
    std::uint64_t sent = 0;
    for (auto _ : state) {
        (void)pair.a->session->sendData(message, {pair.peer}, SendMode::Reliable);
        ++sent;
        pair.a->waitUntil([&] { return pair.a->replies == sent; });
    }
    // Counts the message once per round trip, though it crosses the link twice; the plain TCP
    // benchmark does the same, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}
// Most of the work happens on other threads, so wall-clock time is used; this thread's CPU time
// would leave out its waiting.
BENCHMARK(BM_LinkRoundTrip1KiB)->UseRealTime();

void BM_PlainTcpRoundTrip1KiB(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays zero, so bind picks a free one. getsockname then writes it back into `addr`,
    // which the connect below uses.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    // Serves a single connection and ends when that connection closes or fails.
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // Turns off Nagle's algorithm, which could hold back small writes and add delay to the
        // round trip.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[kMessage];
        for (;;) {
            std::size_t got = 0;
            // TCP keeps no message boundaries, so one message may come in pieces: after 600 bytes
            // the next recv asks for the remaining 424.
            while (got < kMessage) {
                const auto n = ::recv(fd, buffer + got, kMessage - got, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                got += static_cast<std::size_t>(n);
            }
            ::send(fd, buffer, kMessage, MSG_NOSIGNAL);
        }
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    char buffer[kMessage] = {};
    for (auto _ : state) {
        ::send(fd, buffer, kMessage, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < kMessage) {
            const auto n = ::recv(fd, buffer + got, kMessage - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    // The client socket must be closed before this: the close makes the echo thread's recv return
    // 0 and the thread end. Joining first would wait forever.
    echo.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_PlainTcpRoundTrip1KiB)->UseRealTime();

}  // namespace
