// TCF016, TCF017, TCF022 and TCF028 called by name on the simulated accessories: write
// verifications, TCF017's paced iterations on the platform clock (and the stale timer signal it
// must not take for its own), the 'On' value over power cycles, and writes through a resident
// controller while this controller's radios are off.
#include "app/testcases/functional/WriteRadioCases.h"
#include "framework/runtime/NetworkService.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/Radio.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/ControllerRadios.h"
#include "platform/net/SimulatedWiFiNetworkState.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::ControllerRadios;
using vetrix::WriteRadioCases;

class WriteRadioCasesTest : public FunctionalCaseFixture {
protected:
    std::size_t linesHolding(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : console()) n += line.find(text) != std::string::npos;
        return n;
    }
};

// TCF016: described writable characteristics are verified (the Information service's too), others
// skipped with a heading; the first failing verification ends the case with its answer.
TEST_F(WriteRadioCasesTest, TCF016VerifiesEveryDescribedWritableCharacteristic) {
    struct Case {
        const char* stem;
        std::string failure;
        bool customSkipped;
    };
    const Case cases[] = {
        {"lightbulb", "(passed)", false},
        {"vendor-extras", "(passed)", true},
        {"faulty-brightness-write", "Light|Brightness: value read (10) does not match new value (81)", false},
    };
    useAccessories({"lightbulb", "vendor-extras", "faulty-brightness-write"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const auto run = runCase("TCF016", c.stem);
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        if (c.failure == "(passed)") {
            EXPECT_EQ((*run.result)->response(), Value("TCF016 is successful."));
            EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF016 PASS"});
        }
        EXPECT_EQ(linesHolding("Custom characteristic skipped. \rName: ") > 0, c.customSkipped) << consoleText();
        // The Information service's Manufacturer is described as not writable.
        EXPECT_GT(linesHolding("| Manufacturer not writable. SKIP"), 0u) << consoleText();
    }
}

// TCF017 spends twenty pauses of 10 s of platform time on each writable protocol characteristic,
// even when signals another operation left on the engine's timer semaphore are pending.
TEST_F(WriteRadioCasesTest, TCF017PausesTenSecondsPerIterationDespiteStaleSignals) {
    useAccessories({"switch"}, {});
    for (int i = 0; i < 3; ++i) engine().timerFiredSemaphore()->signal();
    const auto run = runCase("TCF017", "switch");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "(passed)") << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF017 PASS"});
    // Only Power State qualifies: Name is not writable, the Information service is left out.
    EXPECT_EQ(linesHolding("Verifying read/write 20 times for '"), 1u) << consoleText();
    EXPECT_EQ(linesHolding("Iteration "), 20u);
    EXPECT_GE(run.elapsed, WriteRadioCases::kIterations * WriteRadioCases::kIterationPause);
    EXPECT_LT(run.elapsed, WriteRadioCases::kIterations * WriteRadioCases::kIterationPauseLimit);
}

// TCF017 ends at the first failing verification, and with its own failure when the pause's signal
// never reaches the semaphore it waits on.
TEST_F(WriteRadioCasesTest, TCF017FailsOnAFailedWriteOrAMissingTimerSignal) {
    useAccessories({"faulty-brightness-write", "switch"}, {});
    auto run = runCase("TCF017", "faulty-brightness-write");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result).rfind("Brightness : value read (10) does not match", 0), 0u) << failureOf(*run.result) << consoleText();

    // The engine's semaphore is replaced while the case waits: the signal goes to the new one.
    screen->clear();
    atQuietMoments = [this] {
        for (const auto& line : screen->lines()) {
            if (line.find("Iteration 1") != std::string::npos) {
                engine().setTimerFiredSemaphore(platform::dispatch::Semaphore::make(0));
                break;
            }
        }
        return false;
    };
    run = runCase("TCF017", "switch");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), WriteRadioCases::kNoTimerSignalText) << consoleText();
    EXPECT_EQ(codeOf(*run.result), VTDDomora::kErrorCodeFailed);
    EXPECT_GE(run.elapsed, WriteRadioCases::kIterationPauseLimit);
    EXPECT_TRUE(verdicts().empty()) << consoleText();
}

// TCF022 over two power cycles; an accessory without Power State is not applicable.
TEST_F(WriteRadioCasesTest, TCF022KeepsOnOverPowerCycles) {
    struct Case {
        const char* what;
        const char* stem;
        std::vector<Step> steps;
        std::string failure;
        std::vector<std::string> verdicts;
        bool failureHeading;
    };
    auto cycle = [](std::string stem) {
        return Step{.at = "power cycle the accessory and the access point",
                    .action = act([stem](OperatorActions& h) { return h.powerCycle(stem); }),
                    .waitBeforeTap = 120s};
    };
    Step changedToOff = cycle("switch");
    changedToOff.changes = {{"PowerState", Value(false)}};
    changedToOff.action = nullptr;
    const Case cases[] = {
        {"conforming", "switch", {cycle("switch"), cycle("switch")}, "(passed)", {"TCF022 PASS"}, false},
        {"on after a power cycle", "faulty-switch-memory", {cycle("faulty-switch-memory")},
         "The value of 'On' characteristic is not NO", {"TCF022 FAIL"}, true},
        // Switched off by hand before the second check: that failure has no heading.
        {"off at the end", "switch", {cycle("switch"), changedToOff}, "The value of 'On' characteristic is not YES",
         {"TCF022 FAIL"}, false},
        {"no Power State", "multisensor", {}, "The accessory does not have an 'ON' characteristic", {"TCF022 SKIP"},
         false},
    };
    useAccessories({"switch", "faulty-switch-memory", "multisensor"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        person(c.stem, c.steps);
        const auto run = runCase("TCF022", c.stem);
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        if (c.failure != "(passed)") {
            EXPECT_EQ(linesHolding(c.failure) > 0, c.failureHeading) << consoleText();
        }
        if (std::string(c.stem) == "multisensor") {
            EXPECT_EQ(codeOf(*run.result), VTDDomora::kErrorCodeNotApplicable);
        }
        if (c.failure == "(passed)") {
            EXPECT_GE(run.elapsed, 240s);
        }
    }
}

// TCF028 with the controller's radios as the person leaves them.
TEST_F(WriteRadioCasesTest, TCF028WritesThroughAResidentController) {
    platform::net::setNetworkStateSource(
        std::make_shared<platform::net::SimulatedWiFiNetworkState>([] { return ControllerRadios::wifiOn(); }));
    struct Case {
        const char* what;
        bool resident, wifiOff, bluetoothOff;
        std::string failurePrefix;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        {"resident, both off", true, true, true, "(passed)", {"TCF028 PASS"}},
        {"resident, Wi-Fi left on", true, false, true, "WIFI or BT is still ON", {"TCF028 FAIL"}},
        {"no resident, both off", false, true, true, "Error reading characteristic Light | ", {"TCF028 FAIL", "TCF028 FAIL"}},
    };
    useAccessories({"lightbulb"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        ControllerRadios::setWiFiOn(true);
        ControllerRadios::setResidentController(false);
        platform::ble::Radio::shared().setState(platform::ble::CentralManagerState::PoweredOn);
        const Case* cp = &c;
        person("lightbulb",
               {{.at = "configure a resident controller",
                 .action = [cp] { ControllerRadios::setResidentController(cp->resident); }},
                {.at = "turn off WIFI and Bluetooth",
                 .action =
                     [cp] {
                         if (cp->wifiOff) ControllerRadios::setWiFiOn(false);
                         if (cp->bluetoothOff)
                             platform::ble::Radio::shared().setState(platform::ble::CentralManagerState::PoweredOff);
                     },
                 // The central manager hears of the switch on its own queue before the tap.
                 .waitBeforeTap = 1s},
                {.at = "low power/sleep mode", .waitBeforeTap = 30s}});
        const auto run = runCase("TCF028", "lightbulb");
        ASSERT_TRUE(run.result);
        const std::string failure = failureOf(*run.result);
        EXPECT_EQ(failure.rfind(c.failurePrefix, 0), 0u) << failure << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        EXPECT_EQ(trelmo::NetworkService::getInstance()->isWiFiEnabled(), !c.wifiOff);
        if (!c.wifiOff) {
            EXPECT_TRUE(consoleHas("=> Actual: ON")) << consoleText();
        }
    }
    ControllerRadios::setWiFiOn(true);
}

// TCF028 powers a central manager on only when the engine has none: one that cannot be made is an
// ERROR before any pairing, while a manager the engine has is taken as it is, even one that is not
// powered on (its radios then count as off).
TEST_F(WriteRadioCasesTest, TCF028PowersOnlyAMissingCentralManagerOn) {
    platform::net::setNetworkStateSource(
        std::make_shared<platform::net::SimulatedWiFiNetworkState>([] { return ControllerRadios::wifiOn(); }));
    useAccessories({"lightbulb"}, {});
    engine().setCentralManager(nullptr);
    platform::ble::CentralManager::setCreationRefused(true);
    person("lightbulb", {});
    auto run = runCase("TCF028", "lightbulb");
    platform::ble::CentralManager::setCreationRefused(false);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "Error initializing Bluetooth");
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF028 ERROR"});
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("lightbulb"));

    // A manager that exists on a radio without Bluetooth LE support.
    screen->clear();
    platform::ble::Radio::shared().setState(platform::ble::CentralManagerState::Unsupported);
    engine().setCentralManager(platform::ble::CentralManager::make(engine().weak_from_this(), engine().workQueue()));
    person("lightbulb", {{.at = "configure a resident controller", .action = [] { ControllerRadios::setResidentController(true); }},
                         {.at = "turn off WIFI and Bluetooth", .action = [] { ControllerRadios::setWiFiOn(false); }},
                         {.at = "low power/sleep mode"}});
    run = runCase("TCF028", "lightbulb");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "(passed)") << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF028 PASS"});
    EXPECT_TRUE(consoleHas("=> Actual: OFF")) << consoleText();
}

}  // namespace
}  // namespace functionaltest
