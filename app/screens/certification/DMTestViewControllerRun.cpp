// Run control of the service-test screen: play, stop and stopping, the checks before a run, the
// run of a fresh copy of the open test through a new test-run manager, the manager's progress
// callbacks, the timed alerts, and the screens that show a run's results.
#include <cstdio>

#include "app/run/DMTestManager.h"
#include "app/screens/certification/DMResultsTableViewController.h"
#include "app/screens/certification/DMTestDetailsViewController.h"
#include "app/screens/certification/DMTestViewController.h"
#include "app/screens/editor/StepEditorFactory.h"
#include "framework/runtime/AppDataEncryptionPassword.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RunLoopTimer.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;
using trelmo::DMGlobalData;

namespace {

enum class RootGroup { FinishedOrNotScheduled, Running, Paused, Other };

// The grouping decides what a press of start does in runTest: a finished or unscheduled root is
// copied and run, 4 is paused and 5 is resumed. Anything else, such as the 17 that the table
// treats as stopping, falls into Other, and runTest then does nothing with the tree.
RootGroup groupOf(std::int64_t status) {
    switch (status) {
        case 0:
        case 1:
        case 2:
        case 9:
        case 13:
        case 16:
            return RootGroup::FinishedOrNotScheduled;
        case 4:
            return RootGroup::Running;
        case 5:
            return RootGroup::Paused;
        default:
            return RootGroup::Other;
    }
}

// An absent setting and one stored as an empty string both count as not set.
bool blank(const std::optional<std::string>& text) { return !text || text->empty(); }

// With n = 5 the text ends in "auto dismiss in ( 5 ) seconds."; with n = 1 it ends in "( 1 )
// second.". The buffer has room for the longest 64-bit number, sign included.
std::string countdownMessage(const std::string& message, std::int64_t n) {
    char counter[32];
    std::snprintf(counter, sizeof counter, "( %lld )", static_cast<long long>(n));
    return message + " This alert will auto dismiss in " + counter + " second" + (n > 1 ? "s" : "") + ".";
}

}  // namespace

// A request from another thread (the peer link's worker) is answered on the main queue: the tree
// list and the store's main context belong to it.
void DMTestViewController::domoraStartButtonTapped() {
    // Held weakly so that a block waiting on the main queue doesn't keep a closed screen alive.
    // Off the main queue the method posts a call to itself and returns; that second call passes
    // the queue check and does the work.
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    if (!isOnMainQueue()) {
        Queue::main()->async([weak] {
            if (auto screen = weak.lock()) screen->domoraStartButtonTapped();
        });
        return;
    }
    // lastIndex() is also the table's row count. A count of 1, meaning row 0 alone, leads to the
    // alert; a count of 2 or more goes on to runTest.
    if (lastIndex() > 1) {
        runTest(nullptr);
        return;
    }
    auto present = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = AlertController::make("No Test Cases Added",
                                           "In order to run a test, you must add test cases to the queue.  Add test "
                                           "cases by tapping the plus button.",
                                           AlertControllerStyle::Alert);
        alert->addAction(AlertAction::make("OK", AlertActionStyle::Default, [](const auto&) {}));
        screen->presentViewController(alert, true, nullptr);
    };
    present();
}

bool DMTestViewController::globalSettingConfigured() const {
    auto& global = DMGlobalData::sharedInstance();
    // With the global settings off the four values aren't looked at, so whatever is left in them
    // can't block a run.
    if (!global.globalSettingsEnabled()) return true;
    if (blank(global.globalAccessory())) return false;
    if (blank(global.globalPassword())) return false;
    if (blank(global.globalHomeName())) return false;
    // The time-out is only tested for being null; its size is not checked here.
    return !global.globalTimeout().isNull();
}

void DMTestViewController::alertUserTestNeedsConfiguration() {
    auto alert =
        AlertController::make("Needs Configuration", "Missing configuration for test.", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default));
    presentViewController(alert, true, nullptr);
}

// Checks the configuration first, then acts by the root's status. Only the finished or unscheduled
// case builds a new tree and a new manager; pausing and resuming go to the manager that an earlier
// call on this screen created.
void DMTestViewController::runTest(const std::shared_ptr<void>&) {
    const auto needs = testRequiresConfiguration();
    auto& global = DMGlobalData::sharedInstance();
    const bool enabled = global.globalSettingsEnabled();
    const bool configured = globalSettingConfigured();
    // Locked before anything is checked, so the settings can't be opened while a run is being
    // prepared. A refused configuration or a failed copy unlocks it below, and a completed run
    // unlocks it in testCompletedWithResults.
    if (headerView) headerView->settingsButton->setUserInteractionEnabled(false);

    // The two modes use different checks. With global settings on, the app type must be 2 and all
    // four values set, and what the test itself reports as needed is ignored. With them off, only
    // that report counts, and it must be empty.
    const bool mayRun = enabled ? (global.appType() == 2 && configured) : !needs.has_value();
    if (!mayRun) {
        alertUserTestNeedsConfiguration();
        if (headerView) headerView->settingsButton->setUserInteractionEnabled(true);
        return;
    }

    auto root = getRootTestHeader();
    if (!root) return;
    switch (groupOf(statusOf(root))) {
        case RootGroup::FinishedOrNotScheduled: {
            // Editing ends before the copy is taken. The default mode is also the one in which a
            // tap on a step row opens its details.
            setTestEditingMode(kModeDefault);
            const auto identifier = trelmo::TestUtilities::newTestFromTestHeaders(listedHeaders());
            // Without an identifier there is no copy to run. The screen's root identifier hasn't
            // been changed yet, so the earlier test stays open and the settings button is given
            // back.
            if (!identifier) {
                log("The copy of the test for a new run could not be stored");
                if (headerView) headerView->settingsButton->setUserInteractionEnabled(true);
                return;
            }
            // The screen is switched to the copy before the root is fetched again, so that newRoot
            // is the copy's root. Fetching it earlier would make the resets below wipe the result
            // of the test that was open before.
            setRootIdentifier(*identifier);
            setupFetchedResultsControllerWithRootIdentifier(*identifier);
            auto newRoot = getRootTestHeader();
            if (!newRoot) return;
            // The copy starts without the failures and results of the tree it was made from.
            newRoot->setFailCount(0);
            if (auto test = newRoot->test()) {
                test->setResult(3);
                test->setResults({});
            }
            // The manager is handed an identifier and not this record, so the reset values are
            // saved before the run is scheduled.
            trelmo::DataManager::sharedInstance().save();
            // Each new run replaces the manager. The screen is passed in twice, as the test screen
            // and as the delegate, and the delegate is set before scheduling so that no progress
            // callback of the run is missed.
            dmTestManager = DMTestManager::make(std::static_pointer_cast<TestScreen>(selfPointer()));
            dmTestManager->setDelegate(std::static_pointer_cast<DMTestManagerDelegate>(selfPointer()));
            scheduleRun(newRoot->rootIdentifier().value_or(""));
            break;
        }
        case RootGroup::Running:
            // A root can have status 4 while this screen has no manager, or one with nothing
            // running; the press then does nothing.
            if (dmTestManager && dmTestManager->runningRootIdentifier())
                dmTestManager->pauseTestWithIdentifier(root->rootIdentifier().value_or(""));
            break;
        case RootGroup::Paused:
            // Only the manager that this screen still holds can resume the run; without one the
            // press has no effect.
            if (dmTestManager) dmTestManager->resumePausedTestWithIdentifier(root->rootIdentifier().value_or(""));
            break;
        case RootGroup::Other:
            break;
    }
}

void DMTestViewController::scheduleRun(const std::string& rootIdentifier) {
    // Kept by the manager for the run only; never shown or logged.
    if (dmTestManager)
        dmTestManager->scheduleTestWithIdentifier(rootIdentifier, trelmo::AppDataEncryptionPassword().value_or(""));
}

void DMTestViewController::domoraStopButtonTapped() { stopTest(); }

// The stop is only requested here. The header shows the stopping view at once, and the start view
// comes back when the manager reports through testStopped.
void DMTestViewController::stopTest() {
    if (dmTestManager) dmTestManager->stopCurrentlyRunningTest();
    if (headerView) headerView->showStoppingView();
}

void DMTestViewController::domoraStoppingButtonTapped() { showAlertViewStoppingTest(); }

void DMTestViewController::showAlertViewStoppingTest() {
    // This is the name last given to testStartedNextStepNamed; the general wording covers a stop
    // pressed before any step was reported.
    const auto name = currentTestStepName().value_or("the current test case");
    presentAlertWithTitle("Stopping Test", "The application will complete " + name + " before stopping.", 5);
}

// With a timeout of 5 the alert opens showing 5, the ticks show 4, 3, 2 and 1, and the fifth tick
// closes it. A timeout of 0 or less still leaves it up until the first tick, one second after it
// was presented.
std::shared_ptr<AlertController> DMTestViewController::presentAlertWithTitle(const std::string& title,
                                                                             const std::string& message,
                                                                             std::int64_t timeout) {
    auto alert = AlertController::make(title, countdownMessage(message, timeout), AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default));
    std::weak_ptr<AlertController> weakAlert = alert;
    // The timer starts in the completion block, so the time the presentation takes is not counted.
    // Both blocks hold the alert weakly, so the running count doesn't keep an alert alive after it
    // was closed.
    presentViewController(alert, true, [weakAlert, message, timeout] {
        // The count lives behind a shared pointer because it has to survive from one tick to the
        // next, and the timer's block can't change values it has captured by copy.
        auto n = std::make_shared<std::int64_t>(timeout);
        RunLoopTimer::scheduledTimer(1.0, true, [weakAlert, message, n](RunLoopTimer& timer) {
            --*n;
            auto shown = weakAlert.lock();
            if (*n < 1) {
                // Only this alert, and only while it is still presented: a screen or alert shown
                // after it was closed early stays.
                if (shown && shown->presentingViewController()) shown->dismissViewControllerAnimated(true);
                // The timer repeats, so it has to be ended here even when the alert has already
                // gone; otherwise it would go on firing.
                timer.invalidate();
                return;
            }
            if (shown) shown->setMessage(countdownMessage(message, *n));
        });
    });
    return alert;
}

void DMTestViewController::presentUserAlertAboutDeletingDuringTest() {
    presentAlertWithTitle("Cannot Delete",
                          "Test deletion is not allowed while a test is running. Please stop the test and try again.",
                          5);
}

void DMTestViewController::testStartedNextStepNamed(const std::string& name) {
    // Stored at once on the calling thread, ahead of the queued redraw, so a stopping alert opened
    // in between already names the new step.
    setCurrentTestStepName(name);
    // The run's saves reach the main context through the main queue, but the tree list reports
    // only records coming, going and moving, not a step's new status: the rows are drawn again
    // from the main queue, after the merges queued before this.
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    Queue::main()->async([weak] {
        if (auto screen = weak.lock()) screen->reloadTable();
    });
}

// Completes what stopTest began: the header changes from the stopping view to the start view, on
// the main queue whatever thread reports the stop.
void DMTestViewController::testStopped() {
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (screen && screen->headerView) screen->headerView->showStartView();
    });
}

// Unlike the two callbacks above, this one touches the controls directly, so it has to be called
// on the main queue. The results are stored before the table is redrawn, and they are what
// presentFullResults and the step details show until the next run completes.
void DMTestViewController::testCompletedWithResults(const platform::foundation::Array& results) {
    if (headerView) headerView->settingsButton->setUserInteractionEnabled(true);
    testCaseResults = results;
    // The root's final statuses were merged before this call: the rows show them now.
    reloadTable();
}

void DMTestViewController::presentFullResults() {
    auto results = std::make_shared<DMResultsTableViewController>();
    results->setTestCaseResults(testCaseResults);
    presentViewController(std::make_shared<NavigationController>(results), true, nullptr);
}

// The returned screen is already being presented. Unlike a tap on a row, this works in whatever
// state the root is, and passes that state on so that the details know whether the test is
// finished.
std::shared_ptr<DMTestDetailsViewController> DMTestViewController::showStepDetails(const HeaderPtr& step) {
    if (!step || !step->identifier()) return nullptr;
    auto details =
        DMTestDetailsViewController::make(StepEditorFactory::kDescriptionName, *step->identifier(), testEnums());
    if (!details) return nullptr;
    details->setTestCaseResults(testCaseResults);
    details->setIsTestCompleteOrNotScheduled(rootIsFinishedOrNotScheduled());
    presentViewController(std::make_shared<NavigationController>(details), true, nullptr);
    return details;
}

// Answers a copy made under the lock, so the caller can keep it while the run's worker stores the
// next name.
std::optional<std::string> DMTestViewController::currentTestStepName() const {
    std::lock_guard lock(stepNameMutex_);
    return currentTestStepName_;
}

void DMTestViewController::setCurrentTestStepName(std::optional<std::string> name) {
    std::lock_guard lock(stepNameMutex_);
    currentTestStepName_ = std::move(name);
}

}  // namespace vetrix
