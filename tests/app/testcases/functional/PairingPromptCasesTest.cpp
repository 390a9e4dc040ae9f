// TCF001, TCF011, TCF012 and TCF100 called by name on the simulated accessories, with the person
// at the accessory and at the controller.
#include "app/testcases/functional/PairingPromptCases.h"
#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/DXHome.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;

class PairingPromptCasesTest : public FunctionalCaseFixture {};

// TCF001 asks once it has paired; what the person saw decides.  It pauses 5 s of platform time
// before it pairs.
TEST_F(PairingPromptCasesTest, TCF001TheAnswerDecides) {
    struct Case {
        const char* answer;
        std::string failure;
        bool kvr;
    };
    const Case cases[] = {{"NO", "(passed)", false}, {"YES", "KVR popup detected.", true}};
    useAccessories({"lightbulb"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        screen->clear();
        engine().setHasKVRPopup(!c.kvr);
        person("lightbulb", {{.at = "Add Anyway", .button = c.answer}});
        const auto run = runCase("TCF001", "lightbulb");
        ASSERT_TRUE(run.result && *run.result);
        const Response& r = **run.result;
        EXPECT_EQ(failureOf(r), c.failure) << consoleText();
        if (!c.kvr) {
            EXPECT_TRUE(r.response().isNull()) << "a pass carries no value";
            EXPECT_FALSE(r.error());
        } else {
            EXPECT_EQ(r.response(), Value("KVR popup detected."));
            EXPECT_EQ(codeOf(r), VTDDomora::kErrorCodeFailed);
        }
        EXPECT_EQ(engine().hasKVRPopup(), c.kvr);
        EXPECT_EQ(engine().popUpDispatchCounter(), 2);
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string("TCF001 ") + (c.kvr ? "FAIL" : "PASS")});
        EXPECT_TRUE(consoleHas(std::string("=> Actual: ") + c.answer)) << consoleText();
        EXPECT_GE(run.elapsed, vetrix::PairingPromptCases::kWarningPause);
        EXPECT_EQ(prompts, std::vector<std::string>{"Verify Popup from Domora: Did you see an \"Add Domora Accessory\" "
                                                    "popup and tap \"Add Anyway\"?"});
    }
}

// TCF011: signed out, it fails once the person acknowledged, without pairing; signed in, what the
// tester does on the manage-users screen decides.
TEST_F(PairingPromptCasesTest, TCF011InvitesAUserWhileSignedIn) {
    struct Case {
        const char* what;
        bool signedIn;
        const char* choice;
        std::string failurePrefix;  // "(passed)" for a pass
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        {"signed out", false, "invite", "Skyvault account is not setup on this device.", {}},
        {"screen cancelled", true, "cancel", "Adding user failed with error: Error Domain=", {"TCF011 FAIL"}},
        {"a user removed instead", true, "remove", "Home is not shared!", {"TCF011 FAIL"}},
        {"a user invited", true, "invite", "(passed)", {"TCF011 PASS"}},
    };
    useAccessories({"lightbulb"}, {});
    OperatorActions hands(AccessorySimulator::shared());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        if (c.signedIn) hands.signIn();
        else hands.signOut();
        ASSERT_TRUE(hands.setManageUsers(c.choice));
        if (c.signedIn) person("lightbulb", {});
        else person("lightbulb", {{.at = "Please sign into your Skyvault account"}});
        const auto run = runCase("TCF011", "lightbulb");
        ASSERT_TRUE(run.result && *run.result);
        const std::string failure = failureOf(*run.result);
        EXPECT_EQ(failure.rfind(c.failurePrefix, 0), 0u) << failure << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        if (!c.signedIn) {
            EXPECT_FALSE(AccessorySimulator::shared().isPaired("lightbulb")) << "it never pairs signed out";
            EXPECT_EQ(prompts.size(), 1u);
        }
        if (failure == "(passed)") {
            EXPECT_EQ((*run.result)->response(), Value(std::string()));
            EXPECT_TRUE(consoleHas("=> Actual: User added"));
        }
        if (c.signedIn && failure != "(passed)") {
            EXPECT_TRUE(consoleHas("=> Actual: User not added")) << consoleText();
        }
    }
}

// TCF012: the person switches the accessory off, it is removed, and switched on again; an
// accessory that keeps its pairing refuses the second pairing, one that forgets it at boot does not.
TEST_F(PairingPromptCasesTest, TCF012TheSecondPairingMustFail) {
    struct Case {
        const char* stem;
        std::string failure;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        // The failing second pairing closes its own checkpoint with a fail verdict first.
        {"lightbulb", "(passed)", {"TCF012 FAIL", "TCF012 PASS"}},
        {"faulty-pairing-forget", "Second pair attempt should fail", {"TCF012 FAIL"}},
    };
    useAccessories({"lightbulb", "faulty-pairing-forget"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const std::string stem = c.stem;
        person(stem, {{.at = "Please turn off the accessory", .action = act([stem](OperatorActions& h) { return h.unplug(stem); })},
                      {.at = "Please turn on the accessory",
                       .action = act([stem](OperatorActions& h) { return h.plug(stem); }),
                       .waitBeforeTap = OperatorActions::kBootTime * 2}});
        const auto run = runCase("TCF012", c.stem);
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        if (c.failure == "(passed)") {
            EXPECT_EQ((*run.result)->response(), Value("SUCCESS"));
        }
        const auto lines = console();
        EXPECT_TRUE(lines.empty() || lines.front() != "TCF012") << "no title line";
    }
}

// TCF100 compares the number signed: 3 passes, 4 fails, and a negative one passes.  A network
// accessory's number is its record's "s#", here pinned.
TEST_F(PairingPromptCasesTest, TCF100NumberTable) {
    struct Case {
        const char* number;
        bool passes;
    };
    const Case cases[] = {{"3", true}, {"4", false}, {"-1", true}};
    std::vector<std::pair<std::string, std::string>> files;
    int code = 910;
    for (const auto& c : cases) {
        files.emplace_back(
            std::string("pinned-") + c.number,
            protocoltest::accessoryJson(std::string("Pinned ") + c.number, "101-48-" + std::to_string(code++),
                                        R"({"type": "Switch", "name": "Switch", "characteristics": [{"type": "PowerState", "value": false}]})",
                                        std::string(R"("discovery": {"txtFixed": {"s#": ")") + c.number + R"("}})"));
    }
    useAccessories({}, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        screen->clear();
        const std::string stem = std::string("pinned-") + c.number;
        person(stem, {{.at = "Please reset the accessory", .action = act([stem](OperatorActions& h) { return h.factoryReset(stem); })}});
        const auto run = runCase("TCF100", stem);
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(failureOf(*run.result), c.passes ? std::string("(passed)")
                                                   : "State number is not reset to less or equal to 3. (" +
                                                         std::string(c.number) + ") \r")
            << consoleText();
        EXPECT_TRUE(consoleHas(std::string("=> Actual: ") + c.number)) << consoleText();
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string("TCF100 ") + (c.passes ? "PASS" : "FAIL")});
    }
}

// TCF100 reads a Bluetooth LE accessory's number from its advertisement: 1 after the reset on the
// lock, 9 kept on the faulty one.
TEST_F(PairingPromptCasesTest, TCF100ReadsABluetoothAccessorysAdvertisement) {
    useAccessories({"lock", "faulty-gsn-reset"}, {});
    for (const auto& [stem, failure] : {std::pair<std::string, std::string>{"lock", "(passed)"},
                                        {"faulty-gsn-reset", "State number is not reset to less or equal to 3. (9) \r"}}) {
        SCOPED_TRACE(stem);
        screen->clear();
        const std::string s = stem;
        person(s, {{.at = "Please reset the accessory", .action = act([s](OperatorActions& h) { return h.factoryReset(s); })}});
        const auto run = runCase("TCF100", s);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), failure) << consoleText();
    }
}

}  // namespace
}  // namespace functionaltest
