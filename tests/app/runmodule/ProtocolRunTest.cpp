// The protocol cases (and a functional one) end to end: the generated catalogue imported into the
// test database, a catalogue test case scheduled through the run manager with appType 2 and the
// global settings naming a simulated accessory, the case called by name on the run's worker, and
// its results recorded.  The platform clock is the virtual one: it moves only while everything waits.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/EngineOperations.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMCertUtilities.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "app/testcases/functional/Registration.h"
#include "app/testcases/protocol/InformationCases.h"
#include "app/testcases/protocol/Registration.h"
#include "app/testcases/protocol/ServiceVerification.h"
#include "app/testcases/protocol/ThermoStatTestCase.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/TestResets.h"

namespace runtest {
namespace {

using platform::foundation::Array;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using trelmo::DataManager;
using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;

// The service-test screen as the run sees it: console, delegate, and
// alerts presented for real in its window.
class RunScreen : public platform::ui::ViewController, public vetrix::TestScreen, public vetrix::DMTestManagerDelegate {
public:
    std::string className() const override { return "RunScreen"; }
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        if (isCameraView || !text) return;
        std::lock_guard lock(m_);
        lines_.push_back(*text);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>&) override {}
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        ViewController::presentViewController(controller, animated, std::move(completion));
    }
    void testCompletedWithResults(const Array& results) override {
        std::lock_guard lock(m_);
        completions_.push_back(results);
    }
    void testStartedNextStepNamed(const std::string&) override {}
    void testStopped() override {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::vector<Array> completions() const {
        std::lock_guard lock(m_);
        return completions_;
    }
    void clear() {
        std::lock_guard lock(m_);
        lines_.clear();
        completions_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
    std::vector<Array> completions_;
};

class ProtocolRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VETRIX_RESOURCES_DIR");  // the build's resources: catalogue, seed, descriptions
        AccessorySimulator::shared().reset();
        trelmo::initializeTrelmoAppLogging();
        DataManager::resetInstance();
        vetrix::registerEngineOperations();
        vetrix::registerProtocolTestCases();
        vetrix::DMCertUtilities::sharedInstance().parseDMTestCases();
        auto& globals = trelmo::DMGlobalData::sharedInstance();
        globals.setAppType(2);
        globals.setGlobalSettingsEnabled(true);
        globals.setGlobalHomeName(std::string("ZOV Test Home"));
        globals.setGlobalTimeout(Value(60));
        testsupport::runOnMainQueue(
            [this] {
                screen = std::make_shared<RunScreen>();
                window = std::make_shared<platform::ui::Window>();
                window->setRootViewController(screen);
                window->makeKeyAndVisible();
            },
            "the service-test screen");
    }
    void TearDown() override {
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        drainFramework();
        platform::home::HomeJson::flushWrites();
        for (const char* selector :
             {vetrix::InformationServiceCases::kTCH001Selector, vetrix::InformationServiceCases::kTCH002Selector,
              vetrix::ServiceVerification::kSelector})
            vetrix::EngineOperations::shared().remove(selector);
        vetrix::VTDDomora::setVerifyWriteHook({});
        DataManager::resetInstance();
        testsupport::runOnMainQueue(
            [this] {
                screen.reset();
                window.reset();
            },
            "the screen to go");
    }

    // The person at the accessory: once an alert is shown, does `action` and taps `button`.
    void operatorAnswers(std::function<void()> action, std::string button = "OK") {
        operatorAction = std::move(action);
        operatorButton = std::move(button);
    }

    std::shared_ptr<platform::ui::AlertController> presentedAlert() {
        std::shared_ptr<platform::ui::AlertController> alert;
        testsupport::runOnMainQueue([&] { alert = platform::ui::Driver(window).presentedAlert(); }, "a look");
        return alert;
    }

    static void drainFramework() {
        testsupport::settleVirtualTime();
        auto done = testsupport::Outcome<void>::make();
        AccessorySimulator::queue()->async([done] { done->set(); });
        done->wait();
    }

    // The global settings name the simulated accessory `stem` (with its label's setup code unless
    // another is given).
    static void nameAccessory(const std::string& stem, std::optional<std::string> setupCode = std::nullopt) {
        auto d = AccessorySimulator::shared().description(stem);
        ASSERT_TRUE(d) << stem;
        auto& globals = trelmo::DMGlobalData::sharedInstance();
        globals.setGlobalAccessory(d->name);
        globals.setGlobalPassword(setupCode.value_or(d->setupCode));
    }

    // A scheduled copy of the imported catalogue test case `name`, as the service-test screen makes
    // one; its root identifier.
    static std::string scheduledCopyOf(const std::string& name) {
        auto& store = DataManager::sharedInstance();
        auto roots = store.fetchTestHeadersWithPredicate(
            platform::persistence::Predicate::parse("parentid = nil AND name = %@", {Value(name)}).value());
        EXPECT_TRUE(roots && !roots->empty()) << "no imported test case " << name;
        if (!roots || roots->empty()) return {};
        auto copy = trelmo::TestUtilities::newTestFromRootIdentifier(*roots->front()->rootIdentifier(),
                                                                     vetrix::run_status::kScheduled);
        EXPECT_TRUE(copy);
        return copy.value_or("");
    }

    // Pairs the accessory the global settings name into their home, as a test case's pairing
    // does, moving the clock while it waits.
    void pairNamedAccessory() {
        auto paired = testsupport::Outcome<trelmo::Response>::make();
        platform::dispatch::Queue::global()->async([paired] {
            std::shared_ptr<platform::home::DXHome> home;
            std::shared_ptr<platform::home::DXAccessory> accessory;
            paired->set(vetrix::VTDDomora::sharedInstance().pairSetup(std::nullopt, std::nullopt, std::nullopt, Value(),
                                                                      home, accessory, false));
        });
        ASSERT_TRUE(clock->fastForwardUntil([&] { return paired->peek().has_value(); }, std::chrono::hours(1)))
            << clock->lastProblem();
        EXPECT_TRUE(paired->peek()->didPass()) << paired->peek()->description();
    }

    // Gives the step of a scheduled copy the argument texts a person types into the step's form,
    // in selector order.
    static void fillStepArguments(const std::string& rootIdentifier, const std::vector<std::string>& texts) {
        auto& store = DataManager::sharedInstance();
        auto nodes = store.fetchTestHeadersWithPredicate(
            platform::persistence::Predicate::parse("rootIdentifier = %@", {Value(rootIdentifier)}).value());
        ASSERT_TRUE(nodes);
        std::size_t steps = 0;
        for (const auto& node : *nodes) {
            if (!node->test() || !node->test()->apiName()) continue;  // the test case's own node
            ++steps;
            const auto parameters = node->test()->testAPIParameters();
            ASSERT_EQ(parameters.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) parameters[i]->setValue(texts[i]);
        }
        ASSERT_EQ(steps, 1u);
        store.save();
    }

    // Runs the root through a new manager, moving the clock whenever everything waits; the
    // operator (operatorAnswers) acts on the alert the run shows, at the moment the run waits for
    // the answer.  The results it reported.
    Array run(const std::string& rootIdentifier) {
        screen->clear();
        auto manager = vetrix::DMTestManager::make(screen);
        manager->setDelegate(screen);
        manager->scheduleTestWithIdentifier(rootIdentifier, "unused-password");
        const bool settled = clock->fastForwardUntil(
            [&] { return !screen->completions().empty(); }, std::chrono::hours(2),
            [&] {
                if (!operatorAction) return false;
                const auto alert = presentedAlert();
                if (!alert) return false;
                alertMessage = alert->message().value_or("");
                std::exchange(operatorAction, nullptr)();
                testsupport::runOnMainQueue([&] { platform::ui::Driver(window).tapAlertAction(operatorButton); },
                                            "a tap");
                return true;
            });
        if (!settled) {
            ADD_FAILURE() << "the run did not end: " << clock->lastProblem();
            return {};
        }
        testsupport::waitUntil([&] { return !manager->runningRootIdentifier(); }, "the manager to go idle");
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        return screen->completions().front();
    }

    static std::optional<std::int64_t> statusOf(const std::string& identifier) {
        auto list = DataManager::sharedInstance().fetchTestHeadersWithPredicate(
            platform::persistence::Predicate::parse("identifier = %@", {Value(identifier)}).value());
        if (!list || list->empty() || !list->front()->test()) return std::nullopt;
        return list->front()->test()->result();
    }
    std::size_t countLines(const std::string& line) const {
        const auto lines = screen->lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::string console() const {
        std::string all;
        for (const auto& line : screen->lines()) all += "\n  " + line;
        return all;
    }

    testsupport::TempDataRoot dataRoot;
    platform::dispatch::VirtualClockScope clock;
    testsupport::MainQueueThread mainQueue;
    std::shared_ptr<RunScreen> screen;
    std::shared_ptr<platform::ui::Window> window;
    std::function<void()> operatorAction;
    std::string operatorButton;
    std::string alertMessage;  // the alert the operator answered
};

constexpr const char* kPassVerdict = ">>>>>> TCH001 PASS <<<<<<\r\r";
constexpr const char* kFailVerdict = ">>>>>> TCH001 FAIL <<<<<<\r\r";

TEST_F(ProtocolRunTest, TCH001FromTheCatalogueOnTheLightbulbAndTheFaultyAccessory) {
    struct Case {
        const char* stem;
        std::optional<std::string> setupCode;
        std::int64_t rootStatus;
        std::string result;
        std::string reason;
    };
    const Case cases[] = {
        {"lightbulb", std::nullopt, vetrix::run_status::kPass, "pass", ""},
        {"faulty-thermostat", std::nullopt, vetrix::run_status::kFailed, "fail",
         "1.2.0.1 should conform to format of x[.y[.z]] with all numeric numbers. Build version is acceptable to be "
         "specified with a semi-colon suffix to the version string."},
        {"lightbulb", "000-00-000", vetrix::run_status::kFailed, "fail", "Failed to pair with accessory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stem) + (c.setupCode ? " with a wrong setup code" : ""));
        nameAccessory(c.stem, c.setupCode);
        const auto root = scheduledCopyOf("TCH001");
        const auto results = run(root);
        EXPECT_EQ(statusOf(root), c.rootStatus) << console();
        ASSERT_EQ(results.size(), 1u) << Value(results).description();
        EXPECT_EQ(results[0]["result"], Value(c.result));
        EXPECT_EQ(results[0]["testCaseId"], Value("TCH001"));
        EXPECT_EQ(results[0]["reason"], Value(c.reason));
        EXPECT_EQ(countLines("<<<<<< TCH001 >>>>>>"), 1u) << console();
        EXPECT_EQ(countLines("=> Pair with accessory"), 1u);
        if (c.rootStatus == vetrix::run_status::kPass) {
            EXPECT_EQ(countLines("=> Verify required characteristics"), 1u) << console();
            EXPECT_EQ(countLines(kPassVerdict), 1u);
            EXPECT_EQ(countLines(kFailVerdict), 0u);
        } else {
            EXPECT_EQ(countLines(kPassVerdict), 0u);
            EXPECT_EQ(countLines(kFailVerdict), 1u) << console();
        }
    }
}

// The service walk of verifyService from the catalogue.  The thermostat that keeps 21.5 whatever
// is written fails on the read-back of its target temperature: 21 written, 21.5 read, which only a
// comparison of integer parts would take for a match.  Its heating and cooling characteristics
// come first, so the operator answers the mode question on the way.
TEST_F(ProtocolRunTest, VerifyServiceRecordsOneResultPerServiceAfterTheStepsOwn) {
    struct Case {
        const char* stem;
        std::int64_t rootStatus;
        std::string subTest;
        std::string subResult;
        std::string reasonPart;
        bool asksForModes = false;
    };
    const Case cases[] = {
        {"lightbulb", vetrix::run_status::kPass, "TCH011", "pass",
         "Service Light was able to be read and has all of the required characteristics."},
        {"faulty-thermostat", vetrix::run_status::kFailed, "TCH019", "fail", "Temperature Units"},
        {"faulty-thermostat-setpoint", vetrix::run_status::kFailed, "TCH019", "fail",
         "Thermostat|Target Temperature: value read (21.5) does not match new value (21)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        nameAccessory(c.stem);
        alertMessage.clear();
        if (c.asksForModes) operatorAnswers([] {}, "Heating Cooling");
        const auto root = scheduledCopyOf("verifyService");
        const auto results = run(root);
        EXPECT_EQ(alertMessage, c.asksForModes ? vetrix::ThermoStatTestCase::kModeQuestionMessage : "");
        EXPECT_EQ(statusOf(root), c.rootStatus) << console();
        ASSERT_EQ(results.size(), 2u) << Value(results).description() << console();
        EXPECT_EQ(results[0]["testCaseId"], Value("verifyService"));
        EXPECT_EQ(results[0]["result"], Value(c.subResult));
        EXPECT_EQ(results[1]["name"], Value("Verify Service"));
        EXPECT_EQ(results[1]["testCaseId"], Value(c.subTest));
        EXPECT_EQ(results[1]["result"], Value(c.subResult));
        const std::string reason = results[1]["reason"].textOr("");
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(countLines(std::string(">>>>>> verifyService ") + (c.subResult == "pass" ? "PASS" : "FAIL") +
                             " <<<<<<\r\r"),
                  1u)
            << console();
        operatorAction = nullptr;
    }
}

TEST_F(ProtocolRunTest, TCH002PassesWhenTheOperatorResetsTheAccessoryAndTapsOK) {
    nameAccessory("lightbulb");
    operatorAnswers([] {
        ASSERT_TRUE(platform::home::OperatorActions(AccessorySimulator::shared()).factoryReset("Vetrix Lightbulb"));
    });
    const auto root = scheduledCopyOf("TCH002");
    const auto results = run(root);
    EXPECT_EQ(alertMessage, vetrix::InformationServiceCases::kResetMessage);
    EXPECT_EQ(statusOf(root), vetrix::run_status::kPass) << console();
    ASSERT_EQ(results.size(), 1u) << Value(results).description();
    EXPECT_EQ(results[0]["result"], Value("pass"));
    EXPECT_EQ(results[0]["testCaseId"], Value("TCH002"));
    EXPECT_EQ(countLines(">>>>>> TCH002 PASS <<<<<<\r\r"), 1u) << console();
}

// The threshold cases one after the other through the run manager, on the climate thermostat:
// the person sets the cooling threshold and heats the room, then sets the heating threshold and
// cools it, tapping "OK" at each prompt.
TEST_F(ProtocolRunTest, TCH021AndTCH022RunOneAfterTheOtherOnTheClimateThermostat) {
    nameAccessory("climate-thermostat");
    const auto cooling = scheduledCopyOf("TCH021");
    const auto heating = scheduledCopyOf("TCH022");
    platform::home::OperatorActions hands(AccessorySimulator::shared());
    const auto set = [&hands](const char* characteristic, double value) {
        return [&hands, characteristic, value] {
            EXPECT_TRUE(hands.changeValue("climate-thermostat", characteristic, Value(value))) << characteristic;
        };
    };
    const std::vector<std::pair<std::string, std::function<void()>>> person = {
        {"set the cooling threshold", set("CoolingThreshold", 24.0)},
        {"Please heat the room", set("CurrentTemperature", 26.0)},
        {"set the heating threshold", set("HeatingThreshold", 20.0)},
        {"Please cool the room", set("CurrentTemperature", 17.0)},
    };
    std::vector<std::string> shown;
    screen->clear();
    auto manager = vetrix::DMTestManager::make(screen);
    manager->setDelegate(screen);
    manager->scheduleTestWithIdentifier(cooling, "unused-password");
    manager->scheduleTestWithIdentifier(heating, "unused-password");
    const bool settled = clock->fastForwardUntil(
        [&] { return screen->completions().size() == 2; }, std::chrono::hours(2), [&] {
            const auto alert = presentedAlert();
            if (!alert) return false;
            const std::string message = alert->message().value_or("");
            shown.push_back(message);
            for (const auto& [key, act] : person)
                if (message.find(key) != std::string::npos) act();
            testsupport::runOnMainQueue([&] { platform::ui::Driver(window).tapAlertAction("OK"); }, "a tap");
            return true;
        });
    ASSERT_TRUE(settled) << clock->lastProblem() << console();
    testsupport::waitUntil([&] { return !manager->runningRootIdentifier(); }, "the manager to go idle");
    testsupport::runOnMainQueue([] {}, "the main queue to drain");
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(statusOf(cooling), vetrix::run_status::kPass) << console();
    EXPECT_EQ(statusOf(heating), vetrix::run_status::kPass) << console();
    // Each scheduling reaches the manager through the global queue, so two made together may
    // start in either order; each runs once, to its end, before the other.
    const auto completions = screen->completions();
    ASSERT_EQ(completions.size(), 2u);
    std::set<std::string> finished;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(completions[i].size(), 1u) << Value(completions[i]).description();
        finished.insert(completions[i][0]["testCaseId"].textOr("?"));
        EXPECT_EQ(completions[i][0]["result"], Value("pass"));
    }
    EXPECT_EQ(finished, (std::set<std::string>{"TCH021", "TCH022"}));
    for (const char* id : {"TCH021", "TCH022"})
        EXPECT_EQ(countLines(std::string(">>>>>> ") + id + " PASS <<<<<<\r\r"), 1u) << console();
}

// Read-all from the catalogue, the step's form naming the accessory, on every default accessory
// paired as a test case pairs it.  It reads every readable characteristic and write-verifies the
// writable ones with the protocol cases' verification, so it fails only where a written value is
// not kept; the other faulty accessories break rules it does not look at.  A bridge holds nothing
// but its Information service, which read-all leaves out: there is nothing for it to read (the
// faulty bridge alike).
TEST_F(ProtocolRunTest, ReadAllFromTheCatalogueOnEveryDefaultAccessory) {
    struct Case {
        const char* stem;  // the file paired
        std::optional<std::string> accessory;  // the accessory the step names, if not the file's own
        std::optional<std::string> failure;
        bool asksForModes = false;  // the operator answers the thermostat's mode question
    };
    const std::string nothingToRead = "Did not find characteristic with specified properties.";
    const Case cases[] = {
        {"air-purifier", {}, {}},
        {"bridge", {}, nothingToRead},
        {"bridge", "Bridged Switch", {}},
        {"bridge", "Bridged Temperature Sensor", {}},
        {"camera", {}, {}},
        {"climate-thermostat", {}, {}, true},
        {"faulty-bridge-endpoints", {}, nothingToRead},
        {"door", {}, {}},
        {"doorbell", {}, {}},
        {"fan", {}, {}},
        {"faucet", {}, {}},
        // Its fault is a write outside the declared range, which a read-all never makes.
        {"faulty-brightness-limits", {}, {}},
        {"faulty-brightness-range", {}, {}},
        {"faulty-brightness-write", {}, "Light|Brightness: value read (10) does not match new value (81)"},
        {"faulty-bulb-memory", {}, {}},
        // The camera faults are in the stream and the snapshot, which a read-all does not touch.
        {"faulty-camera-reboot", {}, {}},
        {"faulty-camera-slow-start", {}, {}},
        {"faulty-camera-snapshot", {}, {}},
        {"faulty-camera-stuck-start", {}, {}},
        {"faulty-category", {}, {}},
        // Their faults are in the network service record, which a read-all does not look at.
        {"faulty-config-boot", {}, {}},
        {"faulty-config-step", {}, {}},
        {"faulty-config-stuck", {}, {}},
        {"faulty-device-id-boot", {}, {}},
        {"faulty-fan-direction", {}, {}},
        // Read right after its pairing, the lock that sleeps too deeply has not fallen asleep yet.
        {"faulty-deep-sleep", {}, {}},
        {"faulty-fan-duplicate", {}, {}},
        // Their faults are in the global state number they advertise, which a read-all does not scan.
        {"faulty-gsn-reset", {}, {}},
        {"faulty-gsn-static", {}, {}},
        {"faulty-fan-units", {}, {}},
        {"faulty-firmware", {}, {}},
        {"faulty-identify-placement", {}, {}},
        {"faulty-information-custom", {}, {}},
        {"faulty-instance-ids", {}, {}},
        // Its services move only at a boot, and it goes silent only after a factory reset.
        {"faulty-instance-renumber", {}, {}},
        {"faulty-lock-custom", {}, {}},
        {"faulty-lock-notify", {}, {}},
        // Outlet In Use, which reads 0 while the power is off, is read-only: read, never written.
        {"faulty-outlet-in-use", {}, {}},
        // Their faults are in notifications, which a read-all does not switch on.
        {"faulty-notify-after-disable", {}, {}},
        {"faulty-notify-on-enable", {}, {}},
        {"faulty-outlet-missing", {}, {}},
        {"faulty-pairing-forget", {}, {}},
        {"faulty-reset-identity", {}, {}},
        {"faulty-reset-silent", {}, {}},
        {"faulty-sensor-format", {}, {}},
        {"faulty-sensor-range", {}, {}},
        {"faulty-serial", {}, {}},
        // Its Power State is announced read-only: read, never written.
        {"faulty-switch-permissions", {}, {}},
        {"faulty-thermostat", {}, {}, true},
        {"faulty-thermostat-setpoint", {},
         "Thermostat|Target Temperature: value read (21.5) does not match new value (21)", true},
        // Their faults are in how the heating cooling state follows the room, which only a person
        // changes.
        {"faulty-thermostat-idle", {}, {}, true},
        {"faulty-thermostat-thresholds", {}, {}, true},
        {"faulty-txt-device-id", {}, {}},
        {"faulty-undefined-type", {}, {}},
        // Its vendor characteristic, which keeps another value, is not the protocol's: not written.
        {"faulty-vendor-write", {}, {}},
        // Its fault is the notification permission of a write-only characteristic.
        {"faulty-write-only-notify", {}, {}},
        {"garage-door", {}, {}},
        {"heater-cooler", {}, {}},
        {"humidifier", {}, {}},
        {"lightbulb", {}, {}},
        {"lock", {}, {}},
        {"multisensor", {}, {}},
        {"outlet", {}, {}},
        {"programmable-switch", {}, {}},
        {"safety-sensor", {}, {}},
        {"security-system", {}, {}},
        {"sleepy-lock", {}, {}},
        {"sprinkler", {}, {}},
        {"switch", {}, {}},
        {"thermostat", {}, {}, true},
        {"twin-outlet", {}, {}},
        {"vendor-extras", {}, {}},
        {"window-covering", {}, {}},
        {"window", {}, {}},
        {"camera-pan-tilt", {}, {}},
        // A night-vision write that the camera ignores: the read-all's write-back catches it.
        {"faulty-camera-control-write", {}, "Camera Control|Night Vision: value read (0) does not match new value (1)"},
        // Its fault is in the picture, seen only while it streams.
        {"faulty-camera-frozen-picture", {}, {}},
        // Their faults are in the setup payloads, tags, labels and pairing windows, which a
        // read-all of a paired accessory does not look at.
        {"faulty-device-id-reset", {}, {}},
        {"faulty-idle-offline", {}, {}},
        {"faulty-label-code", {}, {}},
        {"faulty-lock-tag", {}, {}},
        {"faulty-nfc-sticker", {}, {}},
        {"faulty-nfc-writable", {}, {}},
        {"faulty-pairing-while-paired", {}, {}},
        {"faulty-pairing-window", {}, {}},
        {"faulty-setup-id-format", {}, {}},
        {"faulty-setup-id-reset", {}, {}},
        {"faulty-setup-id-serial", {}, {}},
        {"faulty-status-flag", {}, {}},
        // Its fault shows only after a power cycle.
        {"faulty-switch-memory", {}, {}},
    };
    std::set<std::string> files, covered;
    for (const auto& id : AccessorySimulator::shared().accessoryIdentifiers())
        if (id.find('/') == std::string::npos) files.insert(id);  // not a bridged one
    for (const auto& c : cases) covered.insert(c.stem);
    ASSERT_EQ(covered, files) << "every default accessory has its row";

    for (const auto& c : cases) {
        const auto description = AccessorySimulator::shared().description(c.stem);
        ASSERT_TRUE(description) << c.stem;
        const std::string accessory = c.accessory.value_or(description->name);
        SCOPED_TRACE(accessory);
        nameAccessory(c.stem);
        pairNamedAccessory();
        // The question comes once per engine; asked again for each thermostat.
        vetrix::VTDDomora::sharedInstance().setSupportedHeatingCoolingMode(0);
        alertMessage.clear();
        if (c.asksForModes) operatorAnswers([] {}, "Heating Cooling");
        const auto root = scheduledCopyOf("_verifyReadAllAndWriteAll");
        fillStepArguments(root, {accessory, "TCR"});
        const auto results = run(root);
        ASSERT_EQ(results.size(), 1u) << Value(results).description() << console();
        EXPECT_EQ(results[0]["testCaseId"], Value("_verifyReadAllAndWriteAll"));
        EXPECT_EQ(alertMessage, c.asksForModes ? vetrix::ThermoStatTestCase::kModeQuestionMessage : "");
        if (c.failure) {
            EXPECT_EQ(statusOf(root), vetrix::run_status::kFailed) << console();
            EXPECT_EQ(results[0]["result"], Value("fail"));
            EXPECT_EQ(results[0]["reason"], Value(*c.failure)) << console();
        } else {
            EXPECT_EQ(statusOf(root), vetrix::run_status::kPass) << Value(results).description() << console();
            EXPECT_EQ(results[0]["result"], Value("pass"));
            // Read-only characteristics are read and never written.
            EXPECT_EQ(countLines("=> Actual: FAILURE"), 0u) << console();
        }
        operatorAction = nullptr;
    }
}

// A functional case from the catalogue whose prompt no screen shows (the service-test screen
// already presents another alert) fails at once with that reason: nobody answers, and the run ends.
TEST_F(ProtocolRunTest, FunctionalCaseFailsAtOnceWhenNoScreenShowsItsPrompt) {
    vetrix::registerFunctionalTestCases();
    nameAccessory("sleepy-lock");
    testsupport::runOnMainQueue(
        [this] {
            screen->presentViewController(
                platform::ui::AlertController::make("Busy", "", platform::ui::AlertControllerStyle::Alert), false,
                nullptr);
        },
        "another alert on the screen");
    const auto root = scheduledCopyOf("TCF029");
    const auto results = run(root);
    vetrix::EngineOperations::shared().remove("funcTCF029:password:toHome:withTimeout:");
    EXPECT_EQ(statusOf(root), vetrix::run_status::kFailed) << console();
    ASSERT_EQ(results.size(), 1u) << Value(results).description();
    EXPECT_EQ(results[0]["testCaseId"], Value("TCF029"));
    EXPECT_EQ(results[0]["result"], Value("fail"));
    EXPECT_EQ(results[0]["reason"], Value(vetrix::VTDDomora::kUserNotAskedText));
    EXPECT_EQ(countLines(">>>>>> TCF029 FAIL <<<<<<\r\r"), 1u) << console();
    EXPECT_EQ(countLines("=> Verifying read operation"), 0u) << "the case went on without an answer";
}

}  // namespace
}  // namespace runtest
