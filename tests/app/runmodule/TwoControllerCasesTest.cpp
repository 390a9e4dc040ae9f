// The cases that need a second controller, run on A while B's responder answers over the peer
// link: TCF031, TCF034, TCB040, TCB042, TCB047 and its body, and the IP cases TCI007, TCI014 and
// TCI039.  The person taps the prompts on A
// and acts on the simulator (puts the accessory to sleep, accepts the invitation on B, removes
// B's user); B's own prompts, when it has any, are answered on B's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/discovery/DiscoveryCases.h"
#include "app/testcases/functional/TwoControllerCases.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXUser.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/app/runmodule/TwoControllerFixture.h"

namespace twocontroller {
namespace {

using functionaltest::Step;
using platform::home::AccessorySimulator;
using platform::home::OperatorActions;
using vetrix::TwoControllerCases;

std::string selectorOf(const std::string& testCase) { return "func" + testCase + ":password:toHome:withTimeout:"; }

class TwoControllerCaseTest : public TwoControllerFixture {
protected:
    // The case on `stem` through the registry, as the run manager calls it.
    enginetest::Timed<std::optional<Response>> run(const std::string& selector, const std::string& stem,
                                                   std::optional<Value> testData = std::nullopt,
                                                   std::optional<int> timeout = std::nullopt) {
        auto args = arguments(stem);
        if (timeout && args.size() > 3) args[3] = Value(*timeout);
        if (testData) args.push_back(*testData);
        auto run = runOnWorker([selector, args]() -> std::optional<Response> {
            auto answer = vetrix::EngineOperations::shared().invoke(selector, engine(), args);
            if (!answer) return Response(Value("no operation " + selector), platform::foundation::Error{"test", -1, {}});
            return *answer;
        });
        if (!run.result) ADD_FAILURE() << selector << " did not end";
        return run;
    }

    static Step reminder() { return {.at = TwoControllerCases::kReminderTitle}; }
    // The person accepts A's invitation on B before tapping OK.
    Step acceptOnB() {
        return {.at = "Accept Invitation", .action = act([](OperatorActions& h) { return h.acceptInvitation(kAccountB); })};
    }
    static Step removeB() {
        return {.at = "Remove user", .action = act([](OperatorActions& h) { return h.setManageUsers("remove"); })};
    }
    static Step sleepNow(const std::string& stem) {
        return {.at = "low power/sleep state", .action = act([stem](OperatorActions& h) { return h.sleep(stem); })};
    }

    std::string lastVerdict() {
        const auto v = verdicts();
        return v.empty() ? "(none)" : v.back();
    }
    bool bIsUserOf(const std::shared_ptr<platform::home::DXHome>& h) const {
        for (const auto& u : h->users())
            if (u->userID() == kAccountB) return true;
        return false;
    }
    // A's home of the case, once paired.
    std::shared_ptr<platform::home::DXHome> caseHome() const { return engine().findHomeWithName(kCaseHome); }
};

// B signed in to A's account: it sees A's home at once.
class SameAccountCaseTest : public TwoControllerCaseTest {
protected:
    std::string accountOfB() const override { return ""; }
};

// Each row is a test of its own: the home, B's user and B's home manager start fresh.
struct PassRow {
    const char* testCase;
    const char* stem;
    int removesB;  // the person removes B's user at the "Remove user" prompt
    enginetest::Duration atLeast;  // the sync waits
};
std::string rowName(const ::testing::TestParamInfo<PassRow>& info) { return info.param.testCase; }

class TwoAccountPassTest : public TwoControllerCaseTest, public ::testing::WithParamInterface<PassRow> {};

TEST_P(TwoAccountPassTest, PassesWithTheSecondUserInvited) {
    const auto& c = GetParam();
    const std::string name = c.testCase;
    useAccessories({c.stem}, {});
    AccessorySimulator::shared().setManageUsersAction(platform::home::SimManageUsers::InviteUser);
    std::vector<Step> steps{reminder(), acceptOnB()};
    if (c.removesB) steps.push_back(removeB());
    person(c.stem, steps);
    auto r = run(selectorOf(name), c.stem);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "(passed)") << consoleText();
    EXPECT_EQ(lastVerdict(), name + " PASS") << consoleText();
    EXPECT_GE(r.elapsed, c.atLeast);
    EXPECT_EQ(prompts.size(), steps.size());
    auto h = caseHome();
    ASSERT_TRUE(h);
    // TCB042 took B's user out again; the others leave it in.
    EXPECT_EQ(bIsUserOf(h), !c.removesB);
    if (name == "TCF034") {
        // Renamed on B, seen on A.
        ASSERT_EQ(h->accessories().size(), 1u);
        EXPECT_TRUE(std::regex_match(h->accessories().front()->name(), std::regex("iAccessory[1-9][0-9]{3}")))
            << h->accessories().front()->name();
    }
    if (name == "TCI007") {
        EXPECT_TRUE(consoleHas("Waiting 120 seconds for changes to be synced over")) << consoleText();
        EXPECT_TRUE(b.tap->requests().size() >= 2u) << "B was asked to read";
    }
    if (name == "TCB040") {
        // B read as a member, and its invitations were refused before the grant and after the
        // revocation.
        EXPECT_EQ(countLines("=> Actual: FAILURE"), 2u) << consoleText();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoAccountPassTest,
                         ::testing::Values(PassRow{"TCF034", "lightbulb", 0, 240s}, PassRow{"TCB040", "lock", 0, 360s},
                                           PassRow{"TCB042", "lock", 1, 240s},
                                           // The invitation's sync, the case's own 120-s pause, the removal's sync.
                                           PassRow{"TCI007", "lightbulb", 1, 360s}),
                         rowName);

// TCF034 is refused when the tester closes the manage-users screen without inviting.
TEST_F(TwoControllerCaseTest, ACancelledInvitationEndsTCF034) {
    useAccessories({"lightbulb"}, {});
    AccessorySimulator::shared().setManageUsersAction(platform::home::SimManageUsers::Cancel);
    person("lightbulb", {reminder()});
    auto r = run(selectorOf("TCF034"), "lightbulb");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "Add user failed");
    EXPECT_EQ(lastVerdict(), "TCF034 FAIL") << consoleText();
    EXPECT_EQ(b.tap->requests().size(), 1u) << "only the set-up went to B";
}

// B's invitation succeeds once B administers the home: made so by the test just before step 12,
// the remote check fails there.  B's own "Accept Invitation" prompt shows on B's screen, where the
// person answers it.
TEST_F(TwoControllerCaseTest, TCB040FailsWhenTheSecondUserMayInviteAtItsLastCheck) {
    useAccessories({"lock"}, {});
    auto consoleB = std::make_shared<enginetest::RecordingScreen>();
    std::shared_ptr<enginetest::PresentingTestScreen> screenB;
    std::shared_ptr<platform::ui::Window> windowB;
    testsupport::runOnMainQueue(
        [&] {
            screenB = std::make_shared<enginetest::PresentingTestScreen>(consoleB);
            windowB = std::make_shared<platform::ui::Window>();
            windowB->setRootViewController(screenB);
            // Shown, while A's window stays the key one.
            windowB->makeKeyAndVisible();
            keyWindow.window->makeKeyAndVisible();
        },
        "B's screen");
    b.engine->setTestVC(screenB);
    person("lock", {reminder(), acceptOnB()});
    const auto onA = atQuietMoments;
    // B's requests are handed on by the test: the second "inviteUser" only after B was made
    // administrator.
    b.tap->hold = true;
    auto handedOn = std::make_shared<std::size_t>(0);
    auto invitations = std::make_shared<int>(0);
    atQuietMoments = [this, onA, handedOn, invitations, windowB] {
        std::shared_ptr<platform::ui::AlertController> alertB;
        testsupport::runOnMainQueue([&] { alertB = platform::ui::Driver(windowB).presentedAlert(); }, "a look at B");
        if (alertB) {
            bool tapped = false;
            testsupport::runOnMainQueue([&] { tapped = platform::ui::Driver(windowB).tapAlertAction("OK"); }, "a tap on B");
            return tapped;
        }
        const auto requests = b.tap->requests();
        if (*handedOn < requests.size()) {
            const Dictionary request = requests[(*handedOn)++];
            const bool grantFirst = text(request, "responseRequest") == "inviteUser" && ++*invitations == 2;
            platform::dispatch::Queue::global()->async([this, request, grantFirst] {
                if (grantFirst) {
                    auto h = caseHome();
                    for (const auto& u : h ? h->users() : std::vector<std::shared_ptr<platform::home::DXUser>>{})
                        if (u->userID() == kAccountB) engine().updateAdministratorAccess(u, h, Value(true));
                }
                b.delegate->handleMultipeerResponseRequested(request);
            });
            return true;
        }
        return onA();
    };
    // B's invitation takes its 120-s sync and the prompt: A waits twice 100 s for its reply.
    auto r = run(selectorOf("TCB040"), "lock", std::nullopt, 100);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "Unexpected success.") << consoleText();
    EXPECT_EQ(lastVerdict(), "TCB040 FAIL") << consoleText();
    EXPECT_EQ(*invitations, 2);
    // Step 9 passed: B, then no administrator, could not invite.
    EXPECT_EQ(countLines("=> Actual: FAILURE"), 1u) << consoleText();
    b.engine->setTestVC(nullptr);
    testsupport::runOnMainQueue(
        [&] {
            screenB.reset();
            windowB.reset();
        },
        "B's screen to go");
}

// TCI007 whose removal the tester cancels: the FAIL verdict and the removal's failure.
TEST_F(TwoControllerCaseTest, TCI007FailsWithTheRemovalsFailureWhenTheRemovalIsRefused) {
    useAccessories({"lightbulb"}, {});
    AccessorySimulator::shared().setManageUsersAction(platform::home::SimManageUsers::InviteUser);
    person("lightbulb", {reminder(), acceptOnB(),
                         {.at = "Remove user", .action = act([](OperatorActions& h) { return h.setManageUsers("cancel"); })}});
    auto r = run(selectorOf("TCI007"), "lightbulb");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "Failed to remove user") << consoleText();
    EXPECT_EQ(lastVerdict(), "TCI007 FAIL") << consoleText();
    auto h = caseHome();
    ASSERT_TRUE(h);
    EXPECT_TRUE(bIsUserOf(h)) << "B's user stays";
}

// TCI014 on a bridge: the person adds endpoints at the prompt; A writes to the last accessory, B
// to the one before, and A reads B's write back from the device.
struct EndpointRow {
    const char* what;
    const char* stem;
    int added;  // endpoints the person adds at the prompt
    const char* failure;
};
class TCI014Test : public SameAccountCaseTest, public ::testing::WithParamInterface<EndpointRow> {
protected:
    void SetUp() override {
        SameAccountCaseTest::SetUp();
        // B's "writeAccessory" is the discovery cases' write.
        vetrix::registerDiscoveryTestCases();
    }
};

TEST_P(TCI014Test, TheNewEndpointsAreTheHomesLastTwoAndBothControllersWriteThem) {
    const auto& c = GetParam();
    useAccessories({c.stem}, {});
    const std::string stem = c.stem;
    const int added = c.added;
    person(c.stem, {reminder(), {.at = TwoControllerCases::kAddEndpointsPrompt, .action = act([stem, added](OperatorActions& h) {
                                     platform::foundation::Result<void> done;
                                     for (int i = 0; i < added && done; ++i) done = h.addBridgedAccessory(stem);
                                     return done;
                                 })}});
    auto r = run(selectorOf("TCI014"), c.stem);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), c.failure) << consoleText();
    EXPECT_TRUE(consoleHas("Waiting 60 seconds for Skyvault sync over")) << consoleText();
    EXPECT_GE(r.elapsed, 60s);
    if (std::string(c.failure) != "(passed)") {
        EXPECT_EQ(lastVerdict(), "TCI014 FAIL") << consoleText();
        EXPECT_TRUE(consoleHas(TwoControllerCases::kNotExposedText)) << consoleText();
        for (const auto& q : b.tap->requests()) EXPECT_NE(text(q, "responseRequest"), "writeAccessory");
        return;
    }
    EXPECT_EQ(lastVerdict(), "TCI014 PASS") << consoleText();
    auto h = caseHome();
    ASSERT_TRUE(h);
    const auto accessories = h->accessories();
    ASSERT_EQ(accessories.size(), 5u);
    // B was asked to write the one before the last, and did: A reads its value back from the device.
    bool asked = false;
    for (const auto& q : b.tap->requests())
        if (text(q, "responseRequest") == "writeAccessory")
            asked = text(q, "accessoryUUID") == accessories[3]->uniqueIdentifier();
    EXPECT_TRUE(asked) << "B was not asked to write the second-to-last accessory";
    for (const auto& [device, index] : {std::pair{"bridge/3", 3}, std::pair{"bridge/4", 4}}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(accessories[index]->deviceIdentifier(), device);
        auto power = accessories[index]->services()[1]->characteristics()[0];
        ASSERT_EQ(power->characteristicType(), platform::home::DXCharacteristicTypePowerState);
        EXPECT_EQ(AccessorySimulator::shared().value(device, platform::home::DXCharacteristicTypePowerState), Value(true))
            << "the write did not reach the device";
        auto read = runOnWorker([power] {
            auto done = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
            power->readValueWithCompletionHandler([done](auto e) { done->set(e); });
            auto e = done->wait();
            return e && !*e;
        });
        ASSERT_TRUE(read.result && *read.result) << "A's read failed";
        EXPECT_EQ(power->value(), Value(true));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, TCI014Test,
    ::testing::Values(EndpointRow{"TwoEndpoints", "bridge", 2, "(passed)"},
                      EndpointRow{"OneEndpoint", "bridge", 1, TwoControllerCases::kNotExposedText},
                      EndpointRow{"FaultyBridge", "faulty-bridge-endpoints", 2, TwoControllerCases::kNotExposedText}),
    [](const auto& info) { return std::string(info.param.what); });

// B signed in to another account, never invited, does not see the home: TCI014's remote read fails.
TEST_F(TwoControllerCaseTest, TCI014FailsItsRemoteReadWithTheSecondControllerInAnotherAccount) {
    useAccessories({"bridge"}, {});
    person("bridge", {reminder()});
    auto r = run(selectorOf("TCI014"), "bridge");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "Unexpected failure.") << consoleText();
    EXPECT_EQ(lastVerdict(), "TCI014 FAIL") << consoleText();
    EXPECT_EQ(prompts.size(), 1u) << "the endpoints were never asked for";
}

struct NotifyRow {
    const char* stem;
    const char* failure;
    const char* count;  // the checkpoint's count when it fails
};
class TCF031Test : public SameAccountCaseTest, public ::testing::WithParamInterface<NotifyRow> {};

TEST_P(TCF031Test, CountsTheNotificationsOfTheSecondControllersWrite) {
    const auto& c = GetParam();
    useAccessories({c.stem}, {});
    person(c.stem, {reminder(), sleepNow(c.stem)});
    auto r = run(selectorOf("TCF031"), c.stem);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), c.failure) << consoleText();
    EXPECT_EQ(lastVerdict(), std::string("TCF031") + (c.count ? " FAIL" : " PASS")) << consoleText();
    if (c.count) {
        EXPECT_TRUE(consoleHas(std::string("=> Actual: ") + c.count)) << consoleText();
    }
    // The write request names the characteristic.
    bool sent = false;
    for (const auto& q : b.tap->requests())
        if (text(q, "responseRequest") == "funcTCF031") sent = text(q, "characteristicUUID") != "(missing)";
    EXPECT_TRUE(sent);
    EXPECT_TRUE(engine().skipCharTypeCheck());
    EXPECT_GE(r.elapsed, TwoControllerCases::kNotificationWindow);
}

INSTANTIATE_TEST_SUITE_P(Accessories, TCF031Test,
                         ::testing::Values(NotifyRow{"sleepy-lock", "(passed)", nullptr},
                                           NotifyRow{"faulty-deep-sleep", TwoControllerCases::kNoNotificationsText, "0"}),
                         [](const auto& info) {
                             std::string n = info.param.stem;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

struct SyncRow {
    const char* what;
    const char* selector;
    std::optional<Value> testData;
    const char* name;
};
class TCB047Test : public SameAccountCaseTest, public ::testing::WithParamInterface<SyncRow> {};

TEST_P(TCB047Test, ReadsOnTheSecondControllerAfterTheSyncAndRemovesTheAccessory) {
    const auto& c = GetParam();
    useAccessories({"lock"}, {});
    person("lock", {reminder()});
    auto r = run(c.selector, "lock", c.testData);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), "(passed)") << consoleText();
    EXPECT_TRUE(consoleHas(*VTDDomora::formatUserLogLine(c.name, VTDDomora::kLogTitle))) << consoleText();
    const auto v = verdicts();
    ASSERT_FALSE(v.empty());
    for (const auto& line : v) EXPECT_EQ(line.rfind(std::string(c.name) + " ", 0), 0u) << line;
    EXPECT_EQ(v.back(), std::string(c.name) + " PASS");
    EXPECT_TRUE(consoleHas("Wait 60 seconds for changes to be synced over")) << consoleText();
    EXPECT_GE(r.elapsed, 60s);
    auto h = caseHome();
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->accessories().empty()) << "the accessory is still in the home";
}

INSTANTIATE_TEST_SUITE_P(
    Names, TCB047Test,
    ::testing::Values(SyncRow{"TCB047", "funcTCB047:password:toHome:withTimeout:", std::nullopt, "TCB047"},
                      SyncRow{"TCI039", TwoControllerCases::kBodySelector,
                              Value(Dictionary{{"TCName", Value("TCI039")}}), "TCI039"},
                      SyncRow{"Unnamed", TwoControllerCases::kBodySelector, Value(),
                              TwoControllerCases::kBodyDefaultName},
                      // The IP case runs the body as it is: no transport check, so the Bluetooth
                      // LE lock passes too.
                      SyncRow{"TCI039Case", "funcTCI039:password:toHome:withTimeout:", std::nullopt, "TCI039"}),
    [](const auto& info) { return std::string(info.param.what); });

// Without a linked second controller each case pairs (the Bluetooth LE ones check the transport
// first) and ends at the peer set-up; with B linked but silent, after twice the time-out.
struct SetUpRow {
    const char* testCase;
    const char* stem;
    const char* heading;
    bool silent;  // B linked but its responder gone; else no device linked
};
class NoSecondControllerTest : public TwoControllerCaseTest, public ::testing::WithParamInterface<SetUpRow> {};

TEST_P(NoSecondControllerTest, TheCaseEndsAtThePeerSetUpWithTheErrorVerdict) {
    const auto& c = GetParam();
    std::shared_ptr<trelmo::TMMultipeerManager> lonely;
    if (c.silent) {
        b.tap->hold = true;
    } else {
        lonely = trelmo::TMMultipeerManager::make(transport, "Lonely");
        a.engine->setMultipeerManager(lonely);
    }
    useAccessories({c.stem}, {});
    person(c.stem, {reminder()});
    auto r = run(selectorOf(c.testCase), c.stem);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(failureOf(*r.result), c.silent ? VTDDomora::kPeerTimeoutText : VTDDomora::kNoSecondControllerText)
        << consoleText();
    if (!c.silent) {
        EXPECT_TRUE(consoleHas(VTDDomora::kNoSecondControllerText)) << consoleText();
    }
    EXPECT_TRUE(consoleHas(c.heading)) << consoleText();
    EXPECT_EQ(lastVerdict(), std::string(c.testCase) + " ERROR") << consoleText();
    auto state = OperatorActions(AccessorySimulator::shared()).state(c.stem);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->paired) << "the case did not pair first";
    // Twice the time-out of 60 s, from the request on.
    const auto waited = c.silent ? 120s : 0s;
    EXPECT_GE(r.elapsed, waited);
    EXPECT_LT(r.elapsed, waited + 30s);
    settle(1s);
    EXPECT_EQ(b.tap->requests().size(), c.silent ? 1u : 0u);
}

std::vector<SetUpRow> setUpRows() {
    std::vector<SetUpRow> rows;
    for (bool silent : {false, true}) {
        rows.push_back({"TCF031", "sleepy-lock", TwoControllerCases::kLinkFailedHeading, silent});
        rows.push_back({"TCF034", "lightbulb", TwoControllerCases::kLinkFailedHeading, silent});
        rows.push_back({"TCB040", "lock", TwoControllerCases::kPeersFailedHeading, silent});
        rows.push_back({"TCB042", "lock", TwoControllerCases::kPeersFailedHeading, silent});
        rows.push_back({"TCB047", "lock", TwoControllerCases::kPeersFailedHeading, silent});
        rows.push_back({"TCI007", "lightbulb", TwoControllerCases::kLinkFailedHeading, silent});
        rows.push_back({"TCI014", "bridge", TwoControllerCases::kLinkFailedHeading, silent});
        rows.push_back({"TCI039", "lightbulb", TwoControllerCases::kPeersFailedHeading, silent});
    }
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Cases, NoSecondControllerTest, ::testing::ValuesIn(setUpRows()), [](const auto& info) {
    return std::string(info.param.testCase) + (info.param.silent ? "_Silent" : "_Unlinked");
});

TEST_F(TwoControllerCaseTest, TheIPCasesAreNotApplicableToABluetoothLEAccessory) {
    useAccessories({"lock"}, {});
    for (const char* testCase : {"TCI007", "TCI014"}) {
        SCOPED_TRACE(testCase);
        screen->clear();
        person("lock", {reminder()});
        auto r = run(selectorOf(testCase), "lock");
        ASSERT_TRUE(r.result);
        EXPECT_EQ(codeOf(*r.result), 106) << consoleText();
    }
    settle(1s);
    EXPECT_TRUE(b.tap->requests().empty()) << "a request left before the transport check";
}

TEST_F(TwoControllerCaseTest, TheBluetoothLECasesAreNotApplicableOverIP) {
    useAccessories({"lightbulb"}, {});
    for (const char* testCase : {"TCB040", "TCB042"}) {
        SCOPED_TRACE(testCase);
        screen->clear();
        person("lightbulb", {reminder()});
        auto r = run(selectorOf(testCase), "lightbulb");
        ASSERT_TRUE(r.result);
        EXPECT_EQ(codeOf(*r.result), 106) << consoleText();
    }
    settle(1s);
    EXPECT_TRUE(b.tap->requests().empty()) << "a request left before the transport check";
}

}  // namespace
}  // namespace twocontroller
