// The row runner: one row of the verdict table in a process of its own, since the engine, the
// test database, the global settings and the simulated accessories are process-wide.  The row
// comes in $VETRIX_VERDICT_ROW and its outcome goes, as JSON, to the file $VETRIX_VERDICT_OUTCOME
// (verdicts::runInProcesses starts it so).  Without them the test is skipped.
//
// What a row's run is: the test main's fresh data root and the default home; the catalogue
// imported; the row's case added to a new test by the service-test screen's own builder; the
// global settings naming the accessory and the setup code from its file; a scheduled copy of
// that test run through the run manager on the virtual clock, while the operator, at each quiet
// moment, looks at what the run shows and plays the row's script through the UI driver and the
// operator actions.  A row that asks for a second controller gets one linked before the run
// (TwoControllers: B's engine and application delegate answering A's requests).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"
#include "app/discovery/DMNFCScanningContainerView.h"
#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryCases.h"
#include "app/engine/EngineOperations.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMCertUtilities.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "app/run/TMTestCase.h"
#include "app/screens/certification/CertificationViewController.h"
#include "app/screens/certification/DMTestViewController.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "app/testcases/functional/Registration.h"
#include "app/testcases/protocol/Registration.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/ble/Radio.h"
#include "platform/codereader/CameraReader.h"
#include "platform/codereader/SimulatedCamera.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/foundation/Folders.h"
#include "platform/home/ControllerRadios.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraSource.h"
#include "platform/home/DXHome.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/net/SimulatedWiFiNetworkState.h"
#include "platform/oslog/LogCapture.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/runmodule/TwoControllers.h"
#include "tests/app/verdicts/table/VerdictTable.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/TestResets.h"

namespace verdictrow {
namespace {

using platform::foundation::Array;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using trelmo::DataManager;

// The screen the run reports to: its console lines and results kept, its prompts presented in
// the window where the operator sees them.
class ConsoleScreen : public platform::ui::ViewController, public vetrix::TestScreen, public vetrix::DMTestManagerDelegate {
public:
    std::string className() const override { return "VerdictRowScreen"; }
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        if (isCameraView || !text) return;
        std::lock_guard lock(m_);
        lines_.push_back(*text);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) override {
        std::lock_guard lock(m_);
        camera_ = source;
    }
    // What the camera view shows now ("" when it shows nothing).
    std::string picture() const {
        std::shared_ptr<platform::home::DXCameraSource> shown;
        {
            std::lock_guard lock(m_);
            shown = camera_;
        }
        return shown ? shown->pictureDescription() : std::string();
    }
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        ViewController::presentViewController(controller, animated, std::move(completion));
    }
    void testCompletedWithResults(const Array& results) override {
        std::lock_guard lock(m_);
        results_ = results;
    }
    void testStartedNextStepNamed(const std::string&) override {}
    void testStopped() override {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::optional<Array> results() const {
        std::lock_guard lock(m_);
        return results_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
    std::optional<Array> results_;
    std::shared_ptr<platform::home::DXCameraSource> camera_;
};

std::string verdictOf(const std::string& result) {
    if (result == "N/A") return "not applicable";
    return result;
}

Value valueOf(const nlohmann::json& j) {
    if (j.is_boolean()) return Value(j.get<bool>());
    if (j.is_number_integer()) return Value(j.get<std::int64_t>());
    if (j.is_number()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    return Value();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RowRun {
public:
    RowRun(verdicts::Row row, verdicts::Outcome& outcome) : row_(std::move(row)), outcome_(outcome) {}

    void execute() {
        setUp();
        if (!::testing::Test::HasFatalFailure() && problems().empty()) run();
        tearDown();
    }

private:
    std::vector<std::string>& problems() { return outcome_.problems; }

    // Runs `fn` on the main queue while the virtual clock waits for it: the store's saves there
    // may take long on a loaded machine, and the clock bounds only a wait in which nothing runs.
    bool onMainQueue(const std::function<void()>& fn, const std::string& what) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::dispatch::Queue::main()->async([fn, done] {
            fn();
            done->store(true);
        });
        if (clock_->fastForwardUntil([&] { return done->load(); }, std::chrono::hours(1))) return true;
        problems().push_back(what + " did not end: " + clock_->lastProblem());
        return false;
    }

    void setUp() {
        trelmo::DataManager::setMainContextUsesMainQueue(true);
        AccessorySimulator::shared().reset();
        // The controller's Wi-Fi as the program plays it.
        platform::net::setNetworkStateSource(std::make_shared<platform::net::SimulatedWiFiNetworkState>(
            [] { return platform::home::ControllerRadios::wifiOn(); }));
        trelmo::initializeTrelmoAppLogging();
        DataManager::resetInstance();
        vetrix::registerEngineOperations();
        vetrix::registerProtocolTestCases();
        vetrix::registerFunctionalTestCases();
        vetrix::registerDiscoveryTestCases();
        const auto description = AccessorySimulator::shared().description(row_.accessory);
        if (!description) {
            problems().push_back("no accessory file " + row_.accessory);
            return;
        }
        accessoryName_ = description->name;
        setupCode_ = description->setupCode;
        labelCode_ = description->labelSetupCode.value_or(description->setupCode);
        platform::ui::CaptureDevice::setAuthorizationStatus(platform::ui::CaptureMediaType::Video,
                                                            platform::ui::CaptureAuthorizationStatus::Authorized);
        auto& globals = trelmo::DMGlobalData::sharedInstance();
        globals.setAppType(2);
        globals.setGlobalSettingsEnabled(true);
        globals.setGlobalHomeName(std::string(trelmo::DMGlobalData::kDefaultHomeName));
        globals.setGlobalTimeout(Value(60));
        globals.setGlobalAccessory(accessoryName_);
        globals.setGlobalPassword(setupCode_);
        // The catalogue imported as the program imports it: in the background, merged into the
        // main context on the main queue.
        auto imported = std::make_shared<std::atomic<bool>>(false);
        vetrix::DMCertUtilities::sharedInstance().parseDMTestCasesInBackground(
            [imported](const std::optional<std::vector<std::string>>&) { imported->store(true); });
        if (!clock_->fastForwardUntil([&] { return imported->load(); }, std::chrono::hours(1))) {
            problems().push_back("the catalogue import did not end: " + clock_->lastProblem());
            return;
        }
        onMainQueue(
            [this] {
                vetrix::registerEditorInterfaceDescriptions();
                vetrix::registerCertificationInterfaceDescriptions();
                vetrix::registerNFCScanningInterfaceDescriptions();
                vetrix::registerCodeReaderInterfaceDescription();
                screen_ = std::make_shared<ConsoleScreen>();
                window_ = std::make_shared<platform::ui::Window>();
                window_->setRootViewController(screen_);
                window_->makeKeyAndVisible();
                root_ = buildTest();
            },
            "the test built as the service-test screen builds it");
        if (root_.empty()) return;
        if (!row_.stepArguments.empty()) fillStepArguments();
    }

    // The service-test screen's builder adds the case to a new test; its root identifier.
    std::string buildTest() {
        std::shared_ptr<vetrix::TMTestCase> testCase;
        for (const auto& c : vetrix::DMCertUtilities::sharedInstance().grabAllDMTestCases())
            if (c && c->name() == row_.caseId) testCase = c;
        if (!testCase) {
            problems().push_back("no catalogue test case " + row_.caseId);
            return {};
        }
        builder_ = vetrix::TestViewController::initWithToolboxController<vetrix::DMTestViewController>(nullptr);
        builder_->addTMTestCase(testCase, nullptr);
        if (!builder_->rootIdentifier()) problems().push_back("the screen built no test");
        return builder_->rootIdentifier().value_or("");
    }

    // What a person types into the step's form, "{name}" being the accessory's name.
    void fillStepArguments() {
        onMainQueue(
            [this] {
                auto& store = DataManager::sharedInstance();
                auto nodes = store.fetchTestHeadersForRootIdentifier(root_);
                std::size_t steps = 0;
                for (const auto& node : nodes.value_or(std::vector<std::shared_ptr<trelmo::TestHeader>>{})) {
                    if (!node->test() || !node->test()->apiName()) continue;
                    ++steps;
                    const auto parameters = node->test()->testAPIParameters();
                    if (parameters.size() != row_.stepArguments.size()) {
                        problems().push_back("the step takes " + std::to_string(parameters.size()) +
                                             " arguments, the row gives " + std::to_string(row_.stepArguments.size()));
                        return;
                    }
                    for (std::size_t i = 0; i < parameters.size(); ++i) {
                        std::string text = row_.stepArguments[i];
                        if (text == "{name}") text = accessoryName_;
                        parameters[i]->setValue(text);
                    }
                }
                if (steps != 1) problems().push_back("the row gives arguments, the case has " +
                                                     std::to_string(steps) + " steps");
                store.save();
            },
            "the step's arguments");
    }

    // Pairs the accessory the global settings name into their home, as a test case's pairing
    // does, for a step that names an accessory already paired.
    bool pairAccessory() {
        auto paired = testsupport::Outcome<trelmo::Response>::make();
        platform::dispatch::Queue::global()->async([paired] {
            std::shared_ptr<platform::home::DXHome> home;
            std::shared_ptr<platform::home::DXAccessory> accessory;
            paired->set(vetrix::VTDDomora::sharedInstance().pairSetup(std::nullopt, std::nullopt, std::nullopt, Value(),
                                                                      home, accessory, false));
        });
        if (!clock_->fastForwardUntil([&] { return paired->peek().has_value(); }, std::chrono::hours(1))) {
            problems().push_back("the pairing before the run did not end: " + clock_->lastProblem());
            return false;
        }
        if (!paired->peek()->didPass()) {
            problems().push_back("the pairing before the run failed: " + paired->peek()->description());
            return false;
        }
        return true;
    }

    // A second controller for a row that asks for one: B's engine signed in to the row's second
    // account (none: A's), its application delegate answering A's requests, the two linked.
    bool linkSecondController() {
        controllers_.emplace();
        a_ = controllers_->stack("Controller A", vetrix::VTDDomora::sharedPointer());
        b_ = controllers_->stack("Controller B", vetrix::VTDDomora::makeForAccount(row_.secondAccount.value_or("")));
        if (auto problem = twocontroller::TwoControllers::connect(a_, b_, clock_.clock())) {
            problems().push_back("the second controller did not link: " + *problem);
            return false;
        }
        return true;
    }

    void run() {
        if (row_.secondController && !linkSecondController()) return;
        if (!row_.beforeRun.empty()) {
            verdicts::OperatorStep before;
            before.actions = row_.beforeRun;
            doActions(before);
        }
        if (row_.pairFirst && !pairAccessory()) return;
        std::string copy;
        onMainQueue(
            [&] {
                copy = trelmo::TestUtilities::newTestFromRootIdentifier(root_, vetrix::run_status::kScheduled)
                           .value_or("");
            },
            "the copy to run");
        if (copy.empty()) {
            problems().push_back("no scheduled copy of the test");
            return;
        }
        auto manager = vetrix::DMTestManager::make(screen_);
        manager->setDelegate(screen_);
        const auto started = platform::dispatch::clock().now();
        manager->scheduleTestWithIdentifier(copy, "unused-password");
        const bool ended = clock_->fastForwardUntil([&] { return screen_->results().has_value(); },
                                                    std::chrono::hours(2), [&] { return operatorActs(); });
        if (!ended) {
            problems().push_back("the run did not end: " + clock_->lastProblem());
            manager->stopCurrentlyRunningTest();
            (void)clock_->fastForwardUntil([&] { return !manager->runningRootIdentifier(); }, std::chrono::hours(1));
        } else {
            testsupport::waitUntil([&] { return !manager->runningRootIdentifier(); }, "the manager to go idle");
            testsupport::runOnMainQueue([] {}, "the main queue to drain");
            readResults(*screen_->results());
            outcome_.platformSeconds = std::chrono::duration<double>(platform::dispatch::clock().now() - started).count();
        }
        // The script is the person's for the case, whatever the accessory: a run that fails or
        // does not apply may end before its last steps, a pass never (save steps marked optional).
        for (std::size_t i = 0; row_.verdict == "pass" && i < row_.operatorScript.size(); ++i) {
            const auto& step = row_.operatorScript[i];
            const bool came = step.every ? standingAnswered_.count(i) > 0 : i < nextStep_;
            if (!came && !step.optional)
                problems().push_back("the operator's step at \"" + step.at + "\" never came");
        }
        for (const auto& line : screen_->lines()) outcome_.console += "\n    " + line;
        lookForTheSetupCode();
    }

    void readResults(const Array& results) {
        const std::string wanted = row_.subTest.value_or(row_.caseId);
        const Value* record = nullptr;
        for (const auto& r : results)
            if (r["testCaseId"] == Value(wanted)) record = &r;  // the last: a sub-test's follows its case's
        if (!record) {
            problems().push_back("no result for " + wanted + " among " + Value(results).description());
            return;
        }
        outcome_.ran = true;
        for (const auto& r : results)
            if (r["testCaseId"] != Value(wanted))
                outcome_.results[r["testCaseId"].textOr("")] = verdictOf(r["result"].textOr(""));
        outcome_.verdict = verdictOf((*record)["result"].textOr(""));
        outcome_.failure = (*record)["reason"].textOr("");
        if (outcome_.verdict == "pass") outcome_.failure.clear();
    }

    // The operator at a quiet moment: answers the prompt the run shows when the script's next
    // step names it, or does the next step's actions once the console shows its line.
    bool operatorActs() {
        std::shared_ptr<platform::ui::AlertController> alert;
        testsupport::runOnMainQueue([&] { alert = platform::ui::Driver(window_).presentedAlert(); }, "a look");
        const verdicts::OperatorStep* step =
            nextStep_ < row_.operatorScript.size() ? &row_.operatorScript[nextStep_] : nullptr;
        // Standing steps are not taken in turn.
        while (step && step->every)
            step = ++nextStep_ < row_.operatorScript.size() ? &row_.operatorScript[nextStep_] : nullptr;
        if (alert) {
            const std::string title = alert->alertTitle().value_or(""), message = alert->message().value_or("");
            if (alert != lastAlert_) {
                outcome_.prompts.push_back(title + ": " + message);
                lastAlert_ = alert;
            }
            if (answerStanding(title, message)) return true;
            if (!step || !step->answer || !(contains(title, step->at) || contains(message, step->at))) {
                // Not in the script: the row fails, and the operator taps the first button so
                // that the run goes on to its end instead of waiting for an answer forever.
                problems().push_back("a prompt the operator's script does not answer: " + title);
                bool tapped = false;
                testsupport::runOnMainQueue(
                    [&] {
                        if (!alert->actions().empty())
                            tapped = platform::ui::Driver(window_).tapAlertAction(alert->actions().front()->title());
                    },
                    "the operator's tap on an unexpected prompt");
                return tapped;
            }
            if (!waitOver_ && step->waitsFirstSeconds > 0 && !firstWaitOver_) {
                // The person lets time pass before acting (a deadline for the clock to move to).
                firstWaitOver_ = std::make_shared<std::atomic<bool>>(false);
                platform::dispatch::Queue::main()->after(
                    std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                        std::chrono::duration<double>(step->waitsFirstSeconds)),
                    [over = firstWaitOver_] { over->store(true); });
                return true;
            }
            if (!waitOver_ && firstWaitOver_ && !firstWaitOver_->load()) return false;
            if (!waitOver_) {
                firstWaitOver_.reset();
                doActions(*step);
                waitOver_ = std::make_shared<std::atomic<bool>>(step->waitSeconds <= 0);
                if (step->waitSeconds > 0) {
                    // The person lets the time pass: a deadline for the clock to move to.
                    platform::dispatch::Queue::main()->after(
                        std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                            std::chrono::duration<double>(step->waitSeconds)),
                        [over = waitOver_] { over->store(true); });
                    return true;
                }
                if (step->waitsForPower) return true;
            }
            if (!waitOver_->load()) return false;
            // A person who switched the accessory off and on waits for it before answering: time
            // moves on until it boots.
            if (step->waitsForPower && !hasPower()) return false;
            waitOver_.reset();
            ++nextStep_;
            const std::string answer = !step->ifSees || sees(*step->ifSees) ? *step->answer : *step->otherwise;
            testsupport::runOnMainQueue(
                [&] {
                    platform::ui::Driver driver(window_);
                    const std::string typed =
                        step->typed && *step->typed == "{labelCode}" ? labelCode_ : step->typed.value_or("");
                    if (step->typed && !driver.fillAlertTextField(0, typed))
                        problems().push_back("the prompt at \"" + step->at + "\" has no text field");
                    if (!driver.tapAlertAction(answer))
                        problems().push_back("the prompt at \"" + step->at + "\" has no button " + answer);
                },
                "the operator's answer");
            return true;
        }
        if (!step || step->answer) return false;
        if (const auto shown = scannerShown()) {
            // The NFC scanning screen or the camera reader: the person acts there (holds the phone
            // to the tag, the label up to the camera) when the next step names it.
            if (!contains(shown->second, step->at)) return false;
            lastScanner_ = shown->first;
            ++nextStep_;
            doActions(*step);
            return true;
        }
        const auto lines = screen_->lines();
        if (std::find(lines.begin(), lines.end(), step->at) == lines.end()) return false;
        ++nextStep_;
        doActions(*step);
        return true;
    }

    // A standing step that names the prompt answers it: the person notes the camera's picture,
    // or compares it with the one noted, and taps.  False when no standing step names it.
    bool answerStanding(const std::string& title, const std::string& message) {
        for (std::size_t i = 0; i < row_.operatorScript.size(); ++i) {
            const auto& step = row_.operatorScript[i];
            if (!step.every || !(contains(title, step.at) || contains(message, step.at))) continue;
            standingAnswered_.insert(i);
            doActions(step);
            const std::string picture = screen_->picture();
            std::string answer = *step.answer;
            if (step.ifPictureChanged && picture == notedPicture_) answer = *step.otherwise;
            if (step.ifSees && !sees(*step.ifSees)) answer = *step.otherwise;
            if (step.notesPicture) notedPicture_ = picture;
            testsupport::runOnMainQueue(
                [&] {
                    if (!platform::ui::Driver(window_).tapAlertAction(answer))
                        problems().push_back("the prompt at \"" + step.at + "\" has no button " + answer);
                },
                "the operator's answer");
            return true;
        }
        return false;
    }

    // A scanning screen or camera reader on screen that the person has not acted at yet, with the
    // words it shows.
    std::optional<std::pair<std::shared_ptr<platform::ui::ViewController>, std::string>> scannerShown() {
        std::optional<std::pair<std::shared_ptr<platform::ui::ViewController>, std::string>> found;
        testsupport::runOnMainQueue(
            [&] {
                auto shown = screen_->presentedViewController();
                if (!shown || shown == lastScanner_.lock()) return;
                if (auto scanning = std::dynamic_pointer_cast<vetrix::DMNFCScanningViewController>(shown)) {
                    if (!scanning->isPresent()) return;
                    found.emplace(shown, vetrix::VTDDomora::sharedInstance().verifyWrite()
                                             ? vetrix::DMNFCScanningContainerView::kWriteText
                                             : vetrix::DMNFCScanningContainerView::kScanText);
                } else if (auto reader = std::dynamic_pointer_cast<vetrix::DMAccessoryQROrSetupCodeReaderViewController>(shown)) {
                    if (!reader->cameraReader || !reader->cameraReader->isCapturing()) return;
                    found.emplace(shown, std::string(vetrix::DMAccessoryQROrSetupCodeReaderViewController::kQRTitle) +
                                             ": " + vetrix::DMAccessoryQROrSetupCodeReaderViewController::kQRUsage);
                }
            },
            "a look at the scanners");
        return found;
    }

    // What the person sees of the row's accessory, and whether it has power.
    bool sees(const std::string& text) const {
        auto state = platform::home::OperatorActions(AccessorySimulator::shared()).state(row_.accessory);
        return state && std::find(state->observed.begin(), state->observed.end(), text) != state->observed.end();
    }
    bool hasPower() const {
        auto state = platform::home::OperatorActions(AccessorySimulator::shared()).state(row_.accessory);
        return state && state->poweredOn;
    }

    void doActions(const verdicts::OperatorStep& step) {
        platform::home::OperatorActions hands(AccessorySimulator::shared());
        for (const auto& a : step.actions) {
            const std::string who = a.accessory.empty() ? row_.accessory : a.accessory;
            platform::foundation::Result<void> done;
            if (a.action == "identify") done = hands.identify(who);
            else if (a.action == "powerCycle") done = hands.powerCycle(who);
            else if (a.action == "factoryReset") done = hands.factoryReset(who);
            else if (a.action == "unplug") done = hands.unplug(who);
            else if (a.action == "plug") done = hands.plug(who);
            else if (a.action == "goUnreachable") done = hands.goUnreachable(who);
            else if (a.action == "comeBack") done = hands.comeBack(who);
            else if (a.action == "sleep") done = hands.sleep(who);
            else if (a.action == "addEndpoint") done = hands.addBridgedAccessory(who);
            else if (a.action == "acceptInvitation") done = hands.acceptInvitation(a.account);
            else if (a.action == "manageUsers") done = hands.setManageUsers(a.choice);
            else if (a.action == "signOut") hands.signOut();
            else if (a.action == "setWiFi") hands.setWiFi(a.state == "on");
            else if (a.action == "setRadio")
                platform::ble::Radio::shared().setState(a.state == "on" ? platform::ble::CentralManagerState::PoweredOn
                                                                        : platform::ble::CentralManagerState::PoweredOff);
            else if (a.action == "setUpResidentController") hands.setUpResidentController();
            else if (a.action == "nfcTap") {
                done = hands.presentNfcTag(who);
                // A tag that does not answer (no power) is what the person may find: no fault of theirs.
                if (!done && done.error().code == platform::home::OperatorActions::kNfcTagSilent)
                    done = platform::foundation::success();
            } else if (a.action == "showLabel")
                done = platform::codereader::SimulatedCamera::shared().showLabel(who);
            else if (a.action == "updateFirmware")
                done = hands.updateFirmware(who, a.revision,
                                            platform::home::OperatorActions::firmwareChangeNamed(a.change)
                                                .value_or(platform::home::FirmwareChange::Nothing));
            else done = hands.changeValue(who, a.characteristic, valueOf(a.value), a.serviceType);
            if (!done)
                problems().push_back("the operator could not " + a.action + " " + who + ": " +
                                     done.error().localizedDescription());
        }
    }

    // No log line, console line or stored record holds the setup code in the clear, with or
    // without its dashes.
    void lookForTheSetupCode() {
        std::string digits;
        for (char c : setupCode_)
            if (c != '-') digits += c;
        std::string labelDigits;
        for (char c : labelCode_)
            if (c != '-') labelDigits += c;
        const std::vector<std::string> forms{setupCode_, digits, labelCode_, labelDigits};
        auto holds = [&](const std::string& text) {
            return std::any_of(forms.begin(), forms.end(), [&](const auto& f) { return !f.empty() && contains(text, f); });
        };
        for (const auto& record : log_.records())
            if (holds(record.message)) problems().push_back("a log line holds the setup code: " + record.message);
        for (const auto& line : screen_->lines())
            if (holds(line)) problems().push_back("a console line holds the setup code: " + line);
        onMainQueue([] { DataManager::sharedInstance().save(); }, "the last save");
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::foundation::Folders::dataRoot(), ec)) {
            const auto name = entry.path().filename().string();
            if (!entry.is_regular_file() || name.rfind(DataManager::kStoreFileName, 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (holds(bytes.str())) problems().push_back("the test database's file " + name + " holds the setup code");
        }
    }

    void tearDown() {
        a_.detach();
        b_.detach();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        platform::ui::CaptureDevice::reset();
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        testsupport::settleVirtualTime();
        auto done = testsupport::Outcome<void>::make();
        AccessorySimulator::queue()->async([done] { done->set(); });
        done->wait();
        platform::home::HomeJson::flushWrites();
        testsupport::runOnMainQueue(
            [this] {
                builder_.reset();
                screen_.reset();
                window_.reset();
            },
            "the screens to go");
        a_ = {};
        b_ = {};
        controllers_.reset();
        DataManager::resetInstance();
        trelmo::DataManager::setMainContextUsesMainQueue(false);
    }

    verdicts::Row row_;
    verdicts::Outcome& outcome_;
    platform::oslog::LogCapture log_;
    platform::dispatch::VirtualClockScope clock_;
    testsupport::MainQueueThread mainQueue_;
    std::shared_ptr<ConsoleScreen> screen_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<vetrix::DMTestViewController> builder_;
    std::string root_;
    std::string accessoryName_, setupCode_;
    std::string labelCode_;  // printed on its label: what the person types when asked for the code
    std::weak_ptr<platform::ui::ViewController> lastScanner_;
    std::size_t nextStep_ = 0;
    std::shared_ptr<platform::ui::AlertController> lastAlert_;
    std::set<std::size_t> standingAnswered_;  // the standing steps that answered a prompt
    std::string notedPicture_;  // the camera's picture the person noted last
    // Set once the next prompt step's actions are done: true when its wait is over.
    std::shared_ptr<std::atomic<bool>> waitOver_;
    // Set while the next prompt step's first wait runs: true once it is over.
    std::shared_ptr<std::atomic<bool>> firstWaitOver_;
    // The second controller, for rows that ask for one.
    std::optional<twocontroller::TwoControllers> controllers_;
    twocontroller::ControllerStack a_, b_;
};

TEST(VerdictRow, Run) {
    const char* rowText = std::getenv(verdicts::kRowVariable);
    const char* outcomeFile = std::getenv(verdicts::kOutcomeVariable);
    if (!rowText || !outcomeFile) GTEST_SKIP() << "started without a row";
    auto table = verdicts::parse(nlohmann::json{{"rows", nlohmann::json::array({nlohmann::json::parse(rowText)})}});
    ASSERT_TRUE(table.problems.empty()) << table.problems.front();
    verdicts::Outcome outcome;
    {
        RowRun run(table.rows.front(), outcome);
        run.execute();
    }
    std::ofstream(outcomeFile, std::ios::binary | std::ios::trunc) << outcome.toJson().dump();
}

}  // namespace
}  // namespace verdictrow
