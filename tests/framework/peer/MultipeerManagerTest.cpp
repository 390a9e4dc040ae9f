// The peer link manager over the in-memory link on the virtual clock: discovery, the invitation
// handshake, connection states, the by-role retry and the reset on both sides.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/dispatch/VirtualClock.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/peer/ManagerTestSupport.h"
#include "tests/platform/peer/PeerTestSupport.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace managertest;
using namespace std::chrono_literals;
using platform::peer::DiscoveryInfo;
using platform::peer::PeerIdentity;
using platform::peer::PeerIdentityPtr;
using platform::peer::SessionState;
using platform::peer::Transport;
using trelmo::TMMultipeerDevice;
using trelmo::TMMultipeerManager;

// Ties a manager to the recorder of its events. The arrow forwards to the manager, so
// `a->browse(true)` drives it while `a.heard->take()` reads what it reported.
struct Side {
    std::shared_ptr<TMMultipeerManager> manager;
    std::shared_ptr<Recorder> heard;
    TMMultipeerManager* operator->() const { return manager.get(); }
};

class MultipeerManager : public ::testing::Test {
protected:
    // A null `on` means the fixture's shared transport. Two sides must be made on the same
    // transport to find each other, so only a test of a single manager passes its own.
    Side side(const std::string& name, std::shared_ptr<Transport> on = nullptr) {
        auto manager = TMMultipeerManager::make(on ? on : transport, name);
        auto heard = Recorder::attach(*manager);
        return {manager, heard};
    }
    // Both sides show the browser screen (browse, then advertise), find each other, and `from`
    // invites the device it lists first.
    void link(const Side& from, const Side& to) {
        // Both sides do both halves because each list is checked below: `from` can list `to` only
        // if `to` advertises, and the reverse.
        for (auto* s : {&from, &to}) {
            (*s)->browse(true);
            (*s)->advertise(true);
        }
        // The next look of each browser sees the other's advertiser.
        ASSERT_TRUE(clock->fastForwardBy(1s)) << clock->lastProblem();
        // A failed ASSERT returns from link() alone. The failure is recorded, but the calling test
        // runs on, so a later failure there may only be a consequence of this one.
        ASSERT_EQ(from->foundMultipeerDevices().size(), 1u);
        ASSERT_EQ(to->foundMultipeerDevices().size(), 1u);
        // Drops the events of discovery, so that the lists the tests compare begin with the
        // invitation.
        from.heard->take();
        to.heard->take();
        from->invitePeerAtIndex(0);
        ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
        ASSERT_TRUE(from->linkedDevice() && to->linkedDevice());
    }
    // Joins the list as "name/uuid" in the manager's own order, for example "alpha/A, Charlie/C",
    // so comparing the text checks the sorting as well as the content.
    static std::string listed(const TMMultipeerManager& m) {
        std::string out;
        for (const auto& d : m.foundMultipeerDevices()) out += (out.empty() ? "" : ", ") + d.displayName() + "/" + d.uuid();
        return out;
    }

    // Members are built in this order and destroyed in reverse: the virtual clock is in place
    // before the main queue thread exists and goes only after it, and the passphrase must precede
    // the transport whose initializer reads it. The lambda holds its own copy of the passphrase,
    // so a transport that outlives the fixture does not reach back into it.
    peertest::CheapLinkKeys cheapKeys;
    platform::dispatch::VirtualClockScope clock;
    testsupport::MainQueueThread mainQueue;
    std::string passphrase = peertest::freshPassphrase();
    std::shared_ptr<Transport> transport = Transport::memory([p = passphrase] { return std::optional(p); });
};

// Found, lost and re-found peers, driven as the link layer's events on one manager.
TEST_F(MultipeerManager, FoundListFollowsTheBrowserEvents) {
    auto me = side("Me");
    // The browser and the session serve only as arguments for the event methods called below;
    // neither is started here.
    auto browser = platform::peer::NearbyServiceBrowser::make(me->peerID(), TMMultipeerManager::kServiceType, transport).value();
    auto session = platform::peer::PeerSession::make(me->peerID(), transport);
    // Identities made twice from one name are separate objects. The steps rely on this to show
    // that a lost peer is matched by identity and not by its display name.
    auto charlie = PeerIdentity::make("Charlie"), charlie2 = PeerIdentity::make("Charlie");
    auto alpha = PeerIdentity::make("alpha"), alpha2 = PeerIdentity::make("Alpha Two"), alpha3 = PeerIdentity::make("Alpha Two");

    // One event with the list and the reported events expected after it.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string list;
        std::vector<std::string> heard;
    };
    // The steps share one manager and each starts from the list the one before left, so they
    // cannot be reordered or run alone. The phone number given with uuid A, for instance, is what
    // lets the entry be recognised when it comes back as A2.
    const std::vector<Step> steps = {
        {"a new peer is listed", [&] { me->foundPeer(*browser, charlie, {{"uuid", "C"}}); }, "Charlie/C", {"reload"}},
        {"a second one sorts in, case aside",
         [&] { me->foundPeer(*browser, alpha, {{"uuid", "A"}, {"phoneNumber", "5551112222"}}); }, "alpha/A, Charlie/C",
         {"reload"}},
        {"no uuid: never listed", [&] { me->foundPeer(*browser, PeerIdentity::make("Bravo"), {{"phoneNumber", "1"}}); },
         "alpha/A, Charlie/C", {}},
        {"a listed phone under a new uuid takes the new uuid and identity, no reload",
         [&] { me->foundPeer(*browser, alpha2, {{"uuid", "A2"}, {"phoneNumber", "5551112222"}}); },
         "Alpha Two/A2, Charlie/C", {}},
        {"a known uuid, not the last connected: new identity, no reload",
         [&] { me->foundPeer(*browser, charlie2, {{"uuid", "C"}}); }, "Alpha Two/A2, Charlie/C", {}},
        {"the replaced identity is lost: nothing", [&] { me->lostPeer(*browser, charlie); }, "Alpha Two/A2, Charlie/C", {}},
        {"the current identity is lost: removed", [&] { me->lostPeer(*browser, charlie2); }, "Alpha Two/A2", {"reload"}},
        {"a connection attempt makes it the last connected, then it drops (retry: discovery on)",
         [&] {
             // The Connecting state is what records A2 as the last connected uuid. Without it the
             // next step would be an ordinary find of a known uuid, which changes the identity and
             // reports nothing.
             me->peerDidChangeState(*session, alpha2, SessionState::Connecting);
             me->peerDidChangeState(*session, alpha2, SessionState::NotConnected);
         },
         "Alpha Two/A2", {"stateChanged", "reload", "stateChanged", "reload"}},
        {"the last connected, found again: invited again without the user",
         [&] { me->foundPeer(*browser, alpha3, {{"uuid", "A2"}}); }, "Alpha Two/A2", {"reload"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(listed(*me.manager), step.list);
        // take() also empties the recorder, so each step is compared with its own events only.
        EXPECT_EQ(me.heard->take(), step.heard);
    }
    // No step calls invitePeerAtIndex, so this role can come only from the manager's own
    // invitation in the last step.
    EXPECT_EQ(me->connectionType(), TMMultipeerManager::kInvited) << "the re-invitation";
    EXPECT_EQ(me->lastConnectedDeviceUUID(), "A2");
    EXPECT_EQ(me->multipeerDeviceAtIndex(0)->status(), "Connecting...") << "a drop leaves the status as it was";
    EXPECT_FALSE(me->linkedDevice());
    EXPECT_TRUE(me->browsing() && me->advertising()) << "undecided role: both restart";

    // An invitation from it meanwhile: no re-invitation when it reappears.
    me->didReceiveInvitationFromPeer(*platform::peer::NearbyServiceAdvertiser::make(me->peerID(), {}, TMMultipeerManager::kServiceType, transport).value(),
                                     alpha3, std::nullopt, [](bool, std::shared_ptr<platform::peer::PeerSession>) {});
    // Another new identity under the last connected uuid, as in the last step. There the manager
    // invited, reported a reload and took the role kInvited; here the silence and the role
    // kAccepted show that it did not.
    me->foundPeer(*browser, PeerIdentity::make("Alpha Two"), {{"uuid", "A2"}});
    EXPECT_EQ(me.heard->take(), std::vector<std::string>{});
    EXPECT_EQ(me->connectionType(), TMMultipeerManager::kAccepted);

    // An index past the end.
    EXPECT_FALSE(me->multipeerDeviceAtIndex(1));
    // The list holds one device, so index 1 is the first invalid one. Reading it gives an empty
    // result, while inviting it tells the user through an alert.
    me->invitePeerAtIndex(1);
    const auto alerts = me.heard->takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Error");
    EXPECT_EQ(alerts[0].message, "Unable to find peerID.");
    EXPECT_EQ(alerts[0].actions, std::vector<std::string>{"Dismiss"});
    // Lets work still queued by the calls above finish while the manager and the fixture are
    // alive.
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
}

TEST_F(MultipeerManager, LinkStatesReachBothSidesInOrder) {
    auto a = side("Alpha"), b = side("Beta");
    link(a, b);
    // Two state changes, each reported with a reload as in the step table above, and the other
    // side's custom inputs between them. The vectors are compared whole, so an extra, missing or
    // swapped event fails.
    EXPECT_EQ(a.heard->take(), (std::vector<std::string>{"stateChanged", "reload", "customInputs Beta -", "stateChanged",
                                                          "reload"}));
    EXPECT_EQ(b.heard->take(), (std::vector<std::string>{"stateChanged", "reload", "customInputs Alpha -", "stateChanged",
                                                          "reload"}));
    for (auto* s : {&a, &b}) {
        EXPECT_EQ((*s)->linkedDevice()->status(), "Connected");
        EXPECT_FALSE((*s)->browsing() || (*s)->advertising()) << "a link ends discovery";
        EXPECT_FALSE((*s)->didReceiveInvite());
    }
    // Both sides browsed and advertised alike, so the roles come from the handshake alone: the one
    // that invited and the one that accepted. The retry after a lost link depends on them.
    EXPECT_EQ(a->connectionType(), TMMultipeerManager::kInvited);
    EXPECT_EQ(b->connectionType(), TMMultipeerManager::kAccepted);
    EXPECT_EQ(a->lastConnectedDeviceUUID(), b->deviceUUID());

    // An invitation while linked is left unanswered, but remembered.
    bool answered = false;
    auto advertiser = platform::peer::NearbyServiceAdvertiser::make(b->peerID(), {}, TMMultipeerManager::kServiceType, transport).value();
    // The handler is called directly with a stranger's invitation. The manager could answer only
    // through the callback, so the flag tells whether it did, and didReceiveInvite() is the trace
    // that remains.
    b->didReceiveInvitationFromPeer(*advertiser, PeerIdentity::make("Gamma"), std::nullopt,
                                    [&](bool, std::shared_ptr<platform::peer::PeerSession>) { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(b->didReceiveInvite());
    EXPECT_EQ(b->connectionType(), TMMultipeerManager::kAccepted);
}

// After a lost connection the inviter browses again and the invited side advertises again.
TEST_F(MultipeerManager, LostLinkRetriesByRole) {
    // One way to lose the link and the discovery expected afterwards. In Case{true, false, true}
    // the inviter `a` leaves, so `b`, which had accepted, stays and only advertises.
    struct Case {
        bool inviterLeaves;
        bool browsing, advertising;  // of the side that stays
    };
    // Each case makes new managers, since the role and the last connected device of the first
    // would carry over into the second.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        SCOPED_TRACE(c.inviterLeaves ? "the inviter leaves" : "the invited side leaves");
        auto a = side("Alpha"), b = side("Beta");
        link(a, b);
        const Side& leaves = c.inviterLeaves ? a : b;
        const Side& stays = c.inviterLeaves ? b : a;
        // Ends the session beneath the manager instead of calling reset(), so the side that stays
        // sees a lost connection and not a disconnection asked for by the user.
        leaves->session()->disconnect();
        ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
        EXPECT_FALSE(stays->linkedDevice());
        EXPECT_EQ(stays->browsing(), c.browsing);
        EXPECT_EQ(stays->advertising(), c.advertising);
        EXPECT_EQ(stays->foundMultipeerDevices().at(0).status(), "Connected") << "the list keeps the device";
    }
}

// A reset travels to the peer as a message, and each side then tears its link down after a delay
// of one second. It comes back with a new uuid, no role and no last connected device, and the
// user-disconnection flag stays set.
TEST_F(MultipeerManager, ResetTearsBothSidesDownAndRestartsWithoutRetry) {
    auto a = side("Alpha"), b = side("Beta");
    link(a, b);
    const auto oldA = a->deviceUUID(), oldB = b->deviceUUID();
    a.heard->take();
    b.heard->take();

    a->reset(true);
    // Running until idle delivers the message but does not move the clock on to the delayed
    // tear-down, which is why the link still stands below. Only the fast-forward by one second
    // brings it down.
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    EXPECT_EQ(a.heard->take(), std::vector<std::string>{"reload"}) << "the tear-down waits a second";
    EXPECT_EQ(b.heard->take(), std::vector<std::string>{"reload"}) << "the peer resets on the message";
    EXPECT_TRUE(a->linkedDevice());

    ASSERT_TRUE(clock->fastForwardBy(1s)) << clock->lastProblem();
    for (auto* s : {&a, &b}) {
        EXPECT_FALSE((*s)->linkedDevice());
        EXPECT_FALSE((*s)->lastConnectedDeviceUUID());
        EXPECT_TRUE((*s)->userDisconnection());
        EXPECT_EQ((*s)->connectionType(), TMMultipeerManager::kUndecided);
        EXPECT_TRUE((*s)->browsing() && (*s)->advertising()) << "restarted right after the tear-down";
    }
    EXPECT_NE(a->deviceUUID(), oldA);
    EXPECT_NE(b->deviceUUID(), oldB);

    // They find each other again under the new uuids, and nobody invites by itself.
    ASSERT_TRUE(clock->fastForwardBy(20s)) << clock->lastProblem();
    // Twenty seconds cover many looks of the browser. Exactly one entry, under the new uuid, shows
    // that the old one did not linger beside it, and the time would also have let an automatic
    // invitation appear.
    ASSERT_EQ(a->foundMultipeerDevices().size(), 1u);
    EXPECT_EQ(a->foundMultipeerDevices().at(0).uuid(), b->deviceUUID());
    EXPECT_FALSE(a->linkedDevice() || b->linkedDevice());

    // Linked again by hand, a lost connection is no longer retried.
    a->invitePeerAtIndex(0);
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    ASSERT_TRUE(a->linkedDevice());
    // Here `a` is the inviter and stays, the case in which it browsed again in
    // LostLinkRetriesByRole. After a reset it must do neither.
    b->session()->disconnect();
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    EXPECT_FALSE(a->linkedDevice());
    EXPECT_FALSE(a->browsing() || a->advertising());
}

// An advertiser that does not start is dropped, and the next request tries again.
TEST_F(MultipeerManager, AdvertiserThatFailsIsDroppedAndRetried) {
    platform::oslog::LogCapture log;
    // A transport whose passphrase source yields nothing, which makes the start of the advertiser
    // fail.
    auto noPassphrase = Transport::memory([] { return std::optional<std::string>(); });
    auto me = side("Me", noPassphrase);
    me->advertise(true);
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    EXPECT_FALSE(me->advertising());
    auto failures = [&] {
        std::size_t lines = 0;
        // Adds one for each record whose message begins with the prefix; the same text further
        // inside a message does not count.
        for (const auto& r : log.records()) lines += r.message.find("Error starting advertising: ") == 0;
        return lines;
    };
    EXPECT_EQ(failures(), 1u) << log.text();
    // The failure lands on the link's queue, so whether it has already come back is only known
    // once the queues are idle: a second attempt shows as a second failure.
    me->advertise(true);
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    // The capture is not cleared between the attempts, so two means one failure from each. A
    // failed advertiser that was kept would leave the count at one.
    EXPECT_EQ(failures(), 2u) << "a new advertiser is made\n" << log.text();
    EXPECT_FALSE(me->advertising());
}

}  // namespace
