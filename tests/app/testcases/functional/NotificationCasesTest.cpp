// The notification cases TCF013, TCF014, TCF015, TCF018, TCF020 and TCF030 called by name on the
// simulated accessories, the person at the accessory answering their prompts.
#include "platform/home/DXConstants.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::SimOperation;
using platform::home::SimScript;


Step skip(std::string at) { return {.at = std::move(at), .button = "SKIP"}; }
Step changeOf(std::string at, std::string characteristic, Value value) {
    return {.at = std::move(at), .changes = {{std::move(characteristic), std::move(value)}}};
}

struct CaseRun {
    const char* testCase;
    const char* stem;
    std::vector<Step> steps;
    std::string failure;  // "(passed)" for a pass
    std::int64_t code;
    std::vector<std::string> verdicts;
};

class NotificationCasesTest : public FunctionalCaseFixture {
protected:
    // Runs the case with the person's steps: its failure, code and verdict lines, and one prompt
    // a step.
    void runAndCheck(const CaseRun& c) {
        SCOPED_TRACE(std::string(c.testCase) + " on " + c.stem + ", " + std::to_string(c.steps.size()) + " prompts");
        screen->clear();
        person(c.stem, c.steps);
        const auto run = runCase(c.testCase, c.stem);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        EXPECT_EQ(codeOf(*run.result), c.code);
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        EXPECT_EQ(prompts.size(), c.steps.size());
    }
};

// TCF013 to TCF015 are the engine's notification test with their counts, and write its outcome
// as their verdict: an update with no change, one update per enabling, an update after
// notifications were switched off, and every characteristic skipped.
TEST_F(NotificationCasesTest, CountsOfTheBasicCasesDecideTheirVerdict) {
    const std::string bulbFailure = "Characteristics Power State failed the test.";
    const CaseRun cases[] = {
        {"TCF013", "lightbulb", {}, "(passed)", 0, {"TCF013 PASS"}},
        {"TCF013", "faulty-notify-on-enable", {}, bulbFailure, 1, {"TCF013 FAIL"}},
        {"TCF014", "faulty-notify-on-enable", {changeOf("Power State", "PowerState", Value(true))}, bulbFailure, 1,
         {"TCF014 FAIL"}},
        {"TCF015", "faulty-notify-after-disable", {changeOf("Power State", "PowerState", Value(true))}, bulbFailure,
         1, {"TCF015 FAIL"}},
        {"TCF015", "lightbulb", {skip("Power State"), skip("Brightness"), skip("Hue"), skip("Saturation")},
         "No characteristic verified", 106, {"TCF015 N/A"}},
    };
    useAccessories({"lightbulb", "faulty-notify-on-enable", "faulty-notify-after-disable"}, {});
    for (const auto& c : cases) runAndCheck(c);
}

// TCF018: a skipped characteristic is left out, none verified is not applicable, and the first
// failing one ends the case without a verdict line and without asking for the others.
TEST_F(NotificationCasesTest, TCF018SkipsAndFailures) {
    const CaseRun cases[] = {
        {"TCF018", "lightbulb",
         {changeOf("Power State", "PowerState", Value(true)), skip("Brightness"), skip("Hue"), skip("Saturation")},
         "(passed)", 0, {"TCF018 PASS"}},
        {"TCF018", "lightbulb", {skip("Power State"), skip("Brightness"), skip("Hue"), skip("Saturation")},
         "No characteristics verified", 106, {"TCF018 N/A"}},
        {"TCF018", "faulty-lock-notify", {changeOf("Current Lock", "CurrentLockMechanismState", Value(1))},
         "Characteristics Current Lock Mechanism State failed the test.", 1, {}},
    };
    useAccessories({"lightbulb", "faulty-lock-notify"}, {});
    for (const auto& c : cases) runAndCheck(c);
}

// TCF020 writes each target, counts the current state's updates for 15 s of platform time, then
// reads both back.
TEST_F(NotificationCasesTest, TCF020WritesEachTargetAndWaitsForItsCurrentState) {
    // A covering whose target has no current position beside it.
    const std::string noCurrent = protocoltest::accessoryJson(
        "Half Covering", "101-48-901",
        R"({"type": "WindowCovering", "name": "Blind", "characteristics": [
            {"type": "TargetPosition", "value": 20}, {"type": "PositionState", "value": 2}]})");
    useAccessories({"garage-door", "faulty-lock-notify"}, {{"half-covering", noCurrent}});

    auto run = runCase("TCF020", "garage-door");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "(passed)") << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF020 PASS"});
    const auto writes = linesStartingWith("=> Write target state/position with value: ");
    ASSERT_FALSE(writes.empty());
    EXPECT_GE(run.elapsed, 15s * writes.size());

    // No notification: the case fails before it reads anything back.
    screen->clear();
    run = runCase("TCF020", "faulty-lock-notify");
    EXPECT_EQ(failureOf(*run.result), "Notification was not received.") << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF020 FAIL"});
    EXPECT_TRUE(consoleHas("=> Actual: Notificaton not received"));
    EXPECT_FALSE(consoleHas("=> Verifying target characteristic value"));

    // A write the accessory refuses: its own error, and an error verdict after the failed checkpoint.
    screen->clear();
    const auto refused = platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "No answer.");
    AccessorySimulator::shared().setScript("garage-door", SimOperation::Write, SimScript{.error = refused});
    run = runCase("TCF020", "garage-door");
    ASSERT_TRUE(run.result && *run.result && (*run.result)->error());
    EXPECT_EQ((*run.result)->error()->domain, refused.domain);
    EXPECT_EQ((*run.result)->error()->code, refused.code);
    EXPECT_TRUE((*run.result)->response().isNull());
    EXPECT_EQ(verdicts(), (std::vector<std::string>{"TCF020 FAIL", "TCF020 ERROR"}));
    AccessorySimulator::shared().clearScripts();

    // The target's current counterpart is missing.
    screen->clear();
    run = runCase("TCF020", "half-covering");
    EXPECT_EQ(failureOf(*run.result), "Characteristic not found: Current") << consoleText();
    EXPECT_EQ(codeOf(*run.result), 106);
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF020 N/A"});
}

// TCF030: notifications switched on before the accessory sleeps still arrive once it is woken;
// a skipped characteristic fails the case, and an accessory that sleeps too deeply to wake does too.
TEST_F(NotificationCasesTest, TCF030AfterSleep) {
    useAccessories({"sleepy-lock", "faulty-deep-sleep"}, {});
    auto sleep = [](const char* stem) { return act([stem](OperatorActions& h) { return h.sleep(stem); }); };
    const std::string failure = "Notification verification failed for Current Lock Mechanism State";
    const CaseRun cases[] = {
        // Two updates for one prompt are enough: the count need not be exact.
        {"TCF030", "sleepy-lock",
         {{.at = "low power/sleep mode", .action = sleep("sleepy-lock")},
          {.at = "Current Lock", .changes = {{"CurrentLockMechanismState", Value(0)}, {"CurrentLockMechanismState", Value(2)}}},
          changeOf("Target Lock", "CurrentLockMechanismState", Value(1))},
         "(passed)", 0, {"TCF030 PASS"}},
        {"TCF030", "sleepy-lock", {{.at = "low power/sleep mode", .action = sleep("sleepy-lock")}, skip("Current Lock")},
         failure, 1, {"TCF030 FAIL"}},
        {"TCF030", "faulty-deep-sleep", {{.at = "low power/sleep mode", .action = sleep("faulty-deep-sleep")}},
         failure, 1, {"TCF030 FAIL"}},
    };
    for (const auto& c : cases) {
        runAndCheck(c);
        EXPECT_TRUE(consoleHas("All notifications enabled"));
    }
}

// Where no test screen shows a prompt, a case fails at once with that reason rather than going on
// as if the person had acted.
TEST_F(NotificationCasesTest, PromptNoScreenShowsFailsTheCase) {
    useAccessories({"lightbulb", "sleepy-lock"}, {});
    engine().setTestVC(nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"TCF014", "lightbulb"}, {"TCF018", "lightbulb"}, {"TCF023", "lightbulb"},
        {"TCF029", "sleepy-lock"}, {"TCF030", "sleepy-lock"}};
    for (const auto& [testCase, stem] : cases) {
        SCOPED_TRACE(testCase);
        person(stem, {});
        const auto run = runCase(testCase, stem);
        EXPECT_EQ(failureOf(*run.result), VTDDomora::kUserNotAskedText);
        EXPECT_EQ(codeOf(*run.result), 1);
        EXPECT_TRUE(prompts.empty());
    }
}

}  // namespace
}  // namespace functionaltest
