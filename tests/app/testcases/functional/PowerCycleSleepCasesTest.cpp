// TCF023 and TCF029 called by name on the simulated accessories: a power cycle the person makes
// (and waits after, or not), and an accessory put to sleep before its read and write.
#include "platform/dispatch/Semaphore.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;

class PowerCycleSleepCasesTest : public FunctionalCaseFixture {};

// TCF023 answers the Information service's read as it came; it does not wait after the power
// cycle itself, the person does.
TEST_F(PowerCycleSleepCasesTest, TCF023ReadsTheInformationServiceAfterThePowerCycle) {
    struct Case {
        const char* what;
        std::function<platform::foundation::Result<void>(OperatorActions&)> action;
        enginetest::Duration wait;
        bool passes;
    };
    const Case cases[] = {
        {"power cycled, two minutes waited", [](OperatorActions& h) { return h.powerCycle("lightbulb"); }, 120s, true},
        {"power cycled, OK tapped while it boots", [](OperatorActions& h) { return h.powerCycle("lightbulb"); }, 0s,
         false},
        {"unplugged instead", [](OperatorActions& h) { return h.unplug("lightbulb"); }, 120s, false},
    };
    useAccessories({"lightbulb"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        person("lightbulb", {{.at = "power cycle the paired accessory", .action = act(c.action), .waitBeforeTap = c.wait}});
        const auto run = runCase("TCF023", "lightbulb");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(!(*run.result)->didFail(), c.passes) << consoleText();
        // A failed read closes its checkpoint with a fail verdict of its own, before the case's.
        const std::vector<std::string> expected =
            c.passes ? std::vector<std::string>{"TCF023 PASS"} : std::vector<std::string>{"TCF023 FAIL", "TCF023 FAIL"};
        EXPECT_EQ(verdicts(), expected);
        if (!c.passes) {
            // The read's own answer: its text and the framework's unreachable error.
            EXPECT_EQ((*run.result)->response().textOr("").rfind("Error reading characteristic ", 0), 0u);
            EXPECT_EQ((*run.result)->error()->code, platform::home::DXErrorAccessoryNotReachable);
        }
        EXPECT_GE(run.elapsed, c.wait);
        // Back on power and booted for the next case.
        ASSERT_TRUE(OperatorActions(AccessorySimulator::shared()).plug("lightbulb"));
        runOnWorker([] { (void)platform::dispatch::Semaphore::make()->waitFor(OperatorActions::kBootTime * 2); });
    }
}

// TCF029 on a sleepy accessory, one that sleeps too deeply to wake, and accessories that lack
// what the case reads or writes.
TEST_F(PowerCycleSleepCasesTest, TCF029ReadAndWriteAfterSleep) {
    const std::string noReadable = protocoltest::accessoryJson(
        "Blind Switch", "101-48-902",
        R"({"type": "Switch", "name": "Switch", "characteristics": [{"type": "PowerState", "properties": ["writable"]}]})");
    const std::string noWritable = protocoltest::accessoryJson(
        "Plain Sensor", "101-48-903",
        R"({"type": "TemperatureSensor", "name": "Sensor", "characteristics": [{"type": "CurrentTemperature", "value": 20.0}]})");
    const std::string outOfRange = protocoltest::accessoryJson(
        "Glaring Bulb", "101-48-904",
        R"({"type": "Lightbulb", "name": "Light", "characteristics": [{"type": "PowerState", "properties": ["readable"], "value": true},
            {"type": "Brightness", "value": 150}]})");
    useAccessories({"sleepy-lock", "faulty-deep-sleep"},
                   {{"blind-switch", noReadable}, {"plain-sensor", noWritable}, {"glaring-bulb", outOfRange}});
    struct Case {
        const char* stem;
        bool sleeps;
        std::string failurePrefix;  // "(passed)" for a pass
        std::vector<std::string> verdicts;
        bool writes;  // the write checkpoint was opened
    };
    const Case cases[] = {
        {"sleepy-lock", true, "(passed)", {"TCF029 PASS"}, true},
        {"faulty-deep-sleep", true, "Read fail with characteristics: Current Lock Mechanism State error: ",
         {"TCF029 FAIL"}, false},
        // The write is made and passes, yet the missing readable characteristic fails the case.
        {"blind-switch", false, "Can't find readable characteristics ", {"TCF029 FAIL"}, true},
        {"plain-sensor", false, "Can't find readable and writable characteristics ", {}, false},
        // Brightness 150 lies outside its description: there is no new value to write.
        {"glaring-bulb", false, "Brightness failed to generate new value!", {"TCF029 FAIL"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const std::string stem = c.stem;
        person(stem, {{.at = "low power/sleep state",
                       .action = c.sleeps ? act([stem](OperatorActions& h) { return h.sleep(stem); }) : nullptr}});
        const auto run = runCase("TCF029", c.stem);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result).rfind(c.failurePrefix, 0), 0u) << failureOf(*run.result) << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        EXPECT_EQ(consoleHas("=> Verifying write operation"), c.writes) << consoleText();
    }
    // Nothing was written where no new value could be made.
    EXPECT_EQ(AccessorySimulator::shared().value("glaring-bulb", "Brightness"), Value(150));
}

}  // namespace
}  // namespace functionaltest
