// The link layer's behaviour on the in-memory transport, on the virtual clock: every step goes
// through the delivery queue, so time moves only when everything waits.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/dispatch/VirtualClock.h"
#include "platform/oslog/LogCapture.h"
#include "platform/peer/PeerErrors.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace {

using namespace peertest;
using namespace std::chrono_literals;
using S = SessionState;

// Two endpoints, A that browses and B that advertises, are taken through discovery, invitation,
// data and parting on one shared in-memory transport. A test sets how B answers, calls invite() to
// bring both sides to an outcome, and then compares what the two Endpoints recorded in their
// delegate callbacks. Each batch of actions is followed by a run or fast-forward of the clock
// before anything is checked, since nothing has been delivered until then. The last test builds
// its own transport, because it needs one that has no passphrase.
class MemoryLink : public ::testing::Test {
protected:
    // open() hands out weak_from_this(), which works only once a shared_ptr owns the endpoint;
    // that holds here, as the member initialisers have already run.
    void SetUp() override {
        a->open();
        b->open({{"uuid", "B-UUID"}, {"phoneNumber", "5551234567"}});
    }

    // B advertises, A browses and invites what it found.
    void invite(double timeoutSeconds, std::optional<std::string> context = std::nullopt) {
        // B advertises before A's first look, so discovery takes no virtual time. The tests that
        // measure time around invite() depend on that.
        b->advertiser->startAdvertisingPeer();
        ASSERT_TRUE(clock->runUntilIdle());
        a->browser->startBrowsingForPeers();
        ASSERT_TRUE(clock->runUntilIdle());
        ASSERT_TRUE(a->firstFound());
        a->browser->invitePeer(a->firstFound(), a->session, std::move(context), timeoutSeconds);
        ASSERT_TRUE(clock->runUntilIdle());
    }

    // Declared first, so the clock is in place before the transport is made and goes away after
    // both endpoints.
    platform::dispatch::VirtualClockScope clock;
    std::string passphrase = freshPassphrase();
    // The lambda keeps its own copy of the passphrase, so the transport does not depend on the
    // fixture's string.
    std::shared_ptr<Transport> transport = Transport::memory([p = passphrase] { return std::optional(p); });
    std::string type = uniqueServiceType();
    std::shared_ptr<Endpoint> a = std::make_shared<Endpoint>("Alpha", transport, type);
    std::shared_ptr<Endpoint> b = std::make_shared<Endpoint>("Beta", transport, type);
};

TEST_F(MemoryLink, FoundInvitedLinkedTalksAndParts) {
    invite(15, "hello");
    EXPECT_EQ(a->get(&Endpoint::foundInfo).at(0).at("uuid"), "B-UUID");
    EXPECT_EQ(a->firstFound()->displayName(), "Beta");
    EXPECT_TRUE(a->get(&Endpoint::found).size() == 1) << "its own advertiser is not found: A does not advertise";
    EXPECT_EQ(b->get(&Endpoint::contexts).at(0), "hello");
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::Connected}));
    EXPECT_EQ(b->statesOnly(), (std::vector<S>{S::Connecting, S::Connected}));
    ASSERT_EQ(a->session->connectedPeers().size(), 1u);
    EXPECT_EQ(b->session->connectedPeers().at(0)->displayName(), "Alpha");

    const auto toB = a->session->connectedPeers();
    // Kept for after the disconnect, where the late send needs a peer that was once connected.
    const auto toA = b->session->connectedPeers();
    for (const char* m : {"one", "two", "three"}) ASSERT_TRUE(a->session->sendData(bytes(m), toB, SendMode::Reliable).ok());
    for (const char* m : {"four", "five"}) ASSERT_TRUE(b->session->sendData(bytes(m), toA, SendMode::Reliable).ok());
    ASSERT_TRUE(clock->runUntilIdle());
    EXPECT_EQ(b->get(&Endpoint::received), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(a->get(&Endpoint::received), (std::vector<std::string>{"four", "five"}));

    a->session->disconnect();
    ASSERT_TRUE(clock->runUntilIdle());
    EXPECT_EQ(b->statesOnly().back(), S::NotConnected);
    EXPECT_EQ(a->statesOnly().size(), 2u) << "the side that leaves hears nothing of it";
    EXPECT_FALSE(b->session->sendData(bytes("late"), toA, SendMode::Reliable).ok()) << "a gone peer answers an error";

    b->advertiser->stopAdvertisingPeer();
    // The loss shows at the browser's next look, one second on.
    ASSERT_TRUE(clock->fastForwardBy(1s));
    ASSERT_EQ(a->get(&Endpoint::lost).size(), 1u);
    EXPECT_TRUE(samePeer(a->get(&Endpoint::lost).at(0), a->firstFound()));
}

TEST_F(MemoryLink, UnansweredInvitationEndsAfterFifteenSecondsAndALateYesLinksNothing) {
    // Set before invite(), because the answer is read when the invitation arrives; Hold stores the
    // handler uncalled.
    b->answer = Endpoint::Answer::Hold;
    invite(15);
    ASSERT_EQ(b->get(&Endpoint::invitations).size(), 1u);
    // The two steps bracket the limit: at 14.9 s A still waits, and 14.9 + 0.1 = 15 s ends it.
    ASSERT_TRUE(clock->fastForwardBy(14900ms));
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting}));
    ASSERT_TRUE(clock->fastForwardBy(100ms));
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::NotConnected}));

    // get() copies the handlers out, so the late yes is given without holding the endpoint's lock.
    auto held = b->get(&Endpoint::held);
    held.at(0)(true, b->session);
    ASSERT_TRUE(clock->fastForwardBy(1s));
    EXPECT_TRUE(b->statesOnly().empty());
    EXPECT_TRUE(b->session->connectedPeers().empty());
    EXPECT_EQ(a->statesOnly().size(), 2u);
}

TEST_F(MemoryLink, DeclinedInvitationEndsAtOnce) {
    b->answer = Endpoint::Answer::Decline;
    // Equal times before and after show that the refusal, not the 15 s limit, ended the attempt.
    const auto before = clock->now();
    invite(15);
    EXPECT_EQ(clock->now(), before);
    EXPECT_EQ(a->statesOnly(), (std::vector<S>{S::Connecting, S::NotConnected}));
    EXPECT_TRUE(b->statesOnly().empty());
}

TEST_F(MemoryLink, BadServiceTypeIsRefused) {
    EXPECT_EQ(NearbyServiceBrowser::make(a->me, "Norvale_Trelmo", transport).error().code, kPeerErrorInvalidServiceType);
    // This name has 17 characters, all of them allowed; only its length breaks the rule of at most
    // 15.
    EXPECT_EQ(NearbyServiceAdvertiser::make(a->me, {}, "norvale-trelmo-xx", transport).error().code,
              kPeerErrorInvalidServiceType);
}

TEST(MemoryLinkWithoutPassphrase, AdvertiserDoesNotStartAndBrowserFindsNothing) {
    platform::dispatch::VirtualClockScope clock;
    platform::oslog::LogCapture log;
    auto transport = Transport::memory([] { return std::optional<std::string>(); });
    const auto type = uniqueServiceType();
    auto a = std::make_shared<Endpoint>("Alpha", transport, type);
    auto b = std::make_shared<Endpoint>("Beta", transport, type);
    a->open();
    b->open();
    b->advertiser->startAdvertisingPeer();
    a->browser->startBrowsingForPeers();
    ASSERT_TRUE(clock->fastForwardBy(3s));
    EXPECT_EQ(b->get(&Endpoint::notStarted), (std::vector<std::string>{"No peer link passphrase is set"}));
    EXPECT_TRUE(a->get(&Endpoint::found).empty());
    std::size_t lines = 0;
    // Each matching record adds one. Two are expected, one from the advertiser and one from the
    // browser, so three seconds of looking must not repeat the line.
    for (const auto& r : log.records()) lines += r.message.find("No peer link passphrase is set") != std::string::npos;
    EXPECT_EQ(lines, 2u) << log.text();
}

}  // namespace
