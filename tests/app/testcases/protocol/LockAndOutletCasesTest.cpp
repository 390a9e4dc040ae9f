// TCH015 and TCH017 over simulated accessories, called by name as the run manager calls them, with
// a person at the prompts who turns the lock and plugs appliances in; every wait on the virtual
// clock.  Also: each interactive case ends at once when no test screen shows its prompt.
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/FanAndLightbulbCases.h"
#include "app/testcases/protocol/LockAndOutletCases.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/protocol/PersonFixture.h"

namespace protocoltest {
namespace {

using namespace std::chrono_literals;
namespace home = platform::home;
using platform::home::SimOperation;
using platform::home::SimScript;

// Two of these texts differ only by the word "Characteristic". The longer one comes from the check
// after a manual change, the shorter one from the phase where the controller writes, so an
// expected text also tells which phase failed.
constexpr const char* kTargetMissed = "Notification for Lock Target State Characteristic was not received.";
constexpr const char* kCurrentReceived = "Notification for Lock Current State Characteristic was received successfully.";
constexpr const char* kWritePhaseMissed = "Notification for Lock Target State was not received.";

// A lock of the test's own: its Lock Mechanism service holds `characteristics`.
std::string lockJson(const std::string& name, const std::string& code, const std::string& characteristics) {
    // The characteristics are pasted in as the contents of a JSON array, so callers pass objects
    // separated by commas, without brackets or a trailing comma.
    return accessoryJson(name, code,
                         R"({"type": "LockMechanism", "name": "Lock", "characteristics": [)" + characteristics + "]}");
}
std::string outletJson(const std::string& name, const std::string& code, const std::string& characteristics) {
    return accessoryJson(name, code, R"({"type": "Outlet", "name": "Outlet", "characteristics": [)" + characteristics + "]}");
}

// Adds to the person fixture the lock cases and a person who turns the lock when prompted.
class LockCaseTest : public PersonFixture {
protected:
    void SetUp() override {
        PersonFixture::SetUp();
        // Runs find their case by name in the shared operations, so registration has to come
        // before the first runByName.
        vetrix::LockAndOutletCases::registerIn(vetrix::EngineOperations::shared());
    }
    // The person turns the lock `stem` by hand to each position asked for, then taps OK.
    void personTurns(const std::string& stem) {
        // The stem is captured by value in both lambdas because the answers are called later,
        // during the run, when personTurns has already returned.
        auto turn = [stem](int position) {
            return [stem, position] {
                EXPECT_TRUE(hands().changeValue(stem, "CurrentLockMechanismState", Value(position)));
            };
        };
        // Each answer is chosen by a fragment of the prompt. The lock is moved before OK is
        // tapped, so that its notification can be counted by the checks that follow the tap.
        // Position 1 is locked and 0 is unlocked.
        personAnswers({{"to Locked Position", "OK", turn(1), nullptr}, {"to Unlocked Position", "OK", turn(0), nullptr}});
    }
};

TEST_F(LockCaseTest, ALockThatNotifiesBothStatesPassesAndOneThatDoesNotFailsInItsPhase) {
    useWorld({"lock", "faulty-lock-notify"},
             {{"target-silent", lockJson("Lock Target Silent", "301-03-001", R"(
                  {"type": "CurrentLockMechanismState", "value": 1},
                  {"type": "TargetLockMechanismState", "value": 1, "simulation": {"notifies": false}})")}});
    // One row per lock: the response value, the error if the run fails, and how many manual
    // prompts are reached. A pass takes two prompts, a failure in the first manual cycle stops
    // after one, and a failure in the write phase comes before any.
    struct Case {
        const char* stem;
        std::string value;
        std::optional<std::string> error;
        std::size_t prompts;
    };
    const Case cases[] = {
        {"lock", kCurrentReceived, std::nullopt, 2},
        // Only Lock Current State is counted while the controller writes.
        {"faulty-lock-notify", kWritePhaseMissed, kWritePhaseMissed, 0},
        // By hand only the current state notifies: the first cycle fails, and the Target check's
        // error stays although the Current check passed after it.
        {"target-silent", kCurrentReceived, kTargetMissed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // The counts below cover the whole console, so lines from the previous row must go first.
        screen->clear();
        personTurns(c.stem);
        const auto r = runByName("TCH015", c.stem);
        EXPECT_EQ(r.response(), Value(c.value)) << r.response().description() << console();
        EXPECT_EQ(r.errorDescription(), c.error);
        if (c.error) {
            EXPECT_EQ(r.error()->code, 1);
        }
        // An assertion rather than an expectation, because the first and last prompts are read
        // below and a wrong count could mean there are none.
        ASSERT_EQ(prompts.size(), c.prompts);
        EXPECT_EQ(consoleLines().back(), std::string(">>>>>> TCH015 ") + (c.error ? "FAIL" : "PASS") + " <<<<<<\r\r");
        // The heading is printed once for the write phase and once more when the manual phase
        // begins, not once per cycle: one prompt and two prompts both give two lines.
        EXPECT_EQ(countLines("=> Verifying notifications for Lock Target State"), c.prompts ? 2u : 1u) << console();
        // What follows concerns the manual phase, which a lock failing in the write phase never
        // reaches.
        if (!c.prompts) continue;
        EXPECT_EQ(prompts.front(), "Manual Change Required: Please change the current value of the lock mechanism to "
                                   "Locked Position.");
        if (c.prompts == 2) {
            EXPECT_EQ(prompts.back(), "Manual Change Required: Please change the current value of the lock "
                                      "mechanism to Unlocked Position.");
        }
        EXPECT_EQ(countLines("Manual Change Required"), c.prompts) << "shown in the header" << console();
        // Both checks of every cycle run.
        EXPECT_EQ(countLines("=> Checking notification for characteristic 'Lock Current State'"), c.prompts);
        // Left as the case set them: counted types of the manual phase.
        EXPECT_EQ(engine().charType(), std::optional<std::string>(home::DXCharacteristicTypeTargetLockMechanismState));
        EXPECT_EQ(engine().charType2(), std::optional<std::string>(home::DXCharacteristicTypeCurrentLockMechanismState));
    }
}

// While the "OK" pauses before it reads the counters, the main queue keeps running: a task queued
// there just after the tap runs before the checks.
TEST_F(LockCaseTest, ThePauseAfterOKLeavesTheMainQueueFree) {
    useWorld({"lock"});
    // Held by shared pointer so that the queued task owns a share of the result instead of
    // referring to a local of this test.
    auto ranAt = std::make_shared<std::optional<platform::dispatch::Clock::TimePoint>>();
    platform::dispatch::Clock::TimePoint tappedAt{};
    // This hook takes the place of the scripted answers, because the test needs the moment of the
    // tap and a task queued right behind it. It returns false while no alert is shown, meaning it
    // had nothing to do.
    atQuietMoments = [&] {
        const auto alert = keyWindow.shownAlert();
        if (!alert) return false;
        const bool locking = alert->message().value_or("").find("to Locked") != std::string::npos;
        EXPECT_TRUE(hands().changeValue("lock", "CurrentLockMechanismState", Value(locking ? 1 : 0)));
        // Taken before the tap, so the pause that the tap starts cannot begin earlier than this
        // time.
        if (locking) tappedAt = platform::dispatch::clock().now();
        const bool tapped = keyWindow.tap("OK");
        // Queued after the tap, and only for the locking prompt, so there is a single marker line
        // and it belongs to the first pause.
        if (locking)
            platform::dispatch::Queue::main()->async([this, ranAt] {
                *ranAt = platform::dispatch::clock().now();
                engine().displayUserLog("[the main queue ran]", vetrix::VTDDomora::kLogHeading);
            });
        return tapped;
    };
    const auto r = runByName("TCH015", "lock");
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    // The time is dereferenced at the end, so a task that never ran must stop the test here.
    ASSERT_TRUE(ranAt->has_value());
    const auto lines = consoleLines();
    const auto marker = std::find(lines.begin(), lines.end(), "[the main queue ran]");
    const auto check =
        std::find(lines.begin(), lines.end(), "=> Checking notifications for characteristic 'Lock Target State'");
    ASSERT_NE(marker, lines.end());
    EXPECT_LT(marker, check) << console();
    // If the pause held the main queue, the task could run only once the full notification wait
    // had passed. Running sooner than that shows the queue was free during the pause.
    EXPECT_LT(**ranAt, tappedAt + vetrix::LockAndOutletCases::kNotificationWait);
}

// What the lock lacks or refuses, and a write the case does not examine.
TEST_F(LockCaseTest, MissingPartsRefusalsAndAFailedWriteEndTheCaseAsTheyShould) {
    useWorld({"lock", "switch"},
             {{"no-target", lockJson("Lock No Target", "301-03-002", R"({"type": "CurrentLockMechanismState", "value": 1})")},
              {"no-current", lockJson("Lock No Current", "301-03-003", R"({"type": "TargetLockMechanismState", "value": 1})")},
              {"current-mute", lockJson("Lock Current Mute", "301-03-004", R"(
                  {"type": "CurrentLockMechanismState", "value": 1, "properties": ["readable"]},
                  {"type": "TargetLockMechanismState", "value": 1})")},
              // Takes no 1: the controller's write of 1 fails, its checkpoint ends in FAIL.
              {"no-securing", lockJson("Lock No Securing", "301-03-005", R"(
                  {"type": "CurrentLockMechanismState", "value": 1},
                  {"type": "TargetLockMechanismState", "value": 0, "maximumValue": 0})")}});
    // One row per lock or fault. Code 106 goes with the N/A verdict for accessories the case does
    // not cover, code 1 with FAIL, and 0 stands for a run without an error.
    struct Case {
        const char* stem;
        // Sets up a scripted fault just before the run; null where the accessory itself causes the
        // outcome.
        std::function<void()> before;
        std::string value;
        std::int64_t code;  // 0: passes
        std::string heading;  // the line before the verdict (or the last checkpoint line)
        std::string verdict;
    };
    const Case cases[] = {
        {"switch", nullptr, "This test does not cover accessories with this service type", 106,
         "Test case not applicable", "N/A"},
        {"no-target", nullptr, "This test does not cover accessories with this characteristic type", 106,
         "Characteristic not available: Target Lock State", "N/A"},
        {"no-current", nullptr, "This test does not cover accessories with this characteristic type", 106,
         "Characteristic not available: Target Current State", "N/A"},
        {"lock",
         [] {
             AccessorySimulator::shared().setScript(
                 "lock", SimOperation::Notify, SimScript{.error = platform::foundation::Error{"platform.home", 9, {}}});
         },
         "Failed to enable notifications for characteristic 'Lock Target State'.", 1,
         "Failed to enable notifications for characteristic 'Lock Target State'", "FAIL"},
        {"current-mute", nullptr, "Failed to enable notifications for characteristic 'Lock Current State'.", 1,
         "Failed to enable notifications for characteristic 'Lock Current State'", "FAIL"},
        {"no-securing", nullptr, kCurrentReceived, 0, "=> PASS", "PASS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        // Scripts live in the shared simulator, so the notify error set for the "lock" row would
        // otherwise reach the rows after it.
        AccessorySimulator::shared().clearScripts();
        // Turned "by hand" to what it takes.
        if (std::string(c.stem) == "no-securing") {
            // "Position" occurs in both prompts, so this one answer serves both and sets 0 each
            // time.
            personAnswers({{"Position", "OK", [] {
                                EXPECT_TRUE(hands().changeValue("no-securing", "CurrentLockMechanismState", Value(0)));
                            }}});
        } else {
            // The other rows end before any prompt, so the person needs no answers.
            personAnswers({});
        }
        if (c.before) c.before();
        const auto r = runByName("TCH015", c.stem);
        EXPECT_EQ(r.response(), Value(c.value)) << console();
        // Only failing rows carry an error to dereference; for the passing one the absence of a
        // failure is checked instead.
        if (c.code) {
            EXPECT_EQ(r.error()->code, c.code);
        } else {
            EXPECT_FALSE(r.didFail()) << desc(r);
        }
        const auto lines = consoleLines();
        // The line before the last is read next, so at least two lines must exist.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.heading) << console();
        EXPECT_EQ(lines.back(), ">>>>>> TCH015 " + c.verdict + " <<<<<<\r\r");
        if (std::string(c.stem) == "no-current") {
            EXPECT_EQ(countLines("Notifications for characteristic 'Lock Target State' enabled"), 1u)
                << "Lock Target State was enabled first";
        }
        if (std::string(c.stem) == "no-securing") {
            // The console holds one FAIL line although its last line is PASS: the failed write
            // reports its own checkpoint, and the run goes on through both manual prompts to its
            // own verdict.
            EXPECT_EQ(countLines(">>>>>> TCH015 FAIL <<<<<<\r\r"), 1u) << "the failed write's own verdict" << console();
            EXPECT_EQ(prompts.size(), 2u);
        }
    }
}

// Pairing succeeds, but the name can no longer be resolved to an identifier when the case needs
// it. Notifications have been enabled by then, and the run ends with an error and no verdict line.
TEST_F(LockCaseTest, AnAccessoryNameWithoutPairingRecordEndsTheCaseWithoutALine) {
    useWorld({"lock"});
    // The record goes while pairing settles (the first wait after it was made).
    atQuietMoments = [] {
        // Returns false until the record exists, so the map is emptied only after pairing has
        // filled it. Clearing it earlier would remove nothing.
        if (!engine().pairedUniqueIDForName("Vetrix Lock")) return false;
        engine().setAccessoryName2UniqueID({});
        return true;
    };
    const auto r = runByName("TCH015", "lock");
    EXPECT_EQ(desc(r), "Accessory Vetrix Lock is not paired.");
    EXPECT_EQ(r.response(), Value("Accessory Vetrix Lock is not paired."));
    EXPECT_EQ(r.error()->code, 1);
    // The last line is still the one from enabling notifications, which proves that neither the
    // error text nor a verdict was printed after it.
    EXPECT_EQ(consoleLines().back(), "Notifications for characteristic 'Lock Current State' enabled") << console();
}

// --- TCH017 --------------------------------------------------------------------------------------

class OutletCaseTest : public PersonFixture {
protected:
    void SetUp() override {
        PersonFixture::SetUp();
        vetrix::LockAndOutletCases::registerIn(vetrix::EngineOperations::shared());
    }
    // The person plugs an appliance into the outlet `stem` and unplugs it as asked (or only taps
    // OK when `idle`).
    void personPlugs(const std::string& stem, bool idle = false) {
        // With `idle` the prompt is still answered but the outlet's state stays as it was, so a
        // run can reach the value check with the wrong state.
        auto set = [stem, idle](bool inUse) {
            return [stem, idle, inUse] {
                if (!idle) {
                    EXPECT_TRUE(hands().changeValue(stem, "OutletInUse", Value(inUse)));
                }
            };
        };
        personAnswers({{"Unplug appliance", "OK", set(false), nullptr}, {"Plug appliance", "OK", set(true), nullptr}});
    }
};

// The case writes the power state, then asks for the appliance to be plugged in and unplugged,
// checking the value after each prompt. It does this with power on and again with power off, so a
// full pass has two writes and four checks.
TEST_F(OutletCaseTest, OutletInUseFollowsTheApplianceWithPowerOnAndOff) {
    useWorld({"outlet", "faulty-outlet-in-use", "lightbulb", "faulty-outlet-missing"},
             {{"no-power", outletJson("Outlet No Power", "301-04-001", R"({"type": "OutletInUse", "value": false})")}});
    struct Case {
        const char* what;
        const char* stem;
        bool idle;
        std::optional<std::string> failure;  // nothing: passes
        std::int64_t code;
        // These counts show where a run stopped. An idle person fails at the second check, because
        // the appliance is still plugged in when 0 is expected. The outlet that reads 0 without
        // power passes both checks with power on and fails the third, the first one after the
        // second write.
        std::size_t cycles;  // values checked
        // Tells the two missing characteristics apart: a missing power state is found before any
        // write, a missing Outlet In Use only after the first one.
        std::size_t writes;
        std::string last;  // the line before the verdict
        // A missing service gives SKIP here, unlike the lock case, which gives N/A. A missing
        // characteristic gives N/A in both.
        std::string verdict;
    };
    const Case cases[] = {
        // First: the outlet starts with an appliance plugged in.
        {"nothing plugged", "outlet", true, "'Outlet In Use' characteristic is not 0.", 1, 2, 1, "=> FAIL", "FAIL"},
        {"sound", "outlet", false, std::nullopt, 0, 4, 2, "=> PASS", "PASS"},
        {"reads 0 without power", "faulty-outlet-in-use", false, "'Outlet In Use' characteristic is not 1.", 1, 3, 2,
         "=> FAIL", "FAIL"},
        {"no outlet", "lightbulb", false, "This test does not cover accessories with this service type", 106, 0, 0,
         "Test case not applicable", "SKIP"},
        // Found before anything is written.
        {"no power state", "no-power", false, "This test does not cover accessories with this characteristic type",
         106, 0, 0, "Characteristic not available: Power State", "N/A"},
        {"no outlet in use", "faulty-outlet-missing", false,
         "This test does not cover accessories with this characteristic type", 106, 0, 1,
         "Characteristic not available: Outlet In Use", "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        personPlugs(c.stem, c.idle);
        const auto r = runByName("TCH017", c.stem);
        EXPECT_EQ(countLines("=> Checking characteristic value"), c.cycles) << console();
        // Each value check follows one prompt, so the two counts must agree.
        EXPECT_EQ(prompts.size(), c.cycles);
        EXPECT_EQ(linesStartingWith("=> Writing: ").size(), c.writes) << console();
        const auto lines = consoleLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.last) << console();
        EXPECT_EQ(lines.back(), ">>>>>> TCH017 " + c.verdict + " <<<<<<\r\r");
        // The passing row has no failure text to dereference, so it is checked here and leaves the
        // loop early.
        if (!c.failure) {
            EXPECT_FALSE(r.didFail()) << desc(r);
            EXPECT_EQ(r.response(), Value()) << "a pass carries no value";
            // The second write turns the power off and nothing turns it on again, so the outlet
            // must end with false.
            EXPECT_EQ(AccessorySimulator::shared().value("outlet", home::DXCharacteristicTypePowerState),
                      std::optional<Value>(false))
                << "left off";
            // The second prompt is the unplugging one, since plugging in comes first in each pair.
            EXPECT_EQ(prompts[1], "Manual Change Required: Unplug appliance from outlet accessory. Please wait 5 "
                                  "seconds and tap OK.");
            continue;
        }
        ASSERT_TRUE(r.didFail());
        EXPECT_EQ(desc(r), *c.failure);
        // A failed run carries the same text as its response value and as its error description.
        EXPECT_EQ(r.response(), Value(*c.failure));
        EXPECT_EQ(r.error()->code, c.code);
    }
}

// Only the plug prompt has an answer, because a failed check ends the case before it asks for
// unplugging.
TEST_F(OutletCaseTest, AFailedReadFailsTheCycleWithTheFailVerdictTwice) {
    useWorld({"outlet"});
    personAnswers({{"Plug appliance", "OK",
                    [] {
                        // The fault is set while the prompt is open, so it meets the read that
                        // follows the tap, and a count of 1 limits it to one read. The outlet
                        // starts with an appliance plugged in, so the mismatch comes from the
                        // failed read and not from a value of 0.
                        AccessorySimulator::shared().setScript(
                            "outlet", SimOperation::Read,
                            SimScript{.error = platform::foundation::Error{"platform.home", 4, {}}, .count = 1});
                    },
                    nullptr}});
    const auto r = runByName("TCH017", "outlet");
    EXPECT_EQ(desc(r), "'Outlet In Use' characteristic is not 1.");
    EXPECT_EQ(countLines("=> Actual: (null)"), 1u) << console();
    EXPECT_EQ(countLines(">>>>>> TCH017 FAIL <<<<<<\r\r"), 2u) << console();
}

// --- Without a test screen -----------------------------------------------------------------------

// A prompt no screen shows would leave its case waiting for ever: each case ends at once instead,
// at its first prompt, having done nothing that needs the person.
class NoTestScreenTest : public ProtocolCaseFixture {
protected:
    // Registers both groups because the table below runs cases from each. The base here is the
    // plain protocol fixture, so nobody answers prompts.
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        vetrix::FanAndLightbulbCases::registerIn(vetrix::EngineOperations::shared());
        vetrix::LockAndOutletCases::registerIn(vetrix::EngineOperations::shared());
    }
};

TEST_F(NoTestScreenTest, EachInteractiveCaseEndsAtItsFirstPrompt) {
    useAccessories({"fan", "lightbulb", "lock", "outlet"}, {});  // the recording screen presents nothing
    struct Case {
        const char* testCase;
        const char* stem;
        // The lock case does its three controller writes before it first needs the person, and the
        // outlet case turns the power on first. The fan and lightbulb cases prompt before writing
        // anything.
        std::size_t writes;  // writes done before the first prompt
    };
    for (const auto& c : {Case{"TCH009", "fan", 0}, Case{"TCH012", "lightbulb", 0}, Case{"TCH015", "lock", 3},
                          Case{"TCH017", "outlet", 1}}) {
        SCOPED_TRACE(c.testCase);
        // Needed for the write count below, which would otherwise include the previous case's
        // lines.
        screen->clear();
        const auto r = runByName(c.testCase, c.stem);
        EXPECT_EQ(desc(r), vetrix::DCPTestCases::kPromptNotShownText);
        EXPECT_EQ(r.error()->code, 1);
        EXPECT_EQ(linesStartingWith("=> Writing: ").size(), c.writes) << console();
        const auto lines = consoleLines();
        ASSERT_GE(lines.size(), 2u);
        // The reason is printed just before the verdict, in the same words as the error, so the
        // console alone explains the failure.
        EXPECT_EQ(lines[lines.size() - 2], vetrix::DCPTestCases::kPromptNotShownText);
        EXPECT_EQ(lines.back(), std::string(">>>>>> ") + c.testCase + " FAIL <<<<<<\r\r");
    }
}

}  // namespace
}  // namespace protocoltest
