// Two endpoints, each with a transport of its own as two programs would have, linked over TLS on
// loopback.  The platform clock is a manual one: the browsers look again only when a test moves
// it, and no invitation times out unless a test says so.  Socket events come in real time and are
// awaited with the tests' usual bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/dispatch/Clock.h"
#include "platform/oslog/LogCapture.h"
#include "platform/peer/LinkKey.h"
#include "platform/peer/Rendezvous.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace {

using namespace peertest;
using namespace std::chrono_literals;
using S = SessionState;
using testsupport::waitFor;

// Links two endpoints over TLS and checks the whole course from discovery to parting, then the
// connections that must fail. The TlsLink fixture gives A and B the same passphrase and service
// type but separate transports, so each end has to derive the key for itself. Tests act on one
// endpoint and wait for what the other records: lookUntil() moves the manual clock for anything a
// browser must notice, while waitFor() is enough for socket events. The captured log is evidence
// too: it names the reason a connection was closed, and it is searched for the passphrase and the
// key, which hex() spells out for that search.
std::string hex(const LinkKey& key) {
    std::string out;
    char two[3];
    for (auto b : key.bytes()) {
        // The leading zero is kept, so a byte of 0x0a adds "0a"; without it the text could not
        // match a usual hex dump of the key.
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// A TLS 1.3 client without the key, as any TLS library makes one: the handshake must fail.
int certificateClient(std::uint16_t port) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Without this floor an older protocol version could be negotiated, and the case would no
    // longer be about TLS 1.3.
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // SSL_connect reads from a blocking socket; the ten-second limit keeps a silent server from
    // hanging the test.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays -1 if the TCP connection itself fails. SSL_connect returns 1 only for a completed
    // handshake, so the caller compares with 1.
    int result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        result = SSL_connect(ssl);
        // SSL_set_fd does not pass ownership of the descriptor, so freeing the SSL object leaves
        // the socket to be closed separately.
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    return result;
}

// Records what an outgoing channel opened by hand hears.
class ChannelRecorder : public ChannelEvents {
public:
    void channelOpened() override { opened = true; }
    void channelFrame(Frame) override { ++frames; }
    void channelClosed() override { closed = true; }
    // Atomic, because the transport's callbacks write these while the test thread polls them.
    std::atomic<bool> opened{false};
    std::atomic<bool> closed{false};
    std::atomic<int> frames{0};
};

class TlsLink : public ::testing::Test {
protected:
    // Every call makes a new transport whose supplier returns a copy of the argument; nullopt acts
    // as a program with no passphrase set.
    std::shared_ptr<Transport> transportWith(std::optional<std::string> passphrase) {
        return Transport::tls([passphrase] { return passphrase; });
    }

    // Bound to A, the only endpoint that browses here: after each one-second step it is A's
    // delivery queue that must catch up.
    bool lookUntil(const std::function<bool()>& done) { return peertest::lookUntil(clock, *a, done); }

    // B advertises; A browses until it has found B.
    void discover() {
        // B's record may appear only after A's first look, so the looks are repeated rather than
        // counted.
        b->advertiser->startAdvertisingPeer();
        a->browser->startBrowsingForPeers();
        ASSERT_TRUE(lookUntil([&] { return a->firstFound() != nullptr; }));
    }

    // The rendezvous record of B's advertiser.
    PeerRecord recordOfB() {
        // The service type is unique to the test, so the first record can only be B's. The empty
        // record lets a caller poll until a port appears.
        auto records = Rendezvous::read(type);
        return records.empty() ? PeerRecord{} : records.front();
    }

    void expectNoSecretsLogged() {
        // Derivation gives the same key for the same passphrase, service type and work factor, so
        // this is the key the endpoints used. The log is searched for the passphrase, the key in
        // hex and the key's raw bytes.
        auto key = LinkKey::derive(passphrase, type);
        ASSERT_TRUE(key.ok());
        const auto text = log.text();
        EXPECT_EQ(text.find(passphrase), std::string::npos);
        EXPECT_EQ(text.find(hex(*key.value())), std::string::npos);
        const auto& k = key.value()->bytes();
        EXPECT_EQ(text.find(std::string(k.begin(), k.end())), std::string::npos);
    }

    peertest::CheapLinkKeys cheapKeys;  // first: the endpoints below derive with it
    // Clock and log come before the endpoints, so they are in place when the transports are made
    // and outlast the fixture's hold on them.
    platform::dispatch::ManualClockScope clock;
    platform::oslog::LogCapture log;
    std::string passphrase = freshPassphrase();
    std::string type = uniqueServiceType();
    std::shared_ptr<Endpoint> a = std::make_shared<Endpoint>("Alpha", transportWith(passphrase), type);
    std::shared_ptr<Endpoint> b = std::make_shared<Endpoint>("Beta", transportWith(passphrase), type);
};

TEST_F(TlsLink, TwoEndpointsFindLinkTalkAndPart) {
    a->open();
    b->open({{"uuid", "B-UUID"}});
    // An ASSERT inside discover() leaves only that function; the wrapper makes its failure end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(discover());
    EXPECT_EQ(a->firstFound()->displayName(), "Beta");
    EXPECT_EQ(a->get(&Endpoint::foundInfo).at(0), (DiscoveryInfo{{"uuid", "B-UUID"}}));

    a->browser->invitePeer(a->firstFound(), a->session, "ctx", 15);
    // The two sides reach Connected independently, so both are awaited before either list is
    // compared.
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 2 && b->statesOnly().size() == 2; }));
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::Connected}));
    EXPECT_EQ(b->statesOnly(), (std::vector<S>{S::Connecting, S::Connected}));
    EXPECT_EQ(b->get(&Endpoint::invitations).at(0)->displayName(), "Alpha");
    EXPECT_EQ(b->get(&Endpoint::contexts).at(0), "ctx");

    const auto toB = a->session->connectedPeers();
    const auto toA = b->session->connectedPeers();
    ASSERT_EQ(toB.size(), 1u);
    ASSERT_EQ(toA.size(), 1u);
    // 1 << 20 is 1,048,576 bytes. A TLS record carries at most 16,384 bytes of plaintext, so this
    // message needs at least 64 records and must be joined again, in order, between two short
    // ones.
    const std::string big(1 << 20, 'x');
    for (const auto& m : {std::string("one"), big, std::string("three")}) {
        ASSERT_TRUE(a->session->sendData(bytes(m), toB, SendMode::Reliable).ok());
    }
    for (const char* m : {"four", "five"}) ASSERT_TRUE(b->session->sendData(bytes(m), toA, SendMode::Reliable).ok());
    ASSERT_TRUE(waitFor([&] { return b->get(&Endpoint::received).size() == 3 && a->get(&Endpoint::received).size() == 2; }));
    EXPECT_EQ(b->get(&Endpoint::received), (std::vector<std::string>{"one", big, "three"}));
    EXPECT_EQ(a->get(&Endpoint::received), (std::vector<std::string>{"four", "five"}));

    a->session->disconnect();
    ASSERT_TRUE(waitFor([&] { return b->statesOnly().size() == 3; }));
    EXPECT_EQ(b->statesOnly().back(), S::NotConnected);
    EXPECT_FALSE(b->session->sendData(bytes("late"), toA, SendMode::Reliable).ok());
    // The side that left is refused as well: the old peer list is no longer a way to send.
    EXPECT_FALSE(a->session->sendData(bytes("late"), toB, SendMode::Reliable).ok());

    b->advertiser->stopAdvertisingPeer();
    // A learns that B has stopped only by looking again, so the clock has to move; waiting alone
    // would not be enough.
    ASSERT_TRUE(lookUntil([&] { return !a->get(&Endpoint::lost).empty(); }));
    EXPECT_TRUE(samePeer(a->get(&Endpoint::lost).at(0), a->firstFound()));
    expectNoSecretsLogged();
}

// Connections that must never link: the advertiser hears no invitation and nothing is delivered;
// each is closed with a log line that names its address.
TEST_F(TlsLink, HostileConnectionsAreClosedUnseen) {
    b->open({{"uuid", "B-UUID"}});
    b->advertiser->startAdvertisingPeer();
    // The port is known only from the published record, so the advertiser must have got that far
    // before any client can connect.
    ASSERT_TRUE(waitFor([&] { return recordOfB().port != 0; }));
    const PeerRecord record = recordOfB();
    // The client's port is picked by the system, so only the fixed part of the address is looked
    // for.
    const std::string address = "127.0.0.1:";

    auto keyFor = [&](const std::string& p) { return LinkKey::derive(p, type).value(); };
    auto rightKey = keyFor(passphrase);
    // Sends the given bytes over plain TCP and returns true if the advertiser ends the connection
    // within the wait limit.
    auto rawClient = [&](const std::string& bytes) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(record.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end the
        // whole test program.
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Closed by the advertiser: the read ends (0 or a reset) instead of waiting.
        char buffer[256];
        bool ended = false;
        // Measured on the steady clock, because the platform clock stands still unless a test
        // moves it.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // recv is called only when poll reports something, so it does not block, and the 100
            // ms slices let the deadline be checked. Bytes sent before the close are read and
            // dropped; 0 or an error ends the loop.
            if (::poll(&p, 1, 100) > 0) ended = ::recv(fd, buffer, sizeof buffer, 0) <= 0;
        }
        ::close(fd);
        return ended;
    };

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* logged;
    };
    // Connects through A's transport with a chosen key, which gets past or fails the handshake.
    // Either outcome ends the first wait, since a wrong key never reports an open channel;
    // afterOpen then runs only on an open one. No frame may come back in any case.
    auto viaTransport = [&](LinkKeyPtr key, std::function<void(Channel&)> afterOpen, bool expectClosed) {
        auto recorder = std::make_shared<ChannelRecorder>();
        auto channel = a->transport->connect(record, std::move(key), recorder);
        ASSERT_TRUE(waitFor([&] { return recorder->opened || recorder->closed; }));
        if (recorder->opened && afterOpen) afterOpen(*channel);
        if (expectClosed) {
            EXPECT_TRUE(waitFor([&] { return recorder->closed.load(); }));
        }
        EXPECT_EQ(recorder->frames, 0);
    };
    const std::string wrong = freshPassphrase();
    const Case cases[] = {
        {"a wrong passphrase", [&] { viaTransport(keyFor(wrong), nullptr, true); }, "failed the handshake"},
        {"a plain TCP client", [&] { EXPECT_TRUE(rawClient("GET / HTTP/1.0\r\n\r\n")); }, "failed the handshake"},
        {"a TLS 1.3 client that expects a certificate", [&] { EXPECT_NE(certificateClient(record.port), 1); },
         "failed the handshake"},
        {"an oversized frame", [&] {
             viaTransport(rightKey, [](Channel& c) {
                 // The length bytes 01 00 00 01 make 16,777,217, and the fifth byte is the kind.
                 // The explicit size 5 is needed because the text contains zero bytes. One payload
                 // byte is enough: the header alone must be refused.
                 std::string header("\x01\x00\x00\x01\x01", 5);  // 16 MiB + 1, Invite
                 (void)c.sendRaw(header + "x");
             }, true);
         }, "exceeds the limit"},
        {"a truncated frame", [&] {
             // Eight bytes are the five-byte header and the first three of the payload, so the
             // stream ends inside a frame. This client closes the channel itself, hence no wait
             // for the advertiser to do so.
             viaTransport(rightKey, [](Channel& c) {
                 (void)c.sendRaw(encodeFrame(FrameKind::Invite, encodeIntroduction({"Mallory", "M", {}})).substr(0, 8));
                 c.close();
             }, false);
         }, "cut short"},
        {"a broken invitation", [&] {
             // The first byte gives a display name of length zero, which an introduction may not
             // have.
             viaTransport(rightKey, [](Channel& c) { (void)c.send(FrameKind::Invite, std::string("\x00junk", 5)); }, true);
         }, "invitation is malformed"},
        {"data before any invitation", [&] {
             // The first frame has to be an invitation; data in its place is reported with the
             // same log text.
             viaTransport(rightKey, [](Channel& c) { (void)c.send(FrameKind::Data, "hello"); }, true);
         }, "invitation is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases expect the same text, so an earlier case's line must not satisfy a later
        // one.
        log.clear();
        c.act();
        EXPECT_TRUE(waitFor([&] { return log.contains(c.logged); })) << log.text();
        EXPECT_TRUE(log.contains(address)) << log.text();
    }
    EXPECT_TRUE(b->get(&Endpoint::invitations).empty());
    EXPECT_TRUE(b->statesOnly().empty());
    EXPECT_TRUE(b->get(&Endpoint::received).empty());
    expectNoSecretsLogged();
}

TEST_F(TlsLink, WrongPassphraseInviterEndsInStateZero) {
    // Replaced before open(), so the A with the right passphrase never gets a session. The service
    // type stays the same, or B would not be found.
    a = std::make_shared<Endpoint>("Alpha", transportWith(freshPassphrase()), type);
    a->open();
    b->open({{"uuid", "B-UUID"}});
    ASSERT_NO_FATAL_FAILURE(discover());  // discovery info is only a hint: it is read without the passphrase
    a->browser->invitePeer(a->firstFound(), a->session, std::nullopt, 15);
    // The clock is not moved after the invitation, so it is the failed handshake and not the 15 s
    // limit that ends the attempt.
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 2; }));
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::NotConnected}));
    EXPECT_TRUE(b->get(&Endpoint::invitations).empty());
    EXPECT_TRUE(waitFor([&] { return log.contains("failed the handshake"); }));
    expectNoSecretsLogged();
}

// The transport's I/O thread runs the delivery queue's tasks when that is idle; a handler that
// lets go of everything, the transport's last owner among it, ends the transport on that thread.
TEST_F(TlsLink, HandlerDroppingTheLastOwnerEndsTheTransport) {
    a->open();
    b->open();
    ASSERT_NO_FATAL_FAILURE(discover());
    a->browser->invitePeer(a->firstFound(), a->session, std::nullopt, 15);
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 2 && b->statesOnly().size() == 2; }));
    // A weak pointer watches the transport end without being an owner that would keep it alive.
    std::weak_ptr<Transport> transportOfB = b->transport;
    {
        // didReceiveData moves the handler out under this same lock, then runs it with the lock
        // released.
        std::lock_guard lock(b->m);
        // The raw pointer avoids a cycle, since the endpoint would otherwise hold a handler that
        // owns it. The fixture's b keeps the endpoint itself alive while its members are reset.
        b->afterReceiving = [b = b.get()] {
            b->advertiser.reset();
            b->browser.reset();
            b->session.reset();
            b->transport.reset();
        };
    }
    ASSERT_TRUE(a->session->sendData(bytes("last"), a->session->connectedPeers(), SendMode::Reliable).ok());
    ASSERT_TRUE(waitFor([&] { return transportOfB.expired(); }));
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 3; }));
    EXPECT_EQ(a->statesOnly().back(), S::NotConnected);
    // The message was recorded before the handler ran, so it is still there although session and
    // transport are gone.
    EXPECT_EQ(b->get(&Endpoint::received), std::vector<std::string>{"last"});
}

TEST_F(TlsLink, WithoutPassphraseNothingStarts) {
    a = std::make_shared<Endpoint>("Alpha", transportWith(std::nullopt), type);
    b = std::make_shared<Endpoint>("Beta", transportWith(std::nullopt), type);
    a->open();
    b->open();
    b->advertiser->startAdvertisingPeer();
    a->browser->startBrowsingForPeers();
    ASSERT_TRUE(waitFor([&] { return !b->get(&Endpoint::notStarted).empty(); }));
    EXPECT_EQ(b->get(&Endpoint::notStarted).at(0), "No peer link passphrase is set");
    // Gives A's browser time for two looks, which must neither find nor publish anything.
    clock.advance(2s);
    EXPECT_TRUE(Rendezvous::read(type).empty());
    EXPECT_TRUE(a->get(&Endpoint::found).empty());
    // A browser has no callback for a failed start here, so its refusal is awaited in the log.
    EXPECT_TRUE(waitFor([&] { return log.text().find("not browsing: No peer link passphrase is set") != std::string::npos; }));
    EXPECT_TRUE(log.contains("not advertising: No peer link passphrase is set"));
}

}  // namespace
