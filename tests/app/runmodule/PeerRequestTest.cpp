// The first controller's requests: what leaves, how long the wait lasts, which reply releases it,
// the stream-sync message, and the remote-request check that judges the reply.
#include <gtest/gtest.h>

#include "app/testcases/functional/RemoteRequests.h"
#include "tests/app/runmodule/TwoControllerFixture.h"
#include "tests/framework/peer/ManagerTestSupport.h"

namespace twocontroller {
namespace {

using vetrix::RemoteRequests;

// Runs requests of controller A on a worker and lets the test play controller B. While B's tap is
// on hold it records requests, and the atQuietMoments hook sends the chosen reply once a new one
// has been recorded. A result has two layers of optional: the outer one says whether the call
// returned, and the inner one is empty when the request passed.
class PeerRequestTest : public TwoControllerFixture {
protected:
    // A's engine sends `operation` with setupPeer while B only records; B's side of the test
    // answers each request it records with `reply` (none: no answer).
    enginetest::Timed<std::optional<Response>> requestAnsweredBy(const std::string& operation, const Value& timeout,
                                                     std::optional<Dictionary> reply) {
        b.tap->hold = true;
        // Counting starts at what B has already recorded, so requests from earlier calls in the
        // same test get no reply. The count sits behind a shared pointer because the hook must
        // advance it and stays set after this method has returned.
        auto answered = std::make_shared<std::size_t>(b.tap->requests().size());
        atQuietMoments = [this, reply, answered] {
            // The hook returns true only when it sent a reply. The count moves before the sending,
            // so the same request is not answered again at the next quiet moment.
            if (!reply || b.tap->requests().size() == *answered) return false;
            *answered = b.tap->requests().size();
            b.manager->sendMessageToPeers(*reply);
            return true;
        };
        return runOnWorker([e = a.engine, operation, timeout] {
            return e->setupPeer(operation, "Light", "10120030", "Checks Home", timeout);
        });
    }
};

// Both cases must fail at once with code 1 rather than sit out the 30 second time-out, because
// setupPeer does not start a wait without a linked device.
TEST_F(PeerRequestTest, WithoutALinkedDeviceNothingLeaves) {
    b.tap->hold = true;
    auto lonely = trelmo::TMMultipeerManager::make(transport, "Lonely");
    struct Case {
        const char* what;
        std::shared_ptr<trelmo::TMMultipeerManager> manager;
    };
    const Case cases[] = {{"no peer link manager", nullptr}, {"a manager with no linked device", lonely}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        a.engine->setMultipeerManager(c.manager);
        auto run = runOnWorker([e = a.engine] { return e->setupPeer("setupHomeManager", "Light", "1", "H", Value(30)); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.elapsed, 0s);
        EXPECT_EQ(failureOf(*run.result), VTDDomora::kNoSecondControllerText);
        EXPECT_EQ(codeOf(*run.result), 1);
        EXPECT_TRUE(consoleHas(*VTDDomora::formatUserLogLine(VTDDomora::kNoSecondControllerText, 2))) << consoleText();
    }
    // Gives a stray message time to arrive; checking at once could miss it.
    settle(1s);
    EXPECT_TRUE(b.tap->requests().empty());
}

TEST_F(PeerRequestTest, TheRequestCarriesExactlyTheFiveKeysAndTheWaitIsTwiceTheWholeSeconds) {
    struct Case {
        Value timeout;
        enginetest::Duration waited;
    };
    // The fraction is dropped before doubling: 2.9 becomes 2 and waits 4 seconds, where doubling
    // first would give 5.8. Zero ends at once but its request is still sent, which is why three
    // requests are counted below.
    const Case cases[] = {{Value(5), 10s}, {Value(2.9), 4s}, {Value(0), 0s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout.description());
        screen->clear();
        auto run = requestAnsweredBy("setupHomeManager", c.timeout, std::nullopt);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.elapsed, c.waited);
        EXPECT_EQ(failureOf(*run.result), VTDDomora::kPeerTimeoutText);
        EXPECT_TRUE(consoleHas(*VTDDomora::formatUserLogLine(VTDDomora::kPeerTimeoutLogText, 2))) << consoleText();
    }
    const auto requests = b.tap->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The timeout travels as given, 5, and not as the doubled wait of 10 seconds.
    EXPECT_EQ(requests[0], (Dictionary{{"responseRequest", Value("setupHomeManager")},
                                       {"accessoryName", Value("Light")},
                                       {"password", Value("10120030")},
                                       {"home", Value("Checks Home")},
                                       {"timeout", Value(5)}}));
    // The code has to go out in the message but must not show up in a log record.
    for (const auto& r : log.records())
        EXPECT_EQ(r.message.find("10120030"), std::string::npos) << "the setup code was logged: " << r.message;
}

// Only a reply that names the awaited operation releases the wait, and it brings its "error".
TEST_F(PeerRequestTest, AReplyReleasesOnlyTheRequestItNames) {
    struct Case {
        const char* operation;
        Dictionary reply;
        bool released;
        std::optional<std::string> response;  // multipeerResponse afterwards
    };
    const std::optional<std::string> before = "before";
    // The replying name may differ from the one sent: readInformationService is released by the
    // funcTCB047 name. Elsewhere the match is strict, so a capital S in SetupHomeManager or a
    // number in place of text leaves the wait running and multipeerResponse untouched. A matching
    // reply without "error" still releases the wait and empties multipeerResponse.
    const Case cases[] = {
        {"setupHomeManager", {{"responseResult", Value("setupHomeManager")}, {"error", Value("")}}, true, ""},
        {"readInformationService",
         {{"responseResult", Value("funcTCB047-ReadInformationService")}, {"error", Value("x")}},
         true,
         "x"},
        {"funcTCF031", {{"responseResult", Value("funcTCF031")}}, true, std::nullopt},
        {"readInformationService", {{"responseResult", Value("changeAccessoryName")}, {"error", Value("")}}, false, before},
        {"setupHomeManager", {{"responseResult", Value("SetupHomeManager")}, {"error", Value("")}}, false, before},
        {"setupHomeManager", {{"responseResult", Value(7)}, {"error", Value("")}}, false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " answered by " + replyLine(c.reply));
        // Starting from a known text separates a reply that was ignored, which leaves "before",
        // from one that stored an empty or missing error.
        a.engine->setMultipeerResponse(before);
        auto run = requestAnsweredBy(c.operation, Value(30), c.reply);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(!*run.result, c.released) << failureOf(*run.result);
        EXPECT_EQ(run.elapsed, c.released ? 0s : 60s);
        EXPECT_EQ(a.engine->multipeerResponse(), c.response);
    }
}

// An early reply's error is stored although no semaphore exists yet, but it does not count toward
// a wait begun later: that one runs its full 10 seconds for a time-out of 5.
TEST_F(PeerRequestTest, AReplyBeforeAnyWaitIsKeptAndTheWaitStillWaits) {
    b.manager->sendMessageToPeers({{"responseResult", Value("setupHomeManager")}, {"error", Value("early")}});
    settle(1s);
    EXPECT_EQ(a.engine->multipeerResponse(), "early");
    EXPECT_FALSE(a.engine->pauseSemaphore());
    auto run = runOnWorker([e = a.engine] { return e->waitForMultipeerResponseWithTimeout(Value(5)); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.elapsed, 10s);
    EXPECT_EQ(failureOf(*run.result), VTDDomora::kPeerTimeoutText);
}

// A reply that comes after its request gave up answers nothing later.
TEST_F(PeerRequestTest, ALateReplyDoesNotReleaseTheNextRequest) {
    // This request must really time out, since the reply sent next is only late if the wait has
    // ended.
    auto first = requestAnsweredBy("setupHomeManager", Value(5), std::nullopt);
    ASSERT_TRUE(first.result && *first.result);
    b.manager->sendMessageToPeers({{"responseResult", Value("setupHomeManager")}, {"error", Value("late")}});
    settle(1s);
    // Whatever the late reply left on the semaphore, the next request waits for its own reply.
    a.engine->pauseSemaphore()->signal();
    // Two leftovers are in place, the late reply and an extra signal, and neither may shorten this
    // wait; the full 10 seconds show that it started afresh.
    auto second = requestAnsweredBy("setupHomeManager", Value(5), std::nullopt);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.elapsed, 10s);
    EXPECT_EQ(failureOf(*second.result), VTDDomora::kPeerTimeoutText);
    // The same operation with a reply of its own passes at last, so the leftovers do not block a
    // proper answer either.
    auto third = requestAnsweredBy("setupHomeManager", Value(5),
                                   Dictionary{{"responseResult", Value("setupHomeManager")}, {"error", Value("")}});
    ASSERT_TRUE(third.result);
    EXPECT_FALSE(*third.result);
    EXPECT_EQ(a.engine->multipeerResponse(), "");
}

TEST_F(PeerRequestTest, StreamSyncAsksThePeerOnlyWhenThisDeviceSends) {
    auto heard = std::make_shared<managertest::Recorder>();
    b.manager->setTestDelegate(heard);
    // The operation's answer is the same in both rounds; whether the peer was asked shows only in
    // B's alerts.
    for (const bool sending : {true, false}) {
        SCOPED_TRACE(sending ? "sending" : "not sending");
        trelmo::DMGlobalData::sharedInstance().setIsSendController(sending);
        auto answer = vetrix::EngineOperations::shared().invoke("multipeerConnectControllers", *a.engine, {});
        ASSERT_TRUE(answer && *answer);
        EXPECT_FALSE((*answer)->didFail());
        EXPECT_EQ((*answer)->response(), Value(VTDDomora::kStreamSyncText));
        settle(1s);
        // B has no stored test of that name: it says so, which shows the name arrived.
        const auto alerts = heard->takeAlerts();
        if (sending) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].message.find(std::string("\"") + VTDDomora::kStreamSyncTestName + "\""), std::string::npos)
                << alerts[0].message;
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
    // Taken off before the test ends, as heard is local to this test while b belongs to the
    // fixture.
    b.manager->setTestDelegate({});
}

// verifyRemoteRequest: the secondary controller's "error" against the expectation.
class RemoteRequestTest : public TwoControllerFixture {
protected:
    // Sends a changeAccessoryName request through verifyRemoteRequest and answers it the way
    // PeerRequestTest does. It uses the fixture's home and accessory, so the tests call
    // shareHome() first; with no reply the call runs into its time-out.
    enginetest::Timed<std::optional<Response>> verify(const std::string& expect, std::optional<Dictionary> reply,
                                          const Value& timeout = Value(30)) {
        b.tap->hold = true;
        auto answered = std::make_shared<std::size_t>(b.tap->requests().size());
        atQuietMoments = [this, reply, answered] {
            if (!reply || b.tap->requests().size() == *answered) return false;
            *answered = b.tap->requests().size();
            b.manager->sendMessageToPeers(*reply);
            return true;
        };
        // Console text and verdicts are checked per call, so what an earlier call left is cleared
        // first.
        screen->clear();
        return runOnWorker([this, expect, timeout] {
            a.engine->logCreateCheckpoint("Verifying renaming accessory by secondary controller", expect);
            return RemoteRequests::verifyRemoteRequest(*a.engine, "changeAccessoryName", expect, accessoryA, "10120030",
                                                       home, timeout, "TCF034");
        });
    }
    static std::string detail(const std::string& t) { return *VTDDomora::formatUserLogLine(t, 3); }
};

TEST_F(RemoteRequestTest, TheOutcomeIsJudgedAgainstTheExpectation) {
    shareHome();
    struct Case {
        const char* error;
        const char* expect;
        const char* actual;
        bool passed;
    };
    // An empty error means the peer succeeded, and the text "x" that it failed. The expected word
    // is compared with its case: "success" does not count as SUCCESS, so an empty error then fails
    // as an unexpected success, while "x" passes as if a failure had been expected.
    const Case cases[] = {
        {"", "SUCCESS", "SUCCESS", true},  {"", "FAILURE", "SUCCESS", false},  {"", "success", "SUCCESS", false},
        {"x", "SUCCESS", "FAILURE", false}, {"x", "FAILURE", "FAILURE", true}, {"x", "success", "FAILURE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("error \"") + c.error + "\", expecting " + c.expect);
        auto run = verify(c.expect, Dictionary{{"responseResult", Value("changeAccessoryName")}, {"error", Value(c.error)}});
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.elapsed, 0s);
        EXPECT_EQ(failureOf(*run.result),
                  c.passed ? "(passed)" : (std::string(c.actual) == "SUCCESS" ? "Unexpected success." : "Unexpected failure."));
        EXPECT_EQ(codeOf(*run.result), c.passed ? 0 : 1);
        EXPECT_TRUE(consoleHas(detail(std::string("Actual: ") + c.actual))) << consoleText();
        EXPECT_TRUE(consoleHas(detail(c.passed ? "PASS" : "FAIL"))) << consoleText();
        // A pass leaves no verdict here; a mismatch is put on record as FAIL.
        EXPECT_EQ(verdicts(), c.passed ? std::vector<std::string>{} : std::vector<std::string>{"TCF034 FAIL"});
    }
    // The requests of all six cases are recorded by now; the first belongs to the case that
    // expected SUCCESS and got an empty error.
    const auto request = b.tap->requests().front();
    EXPECT_EQ(request, (Dictionary{{"responseRequest", Value("changeAccessoryName")},
                                   {"expectedResult", Value("SUCCESS")},
                                   {"accessoryName", Value(accessoryA->name())},
                                   {"accessoryUUID", Value(accessoryA->uniqueIdentifier())},
                                   {"password", Value("10120030")},
                                   {"home", Value(home->name())},
                                   {"homeUUID", Value(home->uniqueIdentifier())},
                                   {"tcName", Value("TCF034")},
                                   {"timeout", Value(30)}}));
}

TEST_F(RemoteRequestTest, NoReplyOrNoErrorEntryFailsWithItsOwnVerdict) {
    shareHome();
    const std::string notReceived = *VTDDomora::formatUserLogLine(RemoteRequests::kNotReceivedText, 2);
    // The reply names the operation, so the wait ends, but without "error" there is nothing to
    // judge. That gives an ERROR verdict, whereas the silence below gives FAIL; the not-received
    // line is logged for both.
    auto noError = verify("SUCCESS", Dictionary{{"responseResult", Value("changeAccessoryName")}});
    ASSERT_TRUE(noError.result);
    EXPECT_EQ(failureOf(*noError.result), RemoteRequests::kNoErrorEntryText);
    EXPECT_TRUE(consoleHas(notReceived)) << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF034 ERROR"});

    auto silent = verify("SUCCESS", std::nullopt, Value(5));
    ASSERT_TRUE(silent.result);
    EXPECT_EQ(silent.elapsed, 10s);
    EXPECT_EQ(failureOf(*silent.result), VTDDomora::kPeerTimeoutText);
    EXPECT_TRUE(consoleHas(notReceived)) << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF034 FAIL"});
}

// It sends without looking for a peer: with none, only the time-out ends it.
TEST_F(RemoteRequestTest, WithoutAPeerItFailsAfterTwiceTheTimeOut) {
    shareHome();
    // This manager has no linked device. setupPeer fails at once in that state, but this path
    // waits out twice 7 seconds.
    auto lonely = trelmo::TMMultipeerManager::make(transport, "Lonely");
    a.engine->setMultipeerManager(lonely);
    auto run = verify("SUCCESS", std::nullopt, Value(7));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.elapsed, 14s);
    EXPECT_EQ(failureOf(*run.result), VTDDomora::kPeerTimeoutText);
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF034 FAIL"});
    EXPECT_TRUE(b.tap->requests().empty());
}

}  // namespace
}  // namespace twocontroller
