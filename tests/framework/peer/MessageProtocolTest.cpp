// What a linked manager does with each message: a plain link endpoint plays the first
// controller, so that every acknowledgement the manager sends can be read.
#include <gtest/gtest.h>

#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/VirtualClock.h"
#include "tests/framework/peer/ManagerTestSupport.h"
#include "tests/framework/store/StoreFixture.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace {

using namespace managertest;
using namespace std::chrono_literals;
using platform::peer::SendMode;
using platform::peer::Transport;
using trelmo::TMMultipeerManager;

// The two values the tests compare. The stream operator gives gtest a readable form, such as "1
// Message received at <date>".
struct Ack {
    std::string response;
    bool result;
    friend bool operator==(const Ack&, const Ack&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Ack& a) { return o << a.result << " " << a.response; }
};

class MessageProtocol : public storetest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The first controller advertises its uuid and browses; the manager shows the browser
        // screen; the first controller invites it.
        first->open({{"uuid", "FIRST"}});
        // The manager must advertise for the first controller's browser to find it, and the
        // virtual second lets discovery happen before firstFound() is used for the invitation.
        second->browse(true);
        second->advertise(true);
        first->advertiser->startAdvertisingPeer();
        first->browser->startBrowsingForPeers();
        ASSERT_TRUE(clock->fastForwardBy(1s)) << clock->lastProblem();
        ASSERT_TRUE(first->firstFound());
        first->browser->invitePeer(first->firstFound(), first->session, std::nullopt, 15);
        ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
        // The fallback device keeps an absent link from dereferencing an empty optional; the
        // comparison is then made against its uuid.
        ASSERT_EQ(second->linkedDevice().value_or(trelmo::TMMultipeerDevice(nullptr, {}, "")).uuid(), "FIRST");
        // Drops the calls made while linking, so each test sees only what its own messages cause.
        heard->take();
    }
    void TearDown() override {
        // Dropped before the base fixture takes the store down, so no late test launch reaches the
        // recorder during teardown.
        second->setTestDelegate({});
        StoreFixture::TearDown();
    }

    void send(const Dictionary& message) {
        // Returns once the clock is idle, so heard->take() and acks() can be read straight after.
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(first->session->sendData(archived(message), first->session->connectedPeers(), SendMode::Reliable).ok());
        ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    }
    // The acknowledgements received since the last call.
    std::vector<Ack> acks() {
        std::vector<Ack> out;
        const auto received = first->get(&peertest::Endpoint::received);
        // The endpoint keeps everything it received, and `seen` marks where the last call stopped:
        // with three messages held and `seen` at 2, only the third is returned.
        for (std::size_t i = seen; i < received.size(); ++i) {
            // Bytes that cannot be unarchived become an "undecodable" entry with a false result
            // instead of being skipped, so they still upset the expected count.
            auto v = platform::foundation::unarchive(received[i], platform::foundation::UnarchiveLimits::propertyListKinds());
            out.push_back({v ? v->at("response").textOr("?") : "undecodable", v && v->at("result").boolOr(false)});
        }
        seen = received.size();
        return out;
    }
    // Cuts the date off an acknowledgement text that ends with one.
    static Ack withoutDate(Ack ack, const std::string& before) {
        // A text that ends right after the prefix is left as it is, so an acknowledgement lacking
        // its date fails the comparison. Whatever follows the prefix is taken as the date without
        // being parsed.
        if (ack.response.rfind(before, 0) == 0 && ack.response.size() > before.size()) ack.response = before + "<date>";
        return ack;
    }

    // Members are built in this order and destroyed in reverse, so the keys, clock and main queue
    // exist before the transport, endpoint and manager and outlive them. Keep new members that
    // depend on others below them.
    peertest::CheapLinkKeys cheapKeys;
    platform::dispatch::VirtualClockScope clock;
    testsupport::MainQueueThread mainQueue;
    std::string passphrase = peertest::freshPassphrase();
    // The endpoint and the manager share this one in-memory transport. The lambda holds its own
    // copy of the passphrase.
    std::shared_ptr<Transport> transport = Transport::memory([p = passphrase] { return std::optional(p); });
    std::shared_ptr<peertest::Endpoint> first =
        std::make_shared<peertest::Endpoint>("First", transport, TMMultipeerManager::kServiceType);
    std::shared_ptr<TMMultipeerManager> second = TMMultipeerManager::make(transport, "Second");
    std::shared_ptr<Recorder> heard = Recorder::attach(*second);
    std::size_t seen = 0;
};

// The first key of the precedence list that is present decides alone.
TEST_F(MessageProtocol, FirstKnownKeyDecides) {
    // Opened before the first message, so the check for the secret after the loop covers every
    // case.
    platform::oslog::LogCapture log;
    header("Stream", 2);
    store().saveContextAndWait(context());
    const std::string secret = "31415926";
    struct Case {
        const char* what;
        Dictionary message;
        std::vector<std::string> heard;
        std::vector<Ack> acks;  // dates cut off
    };
    // Rows with several known keys fix the order between them: response beats responseRequest,
    // which beats action; responseResult beats action too. Then action beats message, message
    // beats testName, testName beats listener, and listener beats stopListenerWithDismissView. A
    // row that expects two empty lists means the manager neither called a delegate nor answered.
    const Case cases[] = {
        {"an acknowledgement is never answered", {{"response", "x"}, {"result", true}, {"responseRequest", "y"}}, {}, {}},
        {"a request goes to the application",
         {{"responseRequest", "setupHomeManager"}, {"password", Value(secret)}, {"action", 1}}, {"request"}, {}},
        {"a reply goes to the application", {{"responseResult", "funcTCF024"}, {"error", ""}, {"action", 1}}, {"result"}, {}},
        {"an action: one acknowledgement, one listener-log call",
         {{"action", "a"}, {"message", "m"}, {"testName", "Stream"}},
         {"listenerLog"},
         {{"Action received on the secondary device at <date>", true}}},
        {"a message: the acknowledgement only", {{"message", "m"}, {"testName", "Stream"}}, {}, {{"Message received at <date>", true}}},
        {"a test name wins over the listener",
         {{"testName", "Stream"}, {"listener", 1}},
         {"runTest Stream"},
         {{"Test \"Stream\". was queued to run on secondary device at <date>", true}}},
        {"the listener", {{"listener", 1}, {"stopListenerWithDismissView", 1}}, {"launchListener"}, {}},
        {"the listener's end", {{"stopListenerWithDismissView", 1}}, {"stopListener"}, {}},
        {"no known key", {{"other", 1}}, {}, {}},
        {"a value of a kind outside the eight is refused whole", {{"action", "a"}, {"bad", Value()}}, {}, {}},
    };
    // One link serves all the cases, so each pass must drain both the recorder and the
    // acknowledgements, or leftovers would count against the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        send(c.message);
        EXPECT_EQ(heard->take(), c.heard);
        std::vector<Ack> got;
        // At most one of the three prefixes fits a text; the other calls hand it on unchanged.
        for (const auto& ack : acks())
            got.push_back(withoutDate(withoutDate(withoutDate(ack, "Action received on the secondary device at "),
                                                  "Message received at "),
                                      "Test \"Stream\". was queued to run on secondary device at "));
        EXPECT_EQ(got, c.acks);
    }
    EXPECT_FALSE(log.contains(secret)) << "messages are never logged";

    // "disconnect" beats everything, and is not answered.
    send({{"disconnect", "disconnect"}, {"testName", "Stream"}});
    // The message also names a saved test, yet only the reload is heard, so the test was not
    // launched. Another virtual second then passes before the check that no answer came.
    EXPECT_EQ(heard->take(), std::vector<std::string>{"reload"});
    ASSERT_TRUE(clock->fastForwardBy(1s)) << clock->lastProblem();
    EXPECT_TRUE(acks().empty());
    EXPECT_TRUE(second->userDisconnection());
    EXPECT_FALSE(second->linkedDevice());
}

// The test launch matches the name as it is (case and diacritics aside) among roots not yet run.
TEST_F(MessageProtocol, TestLaunchMatchesTheNameLiterally) {
    // Each header serves a case. "Ready" has 3 where "Stream" has 2, and "Child" has a parent;
    // both are refused. "Twin" and "twin" both fit "TWIN", and the one added first is expected.
    // "T1" and "Tx" would fit "T*" and "T?" if those were read as wildcards.
    header("Stream", 2);
    header("Ready", 3);
    header("Twin", 2);
    header("twin", 2);
    header("T1", 2);
    header("Tx", 2);
    header("Child", 2, "parent-id");
    store().saveContextAndWait(context());
    // The same text is expected twice: as the acknowledgement's response and in the alert shown on
    // the manager's side.
    auto refusal = [](const std::string& name) {
        return "Received message to launch a test, but there was no test with the name \"" + name + "\".";
    };
    struct Case {
        std::string name;
        std::optional<std::string> runs;  // nothing: refused
    };
    const Case cases[] = {
        {"stream", "Stream"}, {"STRÉAM", "Stream"}, {"Nothing", {}}, {"Ready", {}}, {"Child", {}},
        {"TWIN", "Twin"},     {"T*", {}},            {"T?", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set to true before every message, so finding it false afterwards proves that this
        // message cleared it, whether the test was launched or refused.
        trelmo::DMGlobalData::sharedInstance().setIsSendController(true);
        send({{"testName", Value(c.name)}});
        EXPECT_FALSE(trelmo::DMGlobalData::sharedInstance().isSendController());
        const auto got = acks();
        // Must hold before got[0] is read below.
        ASSERT_EQ(got.size(), 1u);
        if (c.runs) {
            EXPECT_TRUE(got[0].result);
            EXPECT_EQ(heard->take(), std::vector<std::string>{"runTest " + *c.runs});
        } else {
            EXPECT_EQ(got[0], (Ack{refusal(c.name), false}));
            EXPECT_EQ(heard->take(), std::vector<std::string>{"alert"});
            EXPECT_EQ(heard->takeAlerts(), std::vector<TMAlertDescription>{TMAlertDescription::error(refusal(c.name))});
        }
    }
    // The flag lives in a shared instance that outlasts this test, and the last case left it
    // false.
    trelmo::DMGlobalData::sharedInstance().setIsSendController(true);
}

// Hands the manager data directly, from a newly made identity that carries the linked peer's
// display name, "First". It is still turned away, so a matching name is not enough.
TEST_F(MessageProtocol, OnlyTheLinkedPeerIsHeard) {
    platform::oslog::LogCapture log;
    second->didReceiveData(*second->session(), archived({{"action", "a"}}), platform::peer::PeerIdentity::make("First"));
    // Lets any queued handling finish first; otherwise the empty lists could merely mean that
    // nothing had run yet.
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    EXPECT_TRUE(heard->take().empty());
    EXPECT_TRUE(acks().empty());
    // Shows that the data reached the manager and was refused, which the two empty lists alone
    // cannot tell.
    EXPECT_TRUE(log.contains("not linked")) << log.text();
}

}  // namespace
