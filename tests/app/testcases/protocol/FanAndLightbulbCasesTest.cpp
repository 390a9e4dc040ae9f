// TCH009 and TCH012 over simulated accessories, called by name as the run manager calls them, with
// a person at the prompts who answers from what they see and does what the prompts ask.
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/FanAndLightbulbCases.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/protocol/PersonFixture.h"

namespace protocoltest {
namespace {

namespace home = platform::home;
using platform::home::SimOperation;
using platform::home::SimScript;

// Title and message are joined with ": ", which is the form in which the prompts are recorded, so
// the whole wording is compared and not just a part of it.
constexpr const char* kStandClear =
    "Manual Change Required: Please stand clear of the fan blades during the test, and choose OK when you are ready.";
// The same text is expected as the value of the response and as the description of its error.
constexpr const char* kNotClockwise = "The Fan is not rotating in the clockwise direction after Rotation Direction set to 0.";

// A fan of the test's own: its Fan service holds `characteristics`.
std::string fanJson(const std::string& name, const std::string& code, const std::string& characteristics) {
    // The caller passes the inside of the JSON array, so it can leave out a characteristic that
    // TCH009 needs.
    return accessoryJson(name, code, R"({"type": "Fan", "name": "Fan", "characteristics": [)" + characteristics + "]}");
}

// Runs TCH009 by name with a scripted person at the prompts, then compares the response, the
// prompts, the console lines and the values the simulated fan is left with.
class FanCaseTest : public PersonFixture {
protected:
    // The base fixture is set up first. The cases are then entered in the shared operations, where
    // runByName has to find TCH009.
    void SetUp() override {
        PersonFixture::SetUp();
        vetrix::FanAndLightbulbCases::registerIn(vetrix::EngineOperations::shared());
    }
    // The person: OK once clear of the blades, then Yes or No to each question as they see the
    // blades of `stem` turn.
    void personWatches(const std::string& stem) {
        // The order of the entries matters: "counterclockwise direction?" contains "clockwise
        // direction?", so the longer text has to be tried first or the second question would get
        // the answer to the first. The lambdas copy `stem` because they run when a prompt appears,
        // after this method has returned.
        personAnswers({{"stand clear", "OK", nullptr, nullptr},
                       {"counterclockwise direction?", "", nullptr,
                        [stem] { return sees(stem, "Blades turning counterclockwise") ? "Yes" : "No"; }},
                       {"clockwise direction?", "", nullptr,
                        [stem] { return sees(stem, "Blades turning clockwise") ? "Yes" : "No"; }}});
    }
    // Reads the value straight from the simulator, not through the case under test. A missing
    // value becomes a null Value, so a comparison fails cleanly instead of reading an empty
    // optional.
    static Value held(const std::string& stem, const char* type) {
        return AccessorySimulator::shared().value(stem, type).value_or(Value());
    }
};

// The fan that turns the right way passes and is left off; the one whose blades turn against its
// Rotation Direction fails at the first question, left on and never set to 1; an accessory
// without a Fan service is not applicable with the case's own verdict line.
TEST_F(FanCaseTest, TheFanIsAskedAboutEachDirectionAndFailsWhereThePersonSeesItTurnTheWrongWay) {
    useWorld({"fan", "faulty-fan-direction", "lightbulb"});
    struct Case {
        const char* stem;
        std::string result;  // value of the Response
        std::int64_t code;  // 0 for a pass
        std::vector<std::string> writes;  // the write checkpoints, in order
        std::string verdict;
        Value powerAfter, directionAfter;
    };
    // The writes follow how far the case gets. A good fan is switched on, set to 0, set to 1 and
    // switched off, which leaves power false and direction 1. The faulty fan stops after the first
    // question, so the last two writes are missing and it keeps power true and direction 0. The
    // lightbulb gets no write at all.
    const Case cases[] = {
        {"fan", "Test case TCH009 is successful.", 0,
         {"=> Writing: Fan | Power State | 1", "=> Writing: Fan | Rotation Direction | 0",
          "=> Writing: Fan | Rotation Direction | 1", "=> Writing: Fan | Power State | 0"},
         ">>>>>> TCH009 PASS <<<<<<\r\r", Value(false), Value(1)},
        {"faulty-fan-direction", kNotClockwise, 1,
         {"=> Writing: Fan | Power State | 1", "=> Writing: Fan | Rotation Direction | 0"},
         ">>>>>> TCH009 FAIL <<<<<<\r\r", Value(true), Value(0)},
        {"lightbulb", "Failed to find Fan Service in accessory: Vetrix Lightbulb", 106, {},
         ">>>>>> TCH009 Not Applicable <<<<<<\r\r", Value(), Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        // The person is set up again for each accessory, since the answers depend on which fan's
        // blades are watched.
        personWatches(c.stem);
        const auto r = runByName("TCH009", c.stem);
        EXPECT_EQ(r.response(), Value(c.result)) << r.response().description() << console();
        // A pass carries no error, so the error's domain and code are looked at in the other
        // branch only, after didFail() has been asserted.
        if (c.code == 0) {
            EXPECT_FALSE(r.didFail()) << desc(r);
            EXPECT_EQ(prompts,
                      (std::vector<std::string>{
                          kStandClear,
                          "Result Verification: Power State is on and Rotation Direction has been set to 0. Is the fan "
                          "rotating in the clockwise direction?",
                          "Result Verification: Rotation Direction has been set to 1. Is the fan rotating in the "
                          "counterclockwise direction?"}));
            for (const char* line : {"=> Expected: Clockwise", "=> Actual: Clockwise", "=> Expected: Counterclockwise",
                                     "=> Actual: Counterclockwise"})
                EXPECT_EQ(countLines(line), 1u) << line << console();
        } else {
            ASSERT_TRUE(r.didFail());
            EXPECT_EQ(r.error()->domain, "DomoraCert");
            EXPECT_EQ(r.error()->code, c.code);
            EXPECT_EQ(desc(r), c.result);
            if (c.code == 106) {
                EXPECT_TRUE(prompts.empty());
                EXPECT_EQ(countLines("Failed to find Fan Service"), 1u) << console();
            } else {
                // Two prompts are the stand-clear request and the clockwise question; the No to
                // that question ends the case.
                EXPECT_EQ(prompts.size(), 2u) << "no question about counterclockwise";
                EXPECT_EQ(countLines("=> Actual: Fan is not rotating clockwise"), 1u) << console();
            }
        }
        EXPECT_EQ(linesStartingWith("=> Writing: "), c.writes) << console();
        EXPECT_EQ(consoleLines().back(), c.verdict) << console();
        // The lightbulb row leaves both values null, which skips the check of the state left
        // behind.
        if (!c.powerAfter.isNull()) {
            EXPECT_EQ(held(c.stem, home::DXCharacteristicTypePowerState), c.powerAfter);
            EXPECT_EQ(held(c.stem, home::DXCharacteristicTypeRotationDirection), c.directionAfter);
        }
    }
}

// What the fan lacks or refuses: each ends the case at its own point, before or after the prompt.
TEST_F(FanCaseTest, AMissingCharacteristicOrAFailedWriteEndsTheCaseWhereItIsNeeded) {
    useWorld({"fan"}, {{"no-direction", fanJson("Fan No Direction", "301-01-001", R"({"type": "PowerState", "value": false})")},
                       {"no-power", fanJson("Fan No Power", "301-01-002", R"({"type": "RotationDirection", "value": 0})")}});
    struct Case {
        const char* stem;
        std::function<void()> before;
        std::string failure;
        std::size_t prompts;
        bool ownLines;  // the case writes the failure heading and the verdict itself
    };
    // The scripted error fails one write, the first, which is the one that switches the fan on.
    // Its row gives just the start of the failure text, because the printed error goes on after
    // the code.
    const Case cases[] = {
        {"no-direction", nullptr, "Failed to find Rotation Direction characteristic in Fan Service.", 0, true},
        {"no-power", nullptr, "Failed to find Power State characteristic in Fan Service.", 1, true},
        {"fan",
         [] {
             AccessorySimulator::shared().setScript(
                 "fan", SimOperation::Write, SimScript{.error = platform::foundation::Error{"platform.home", 7, {}}, .count = 1});
         },
         "Failed to turn on Power State characteristic in Fan Service. Error = Error Domain=platform.home Code=7", 1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        personWatches(c.stem);
        // The setup runs after the fan has joined the world and right before the case, so the
        // single scripted failure is met by the case's own first write. Rows with nullptr have
        // nothing to prepare.
        if (c.before) c.before();
        const auto r = runByName("TCH009", c.stem);
        ASSERT_TRUE(r.didFail());
        EXPECT_EQ(r.error()->code, 1);
        // rfind with position 0 can match at the very start only, so a result of 0 means that the
        // text begins with `failure`.
        EXPECT_EQ(desc(r).rfind(c.failure, 0), 0u) << desc(r);
        EXPECT_EQ(r.response(), Value(desc(r)));
        EXPECT_EQ(prompts.size(), c.prompts) << "the stand-clear prompt comes after Rotation Direction is found";
        // With ownLines the failure text is also a console line. For the failed write it appears
        // in the response alone, and the count must be 0.
        EXPECT_EQ(countLines(c.failure), c.ownLines ? 1u : 0u) << console();
        // One fail verdict: the case's own, or the write checkpoint's.
        EXPECT_EQ(countLines(">>>>>> TCH009 FAIL <<<<<<\r\r"), 1u) << console();
        EXPECT_EQ(consoleLines().back(), ">>>>>> TCH009 FAIL <<<<<<\r\r");
    }
}

// --- TCH012 --------------------------------------------------------------------------------------

class BulbCaseTest : public PersonFixture {
protected:
    void SetUp() override {
        PersonFixture::SetUp();
        vetrix::FanAndLightbulbCases::registerIn(vetrix::EngineOperations::shared());
    }
    // The person power cycles the accessory `stem` at the prompt and, unless `hurried`, waits for
    // it to come back before tapping OK.
    void personPowerCycles(const std::string& stem, bool hurried = false) {
        // The flag is shared because a std::function may be copied, and all copies must agree on
        // whether the power cycle has been done. A new flag is made for each call, so each run
        // gets its own power cycle.
        auto cycled = std::make_shared<bool>(false);
        atQuietMoments = [this, stem, hurried, cycled] {
            const auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            // Without this check the accessory would be cycled again at each call while the prompt
            // stays up, and the wait for it to come back might not end.
            if (!*cycled) {
                prompts.push_back(alert->alertTitle().value_or("") + ": " + alert->message().value_or(""));
                EXPECT_TRUE(hands().powerCycle(stem));
                *cycled = true;
                // A patient person stops here and looks again at a later call. A hurried one goes
                // straight on to the tap in the same call, while the accessory is still off or
                // booting.
                if (!hurried) return true;
            }
            if (!hurried && !hands().state(stem)->poweredOn) return false;  // time moves on to the boot
            return keyWindow.tap("OK");
        };
    }
};

// TCH012 reads hue, saturation and brightness, asks for a power cycle, reads again and compares.
// The rows end it at different stages: after all comparisons, at the first difference, at the
// second reading, and before any reading for want of a lightbulb.
TEST_F(BulbCaseTest, ColourKeptOverAPowerCyclePassesAndEachWayItCannotBeComparedEndsTheCase) {
    useWorld({"lightbulb", "faulty-bulb-memory", "switch"});
    struct Case {
        const char* what;
        const char* stem;
        bool hurried;  // the person taps OK before the accessory is back
        std::optional<std::string> failure;  // nothing: passes
        std::int64_t code;
        std::vector<std::string> checks;  // the comparisons made
        std::size_t prompts;
        std::string verdict;
    };
    // The comparisons run in this order and stop at the first difference, so the bulb that forgets
    // its hue shows the hue check alone. The bulb read while booting shows none, because the hue
    // cannot be read again.
    const std::vector<std::string> all = {"=> Checking 'Hue'", "=> Checking 'Saturation'", "=> Checking 'Brightness'"};
    const Case cases[] = {
        {"kept", "lightbulb", false, std::nullopt, 0, all, 1, ">>>>>> TCH012 PASS <<<<<<\r\r"},
        {"hue forgotten", "faulty-bulb-memory", false, "Hue values are not equal", 1, {"=> Checking 'Hue'"}, 1,
         ">>>>>> TCH012 FAIL <<<<<<\r\r"},
        {"read while booting", "lightbulb", true, "Failed to read Hue value.", 1, {}, 1,
         ">>>>>> TCH012 FAIL <<<<<<\r\r"},
        {"no lightbulb", "switch", false, "This test does not cover accessories with this service type", 106, {}, 0,
         ">>>>>> TCH012 N/A <<<<<<\r\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        // personPowerCycles only adds to `prompts`. Without clearing it, the second row would find
        // 2 entries instead of 1, and front() would still be the first row's prompt.
        prompts.clear();
        personPowerCycles(c.stem, c.hurried);
        const auto r = runByName("TCH012", c.stem);
        EXPECT_EQ(prompts.size(), c.prompts);
        // The switch is turned away before the prompt, which leaves the list empty, and front() on
        // an empty vector is undefined.
        if (c.prompts) {
            EXPECT_EQ(prompts.front(), "Manual Change Required: Please power cycle the paired accessory.");
        }
        EXPECT_EQ(linesStartingWith("=> Checking '"), c.checks) << console();
        EXPECT_EQ(consoleLines().back(), c.verdict) << console();
        if (!c.failure) {
            EXPECT_FALSE(r.didFail()) << desc(r);
            EXPECT_EQ(r.response(), Value()) << "a pass carries no value";
            EXPECT_EQ(countLines("=> Expected: 30"), 1u) << "the hue read before, compared" << console();
            // A passing row has neither an error nor a failure text, so the checks below must not
            // be reached.
            continue;
        }
        ASSERT_TRUE(r.didFail()) << console();
        EXPECT_EQ(r.error()->code, c.code);
        EXPECT_EQ(desc(r), *c.failure);
        EXPECT_EQ(r.response(), Value(*c.failure));
    }
}

// Saturation is looked up only once the hue has been read. The Saturation line therefore has no
// read checkpoint after it, and Brightness is not reached although the bulb has it.
TEST_F(BulbCaseTest, ABulbWithoutSaturationIsNotApplicableAfterItsHueWasRead) {
    useWorld({}, {{"no-saturation", accessoryJson("Bulb No Saturation", "301-02-002",
                                                  R"({"type": "Lightbulb", "name": "Light", "characteristics": [
                                                         {"type": "Hue", "value": 10.0},
                                                         {"type": "Brightness", "value": 50}]})")}});
    // No prompt is expected, but the person is ready all the same: if one did appear it would be
    // recorded, and the check for empty prompts would catch it.
    personPowerCycles("no-saturation");
    const auto r = runByName("TCH012", "no-saturation");
    EXPECT_EQ(r.error()->code, 106);
    EXPECT_EQ(linesStartingWith("=> Reading"),
              (std::vector<std::string>{"=> Reading characteristic: Hue", "=> Reading: Light | Hue",
                                        "=> Reading characteristic Saturation"}))
        << console();
    const auto lines = consoleLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Characteristic not available: Saturation");
    EXPECT_EQ(lines.back(), ">>>>>> TCH012 N/A <<<<<<\r\r");
    EXPECT_EQ(desc(r), "This test does not cover accessories with this characteristic type");
    EXPECT_TRUE(prompts.empty());
}

// The text differs from the one for a reading that fails after the power cycle: "Failed to
// retrieve Hue value" before the prompt, "Failed to read Hue value." after it. The empty prompt
// list confirms which of the two readings failed.
TEST_F(BulbCaseTest, AFirstReadWithoutValueEndsTheCaseWithItsOwnText) {
    useWorld({"lightbulb"});
    // With a count of 1 just the first read fails, and that is the first reading of the hue. A
    // case that carried on regardless would get values from then on and reach the prompt.
    AccessorySimulator::shared().setScript(
        "lightbulb", SimOperation::Read, SimScript{.error = platform::foundation::Error{"platform.home", 4, {}}, .count = 1});
    personPowerCycles("lightbulb");
    const auto r = runByName("TCH012", "lightbulb");
    EXPECT_EQ(desc(r), "Failed to retrieve Hue value");
    EXPECT_EQ(r.error()->code, 1);
    EXPECT_TRUE(prompts.empty());
    // Only the read's own fail verdict: the case adds no line.
    EXPECT_EQ(countLines(">>>>>> TCH012 FAIL <<<<<<\r\r"), 1u) << console();
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCH012 FAIL <<<<<<\r\r");
}

}  // namespace
}  // namespace protocoltest
