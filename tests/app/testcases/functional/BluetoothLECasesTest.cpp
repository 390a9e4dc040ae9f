// The Bluetooth LE cases on simulated accessories: the first global state number (GSN) read from
// the advertisement, the GSN cases TCB016, TCB024 and TCB046 with the person at the accessory,
// the removal cases TCB028 and TCB038, and the simulated device's GSN rules they stand on.
#include "app/testcases/functional/BluetoothLECases.h"
#include "platform/ble/Radio.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXForward.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::SimOperation;
using platform::home::SimScript;
using enginetest::Duration;
using vetrix::BluetoothLECases;

// An accessory file of the Bluetooth LE transport.
std::string bleAccessoryJson(const std::string& name, const std::string& setupCode, const std::string& services,
                             const std::string& more = "") {
    std::string json = protocoltest::accessoryJson(name, setupCode, services, more);
    json.replace(json.find(R"(["ip"])"), 6, R"(["ble"])");
    return json;
}

// The GSN the accessory advertises now (bytes 13 and 14 of its manufacturer data); -1 when it
// sends nothing.
std::int64_t advertisedNumber(const std::string& stem) {
    const auto advertisement = AccessorySimulator::shared().bleAdvertisement(stem);
    if (!advertisement || advertisement->manufacturerData.size() < 15) return -1;
    const auto& m = advertisement->manufacturerData;
    return m[13] | (m[14] << 8);
}

Step waitThenChange(std::string characteristic, Value value, std::string serviceType = "") {
    return {.at = "wait at least 30 seconds",
            .changes = {{std::move(characteristic), std::move(value), std::move(serviceType)}},
            .waitBeforeActing = 31s};
}
Step powerCycled() {
    return {.at = "power cycle the accessory",
            .action = [] { EXPECT_TRUE(OperatorActions(AccessorySimulator::shared()).powerCycle("lock")); },
            .waitBeforeTap = OperatorActions::kBootTime * 2};
}

// One scripted answer of the framework to the next request.
SimScript once(Duration delay = Duration::zero(), std::optional<platform::foundation::Error> error = std::nullopt,
               bool completes = true) {
    SimScript script;
    script.delay = delay;
    script.error = std::move(error);
    script.completes = completes;
    script.count = 1;
    return script;
}
const Step kWriteNotice{.at = "ZOV is going to write"};

struct BleCaseRun {
    const char* what;
    const char* testCase;
    const char* stem;
    std::vector<Step> steps;
    std::string failure;  // "(passed)" for a pass
    std::int64_t code;
    std::vector<std::string> verdicts;
};

class BluetoothLECasesTest : public FunctionalCaseFixture {
protected:
    // Runs the case with the person's steps: its failure, code and verdict lines, and one prompt
    // a step.  Answers the run.
    Timed<std::optional<Response>> runAndCheck(const BleCaseRun& c) {
        SCOPED_TRACE(std::string(c.testCase) + " on " + c.stem + ": " + c.what);
        screen->clear();
        person(c.stem, c.steps);
        auto run = runCase(c.testCase, c.stem);
        if (!run.result) return run;
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        EXPECT_EQ(codeOf(*run.result), c.code);
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        EXPECT_EQ(prompts.size(), c.steps.size()) << consoleText();
        return run;
    }
    std::size_t linesEqualTo(const std::string& line) {
        const auto lines = console();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    Timed<std::optional<Response>> initialNumber(const std::shared_ptr<platform::home::DXAccessory>& accessory) {
        return runOnWorker(
            [accessory] { return BluetoothLECases::getInitialGSN4Accessory(engine(), accessory); });
    }
};

// The simulated lock keeps its number as a device does: the first change of a notifying
// characteristic while disconnected and the first write of a connection add one, changes without
// notifications and power cycles add nothing, a factory reset starts again at 1, and 65535 is
// followed by 1.  The faulty twins break one rule each.
TEST_F(BluetoothLECasesTest, SimulatedDevicesKeepTheirStateNumberByTheRules) {
    useAccessories({"lock", "faulty-gsn-static", "faulty-gsn-reset"},
                   {{"lock-near-wrap", bleAccessoryJson("Wrap Lock", "101-48-951",
                                                        R"({"type": "LockMechanism", "name": "Lock", "characteristics": [
                                                            {"type": "CurrentLockMechanismState", "value": 1},
                                                            {"type": "TargetLockMechanismState", "value": 1}]})",
                                                        R"("discovery": {"ble": {"globalStateNumber": 65535}})")}});
    auto pass = [this](Duration d) { runOnWorker([d] { (void)platform::dispatch::Semaphore::make()->waitFor(d); }); };
    OperatorActions hands(AccessorySimulator::shared());
    auto byHand = [&](const std::string& stem, const std::string& type, Value v, const std::string& service = "") {
        ASSERT_TRUE(hands.changeValue(stem, type, std::move(v), service));
    };

    // Never connected: the first notifying change adds one, the next ones and non-notifying ones nothing.
    EXPECT_EQ(advertisedNumber("lock"), 1);
    byHand("lock", "LockMechanismLastKnownAction", Value(3));
    byHand("lock", "LockMechanismLastKnownAction", Value(4));
    byHand("lock", "Version", Value("2.0"));
    EXPECT_EQ(advertisedNumber("lock"), 2);

    // Connected by pairing and a write: the first write adds one, the second nothing; a change by
    // hand while connected adds nothing.
    auto lock = pair("lock");
    ASSERT_TRUE(lock);
    auto target = characteristicOf(lock, platform::home::DXCharacteristicTypeTargetLockMechanismState);
    auto write = [&](int v) {
        auto done = runOnWorker([&] {
            auto s = platform::dispatch::Semaphore::make();
            target->writeValue(Value(v), [s](std::optional<platform::foundation::Error>) { s->signal(); });
            s->wait();
            return true;
        });
        ASSERT_TRUE(done.result);
    };
    write(0);
    write(1);
    byHand("lock", "AudioFeedback", Value(false));
    EXPECT_EQ(advertisedNumber("lock"), 3);
    // 30 s without a request: disconnected.  One notifying change adds one; the next write
    // connects again and adds one.
    pass(31s);
    byHand("lock", "AudioFeedback", Value(true));
    byHand("lock", "AdminOnlyAccess", Value(true));
    EXPECT_EQ(advertisedNumber("lock"), 4);
    write(0);
    pass(2s);  // the current state follows while connected
    EXPECT_EQ(advertisedNumber("lock"), 5);
    // A power cycle keeps it; a factory reset starts again at 1.
    ASSERT_TRUE(hands.powerCycle("lock"));
    pass(OperatorActions::kBootTime * 2);
    EXPECT_EQ(advertisedNumber("lock"), 5);
    ASSERT_TRUE(hands.factoryReset("lock"));
    EXPECT_EQ(advertisedNumber("lock"), 1);

    // After 65535 comes 1.
    EXPECT_EQ(advertisedNumber("lock-near-wrap"), 65535);
    byHand("lock-near-wrap", "CurrentLockMechanismState", Value(0));
    EXPECT_EQ(advertisedNumber("lock-near-wrap"), 1);

    // The faulty twins: one never changes its number, the other keeps it over a factory reset.
    byHand("faulty-gsn-static", "CurrentLockMechanismState", Value(0));
    EXPECT_EQ(advertisedNumber("faulty-gsn-static"), 1);
    EXPECT_EQ(advertisedNumber("faulty-gsn-reset"), 9);
    byHand("faulty-gsn-reset", "CurrentLockMechanismState", Value(0));
    ASSERT_TRUE(hands.factoryReset("faulty-gsn-reset"));
    EXPECT_EQ(advertisedNumber("faulty-gsn-reset"), 10);
}

// The first reading: a fresh central manager is waited for, one already on is not; an existing
// manager that cannot scan fails at once with its power-on code; the number read is the
// advertised one.  (The further second may end early: the scan's second type can report the
// accessory again before the stop, and that find is the one the second takes.)
TEST_F(BluetoothLECasesTest, InitialNumberPowersTheRadioOnAndReadsTheAdvertisement) {
    useAccessories({"lock"}, {});
    auto lock = pair("lock");
    ASSERT_TRUE(lock);
    struct Case {
        const char* what;
        platform::ble::CentralManagerState radio;
        std::string failure;
        Duration below;
    };
    const Case cases[] = {
        {"a new manager, waited for", platform::ble::CentralManagerState::PoweredOn, "(passed)", 2s},
        {"a manager already on", platform::ble::CentralManagerState::PoweredOn, "(passed)", 2s},
        {"Bluetooth LE unsupported", platform::ble::CentralManagerState::Unsupported,
         "Failed to power on central manager with error code 48 \r", 1ms},
        {"radio off", platform::ble::CentralManagerState::PoweredOff,
         "Failed to power on central manager with error code 57 \r", 1ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ble::Radio::shared().setState(c.radio);
        if (const auto manager = engine().centralManager())
            testsupport::waitUntil([&] { return manager->state() == c.radio; }, "the radio's state at the manager");
        engine().setStateNumber(Value());
        auto run = initialNumber(lock);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure);
        EXPECT_LT(run.elapsed, c.below);
        if (c.failure == "(passed)") {
            EXPECT_EQ(engine().stateNumber(), Value(advertisedNumber("lock")));
            EXPECT_EQ(engine().deviceId(), std::optional<std::string>("1A:2B:3C:4D:5E:04"));
        }
    }
    platform::ble::Radio::shared().setState(platform::ble::CentralManagerState::PoweredOn);
}

// The advertisement information's wait is bounded; its error is passed on in the text.  An
// accessory that is never seen times out after 240 s, and a find that comes within the further
// second is taken by it, not left for a later wait.
TEST_F(BluetoothLECasesTest, InitialNumberTimeOuts) {
    useAccessories({"lock"}, {});
    auto lock = pair("lock");
    ASSERT_TRUE(lock);

    AccessorySimulator::shared().setScript("lock", SimOperation::Advertisement, once(Duration::zero(), std::nullopt, false));
    auto run = initialNumber(lock);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), BluetoothLECases::kAdvertisementTimeoutText);
    EXPECT_GE(run.elapsed, 240s);
    EXPECT_LT(run.elapsed, 241s);

    AccessorySimulator::shared().setScript(
        "lock", SimOperation::Advertisement,
        once(Duration::zero(), platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "No answer.")));
    run = initialNumber(lock);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result).rfind("Failed to get accessory advertisement info: ", 0), 0u)
        << failureOf(*run.result);

    // Not advertising: the scan runs out; a late find 0.5 s later ends the further second and is
    // consumed.
    platform::ble::Radio::shared().withdraw(AccessorySimulator::servicePublisher("lock"));
    const auto found = engine().foundDeviceSemaphore();
    platform::dispatch::Queue::main()->after(240500ms, [found] { found->signal(); });
    run = initialNumber(lock);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "Timed out waiting for accessory to be found.");
    EXPECT_GE(run.elapsed, 240500ms);
    EXPECT_LT(run.elapsed, 241s);
    EXPECT_FALSE(found->waitFor(Duration::zero()));
}

// TCB016 on the lock and its faulty twin, with a person who waits for the disconnection and one
// who does not, who skips, and who unplugs the lock instead of changing it.
TEST_F(BluetoothLECasesTest, TCB016) {
    useAccessories({"lock", "faulty-gsn-static", "lightbulb"}, {});
    const Step turnKey = waitThenChange("CurrentLockMechanismState", Value(0));
    const Step changeAtOnce{.at = "wait at least 30 seconds", .changes = {{"LockMechanismLastKnownAction", Value(5)}}};
    const Step unplug{.at = "wait at least 30 seconds",
                      .action = act([](OperatorActions& h) { return h.unplug("lock"); })};
    const std::string disconnected = "Disconnected mode: State number should increment\r";
    const BleCaseRun cases[] = {
        {"conforming", "TCB016", "lock", {turnKey, kWriteNotice, powerCycled()}, "(passed)", 0, {"TCB016 PASS"}},
        {"never changes its number", "TCB016", "faulty-gsn-static", {waitThenChange("CurrentLockMechanismState", Value(0))},
         disconnected, 1, {"TCB016 FAIL"}},
        {"changed while still connected", "TCB016", "lock", {changeAtOnce}, disconnected, 1, {"TCB016 FAIL"}},
        {"skipped", "TCB016", "lock", {{.at = "wait at least 30 seconds", .button = "SKIP"}}, "Test case skipped", 106,
         {"TCB016 N/A"}},
        {"an IP accessory", "TCB016", "lightbulb", {}, "Wrong accessory transport type", 106, {"TCB016 N/A"}},
    };
    for (const auto& c : cases) {
        runAndCheck(c);
        if (std::string(c.what) == "conforming") {
            EXPECT_EQ(linesEqualTo("=> Checking GSN in connected mode"), 1u);
            EXPECT_EQ(linesEqualTo("=> Checking GSN after power cycle"), 1u);
        }
    }

    // Never seen again: the advertisement wait runs out after 240 s and the further second.
    const auto run = runAndCheck(
        {"unplugged", "TCB016", "lock", {unplug}, "Timed out waiting for accessory to be found.", 1, {"TCB016 FAIL"}});
    EXPECT_EQ(linesEqualTo("Timed out waiting for found controllers."), 1u);
    EXPECT_GE(run.elapsed, 241s);
}

// TCB016 on accessories that lack what it needs: none notifies (not applicable, no prompt), or
// none of the notifying ones is writable (straight on to the power cycle).
TEST_F(BluetoothLECasesTest, TCB016WithoutNotifyingOrWritableCharacteristics) {
    useAccessories(
        {}, {{"quiet-switch", bleAccessoryJson("Quiet Switch", "101-48-952",
                                               R"({"type": "Switch", "name": "Switch", "characteristics": [
                                                   {"type": "PowerState", "value": false, "properties": ["readable", "writable"]}]})")},
             {"lock", bleAccessoryJson("Sensor Lock", "101-48-953",
                                       R"({"type": "TemperatureSensor", "name": "Sensor", "characteristics": [
                                           {"type": "CurrentTemperature", "value": 20.0}]})")}});
    const BleCaseRun quiet{"nothing notifies", "TCB016", "quiet-switch", {},
                        "Did not find any characteristic that supports notification", 106, {}};
    runAndCheck(quiet);
    EXPECT_EQ(linesEqualTo("Verifying GSN"), 0u);

    const BleCaseRun sensor{"nothing writable", "TCB016", "lock",
                         {waitThenChange("CurrentTemperature", Value(25.0)), powerCycled()}, "(passed)", 0,
                         {"TCB016 PASS"}};
    runAndCheck(sensor);
    EXPECT_EQ(linesEqualTo("=> Checking GSN in connected mode"), 0u);
}

// TCB024 reads the characteristics without notifications twice, stopping at the first changed
// one; no change fails without a scan; a change that raises the number fails.
TEST_F(BluetoothLECasesTest, TCB024) {
    const std::string three = R"({"type": "Switch", "name": "First", "characteristics": [
                                    {"type": "PowerState", "value": false}, {"type": "Name", "value": "First"}]},
                                 {"type": "Outlet", "name": "Second", "characteristics": [
                                    {"type": "PowerState", "value": false}, {"type": "OutletInUse", "value": false},
                                    {"type": "Name", "value": "Second"}]},
                                 {"type": "Lightbulb", "name": "Third", "characteristics": [
                                    {"type": "PowerState", "value": false}, {"type": "Name", "value": "Third"}]})";
    useAccessories({"lock"}, {{"three-names", bleAccessoryJson("Three Names", "101-48-954", three)}});
    runAndCheck({"the second changed", "TCB024", "three-names", {waitThenChange("Name", Value("Renamed"), "Outlet")},
                 "(passed)", 0, {"TCB024 PASS"}});
    EXPECT_EQ(linesEqualTo("=> Reading: First | Name"), 2u);
    EXPECT_EQ(linesEqualTo("=> Reading: Second | Name"), 2u);
    EXPECT_EQ(linesEqualTo("=> Reading: Third | Name"), 1u);

    runAndCheck({"nothing changed", "TCB024", "three-names", {{.at = "wait at least 30 seconds"}},
                 "No suggested value change detected", 1, {"TCB024 FAIL"}});
    EXPECT_EQ(linesEqualTo("BT scanning started"), 1u);  // the first reading's only

    // The lock's Lock Management Control Point cannot be read: the first reads fail with the
    // framework's error, before any prompt.
    screen->clear();
    person("lock", {});
    const auto run = runCase("TCB024", "lock");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(failureOf(*run.result).rfind("Error reading characteristic Lock Management | Lock Management Control "
                                           "Point. Error: ",
                                           0),
              0u)
        << consoleText();
    EXPECT_EQ(codeOf(*run.result), platform::home::DXErrorWriteOnlyCharacteristic);
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCB024 FAIL"});
    EXPECT_TRUE(prompts.empty());
}

// TCB028: a slow removal is flagged, a quick one is not; a refused removal or one never
// answered fails at its checkpoint.  TCB038 fails the same way.
TEST_F(BluetoothLECasesTest, RemovalCases) {
    useAccessories({"lock"}, {});
    const std::string pause = "Pause 10 seconds for the accessory to begin broadcasting again";
    struct Case {
        const char* what;
        const char* testCase;
        SimScript removal;
        std::vector<Step> steps;
        bool passes;
    };
    const auto refused = platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "Refused.");
    const Case cases[] = {
        {"7.5 s", "TCB028", once(7500ms), {{.at = "Removing accessory took long"}}, true},
        {"3 s", "TCB028", once(3s), {}, true},
        {"refused", "TCB028", once(Duration::zero(), refused), {}, false},
        {"never answered", "TCB028", once(Duration::zero(), std::nullopt, false), {}, false},
        {"quick", "TCB038", once(), {}, true},
        {"refused", "TCB038", once(Duration::zero(), refused), {}, false},
        {"never answered", "TCB038", once(Duration::zero(), std::nullopt, false), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.testCase) + ", removal " + c.what);
        screen->clear();
        AccessorySimulator::shared().setScript("lock", SimOperation::Remove, c.removal);
        person("lock", c.steps);
        const auto run = runCase(c.testCase, "lock");
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result) == "(passed)", c.passes) << consoleText();
        EXPECT_EQ(prompts.size(), c.steps.size()) << consoleText();
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string(c.testCase) + (c.passes ? " PASS" : " FAIL")});
        if (std::string(c.testCase) == "TCB028" && c.passes) {
            // The pause heading follows the removal checkpoint, or the warning.
            const auto lines = console();
            const auto at = std::find(lines.begin(), lines.end(), pause);
            ASSERT_NE(at, lines.end()) << consoleText();
            EXPECT_EQ(*(at - 1), "=> PASS");
        }
        if (!c.passes) {
            EXPECT_EQ(linesEqualTo("=> Verifying pairing accessory"), 0u);
        }
    }
}

}  // namespace
}  // namespace functionaltest
