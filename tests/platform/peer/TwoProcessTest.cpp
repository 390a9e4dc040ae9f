// Two programs link: a helper advertises and echoes; this test invites it, sends, gets the echo;
// killing the helper ends the link.  Both read the passphrase from the same credential store.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "platform/defaults/CredentialStore.h"
#include "platform/foundation/Folders.h"
#include "platform/oslog/LogCapture.h"
#include "platform/peer/Rendezvous.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace {

using namespace peertest;
using namespace std::chrono_literals;
using S = SessionState;
using testsupport::waitFor;

// Starts a second program that advertises under the test's service type, links to it over TLS and
// then kills it to see the link end. Helper owns that process: its constructor spawns it and its
// destructor kills it, so a failed assertion leaves nothing running. The passphrase must be in the
// credential store before the helper starts, and both programs must share the data root and the
// rendezvous folder, which Helper passes on in the environment.
class Helper {
public:
    explicit Helper(const std::string& serviceType) {
        std::string program = PEER_ECHO_HELPER;
        std::string rootVar = "VETRIX_DATA_ROOT=" + platform::foundation::Folders::dataRoot().string();
        // The variable must be set, as a string cannot be built from null; RendezvousFolder.cpp
        // sets it before the tests run.
        std::string rendezvousVar = std::string("VETRIX_PEER_RENDEZVOUS=") + std::getenv("VETRIX_PEER_RENDEZVOUS");
        std::string type = serviceType;
        char* argv[] = {program.data(), type.data(), nullptr};
        // This is the helper's whole environment, not an addition to the inherited one; any
        // further variable it needs has to be listed here.
        char* envp[] = {rootVar.data(), rendezvousVar.data(), nullptr};
        // posix_spawn returns an error number and may leave the pid unspecified, so a failure is
        // marked with -1.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, envp) != 0) pid_ = -1;
    }
    ~Helper() { kill(); }
    bool running() const { return pid_ > 0; }
    void kill() {
        // Makes a second call harmless, as when the destructor follows the test's own kill(). It
        // also keeps -1 from reaching ::kill, where it means every process that may be signalled.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting reaps the child, so no zombie stays and the process has ended when kill()
        // returns.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(PeerTwoProcesses, HelperEchoesAndItsDeathEndsTheLink) {
    peertest::CheapLinkKeys cheapKeys;  // the helper uses the same factor
    platform::dispatch::ManualClockScope clock;
    platform::oslog::LogCapture log;
    ASSERT_TRUE(platform::defaults::CredentialStore::shared().setText("PeerLinkPassphrase", freshPassphrase()).ok());
    const auto type = uniqueServiceType();
    Helper helper(type);
    ASSERT_TRUE(helper.running());

    auto a = std::make_shared<Endpoint>("Alpha", Transport::tls(), type);  // the stored passphrase
    a->open();
    a->browser->startBrowsingForPeers();
    // A longer limit than usual, since the helper has to start as a program before it can publish
    // its record.
    ASSERT_TRUE(lookUntil(clock, *a, [&] { return a->firstFound() != nullptr; }, 30s)) << "the helper was never found";
    EXPECT_EQ(a->firstFound()->displayName(), "Echo Helper");
    EXPECT_EQ(a->get(&Endpoint::foundInfo).at(0).at("uuid"), "ECHO");

    a->browser->invitePeer(a->firstFound(), a->session, std::nullopt, 15);
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 2; })) << a->statesOnly().size() << "\n" << log.text();
    ASSERT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::Connected}));
    const auto peers = a->session->connectedPeers();
    ASSERT_TRUE(a->session->sendData(bytes("ping"), peers, SendMode::Reliable).ok());
    ASSERT_TRUE(a->session->sendData(bytes("pong?"), peers, SendMode::Reliable).ok());
    ASSERT_TRUE(waitFor([&] { return a->get(&Endpoint::received).size() == 2; }));
    EXPECT_EQ(a->get(&Endpoint::received), (std::vector<std::string>{"ping", "pong?"}));

    // SIGKILL leaves the helper no chance to say goodbye or withdraw its record, so A must notice
    // the broken connection.
    helper.kill();
    ASSERT_TRUE(waitFor([&] { return a->statesOnly().size() == 3; }));
    EXPECT_EQ(a->statesOnly().back(), S::NotConnected);
    EXPECT_FALSE(a->session->sendData(bytes("gone"), peers, SendMode::Reliable).ok());
    // Its record outlives it, but its port refuses: it is removed and the helper is lost.
    ASSERT_TRUE(lookUntil(clock, *a, [&] { return !a->get(&Endpoint::lost).empty(); }));
    EXPECT_TRUE(Rendezvous::read(type).empty());
}

}  // namespace
