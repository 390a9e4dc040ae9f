// Modal presentation: the presenting link, screens presented over presented screens, dismissal
// with completions, alerts and share sheets.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MainThread.h"
#include "tests/platform/ui/LifeCycleRecorder.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;
using uitest::Recorder;
using Journal = std::vector<std::string>;

// The fixture hands one journal to the recorders it makes, so events from several screens land in
// a single list and their relative order can be compared exactly.
class PresentationTest : public uitest::UiTest {
protected:
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, journal); }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Driver driver;
};

TEST_F(PresentationTest, AScreenPresentedOverAPresentedScreenAndDismissedWithIt) {
    onMain([&] {
        auto root = make("root"), menu = make("menu"), settings = make("settings");
        auto window = show(root);
        // Whatever was recorded while root was being shown is dropped here, so the exact list
        // below holds the events of the presentation alone.
        journal->clear();

        bool presented = false;
        // The completion writes into the same journal as the screens, which places it in order
        // against their life-cycle events and not merely as having run.
        root->presentViewController(menu, true, [&] {
            journal->push_back("completion");
            presented = true;
        });
        // Read straight after the call and in the same block: the completion has run before
        // presentViewController returns, even with animation asked for.
        EXPECT_TRUE(presented);
        // The new screen loads before anything moves, then the two screens' will and did events
        // interleave, with the leaving screen first in each pair. The completion comes after
        // menu.didAppear, so code in it may count on the screen having appeared.
        EXPECT_EQ(*journal, (Journal{"menu.load", "root.willDisappear", "menu.willAppear", "root.didDisappear",
                                     "menu.didAppear", "completion"}));
        EXPECT_EQ(menu->presentingViewController(), root);
        EXPECT_EQ(root->presentedViewController(), menu);

        // A wrapped screen presents from inside its navigation controller.
        auto nav = std::make_shared<NavigationController>(settings);
        // menu is itself presented, so this builds a chain of two presentations: root presents
        // menu, and menu presents the navigation controller that holds settings.
        menu->presentViewController(nav, true);
        EXPECT_EQ(nav->presentingViewController(), menu);
        EXPECT_EQ(settings->presentingViewController(), menu) << "a child answers with its container's presenter";
        EXPECT_EQ(window->visibleViewController(), settings);

        // The settings screen reaches back through the presenting link.
        settings->presentingViewController()->view()->setAlpha(0.5);
        // Alpha is set through the link from settings and read from menu, which shows that the
        // link leads to the same screen and view, not to a copy.
        EXPECT_EQ(menu->view()->alpha(), 0.5);

        // The second presentation recorded events too. Clearing again keeps them out of the
        // dismissal list.
        journal->clear();
        int dismissed = 0;
        // One call on root takes down both levels above it, and the completion runs once for the
        // call, not once per level removed.
        root->dismissViewControllerAnimated(true, [&] { ++dismissed; });
        EXPECT_EQ(dismissed, 1);
        // The events go to the screen that was visible and the one that becomes visible. menu
        // leaves as well, but it was already covered by settings, so it gets no second round of
        // disappearing and never briefly appears.
        EXPECT_EQ(*journal,
                  (Journal{"settings.willDisappear", "root.willAppear", "settings.didDisappear", "root.didAppear"}));
        // The link is cleared from both ends, so root can present again and menu no longer reaches
        // a presenter.
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(menu->presentingViewController(), nullptr);
        EXPECT_EQ(window->visibleViewController(), root);
        EXPECT_EQ(window->subviews().size(), 1u) << "the presented views left the window";
    });
}

TEST_F(PresentationTest, APresentedScreenDismissesItselfAndNothingIsANoOp) {
    onMain([&] {
        auto root = make("root"), modal = make("modal");
        auto window = show(root);
        root->presentViewController(modal, false);
        int completions = 0;
        // modal has presented nothing, so the request falls on modal itself: it is taken down and
        // root's presented link becomes null.
        modal->dismissViewControllerAnimated(true, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // Already gone: nothing happens and the completion does not run.
        modal->dismissViewControllerAnimated(true, [&] { ++completions; });
        // The same from the other side: root has nothing over it and was not presented by anyone.
        // The count therefore stays at 1 across both extra calls.
        root->dismissViewControllerAnimated(true, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
    });
}

TEST_F(PresentationTest, PresentationsThatCannotHappenAreLoggedWithoutCompletion) {
    onMain([&] {
        auto root = make("root"), first = make("first"), second = make("second"), offscreen = make("offscreen");
        auto window = show(root);
        // This occupies root, so that the next presentation from it is refused.
        root->presentViewController(first, false);
        int completions = 0;
        ::testing::internal::CaptureStderr();
        // Two different refusals are provoked under one capture: root already presents first,
        // while offscreen was never put in a window. Both log lines end up in the same string.
        root->presentViewController(second, false, [&] { ++completions; });
        offscreen->presentViewController(make("x"), false, [&] { ++completions; });
        const std::string log = ::testing::internal::GetCapturedStderr();
        // A refused presentation drops its completion, so a caller must not rely on the completion
        // for work that has to happen in every case.
        EXPECT_EQ(completions, 0);
        EXPECT_NE(log.find("which is already presenting"), std::string::npos) << log;
        EXPECT_NE(log.find("not in the window hierarchy"), std::string::npos) << log;
        // The refusal leaves the earlier presentation as it was: second neither replaces first nor
        // waits for its turn.
        EXPECT_EQ(root->presentedViewController(), first);
    });
}

TEST_F(PresentationTest, AnAlertActionHandlerRunsOnTheMainQueueAfterTheAlertIsGone) {
    // These variables live outside the main-queue block because the handler captures them by
    // reference and runs after that block has returned. As locals of the block they would be gone
    // by then.
    auto root = std::shared_ptr<Recorder>();
    std::shared_ptr<Window> window;
    std::atomic<bool> handlerOnMain{false};
    std::string typed;
    bool alertGoneInHandler = false;
    int handlerRuns = 0;
    onMain([&] {
        root = make("root");
        window = show(root);
        auto alert =
            AlertController::make("New Test", "Please enter a name for this test.", AlertControllerStyle::Alert);
        alert->addTextField([](TextField& f) { f.setPlaceholder("Test Name"); });
        // The handler is passed to an action that the alert takes in. Capturing the alert strongly
        // there would let the two keep each other alive, so the handler goes through a weak
        // pointer.
        std::weak_ptr<AlertController> weak = alert;
        alert->addAction(
            AlertAction::make("Create", AlertActionStyle::Default, [&, weak](const std::shared_ptr<AlertAction>&) {
                ++handlerRuns;
                // The queue, the typed text and the presented link are sampled inside the handler,
                // because what matters is their state at the moment it runs.
                handlerOnMain = isOnMainQueue();
                typed = weak.lock()->textFields()[0]->text();
                alertGoneInHandler = root->presentedViewController() == nullptr;
            }));
        alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
        // An alert that is not presented refuses taps. The final count of one run also shows that
        // this early tap queued nothing.
        EXPECT_FALSE(alert->tapAction("Create")) << "not shown yet";
        journal->clear();
        root->presentViewController(alert, true);
        // Unlike the full screens in the first test, which send root.willDisappear and
        // root.didDisappear, an alert causes no life-cycle events for the screen under it.
        EXPECT_TRUE(journal->empty()) << "an alert leaves its presenter on screen";

        EXPECT_EQ(driver.presentedAlert(), alert);
        // Index 0 is the field added above. The handler reads the same field back through
        // textFields()[0], so the text must still be there once the alert is gone.
        EXPECT_TRUE(driver.fillAlertTextField(0, "Lights"));
        // A title that matches no action returns false and leaves the alert up, as the successful
        // tap on the next line needs it to.
        EXPECT_FALSE(driver.tapAlertAction("Nope"));
        // The tap takes the alert down at once but only queues the handler, so typed is still
        // empty on the next line while a second tap already fails.
        EXPECT_TRUE(driver.tapAlertAction("Create"));
        EXPECT_EQ(typed, "") << "the handler runs later, on the main queue";
        EXPECT_FALSE(alert->tapAction("Create")) << "a second tap reaches an alert that is gone";
    });
    // The handler waits behind the block that queued it, so its results can be checked only after
    // that block has returned and the queue has been drained.
    drain();
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_TRUE(handlerOnMain);
    EXPECT_EQ(typed, "Lights");
    EXPECT_TRUE(alertGoneInHandler);
    // The window was kept beyond the first block for the handler's sake. It is released on the
    // main queue, where it was also created.
    onMain([&] { window.reset(); });
}

TEST_F(PresentationTest, AnAlertBuiltOnAWorkerIsPresentedAndItsMessageChangesWhileShown) {
    // Declared outside both scopes, since the worker builds the alert and the main queue later
    // presents it.
    std::shared_ptr<AlertController> alert;
    {
        // The capture is in place before the worker starts and outlives it, so a failed main-queue
        // check during the building would be collected here.
        testsupport::AssertionCapture capture;
        std::thread worker([&] {
            alert = AlertController::make("Prompt", "10 s left", AlertControllerStyle::Alert);
            alert->addTextField([](TextField& f) { f.setKeyboardType(KeyboardType::NumberPad); });
            alert->addAction(AlertAction::make("OK", AlertActionStyle::Cancel));
        });
        // Joining first makes the worker's writes to alert visible to this thread and ensures that
        // it has finished before the messages are read.
        worker.join();
        EXPECT_TRUE(capture.messages().empty()) << "building an alert off the main queue is allowed";
    }
    onMain([&] {
        auto root = make("root");
        auto window = show(root);
        root->presentViewController(alert, true);
        // The change is made after presentation, and both of the driver's views of the alert, the
        // message query and the text dump, must show the new value.
        alert->setMessage("9 s left");
        EXPECT_EQ(driver.alertMessage(), "9 s left");
        EXPECT_NE(driver.dump().find("message=\"9 s left\""), std::string::npos) << driver.dump();
        alert->dismissViewControllerAnimated(true);
        EXPECT_FALSE(driver.presentedAlert());
    });
}

// A custom activity that finishes inside performActivity. Because it reports success before
// returning, the test can check the sheet's outcome and its dismissal right after the tap, with no
// draining.
class CaptureActivity : public Activity {
public:
    int performed = 0;
    // The type and the title play different parts: the type appears in the offered list and in the
    // completion handler, while the driver picks the activity by its title, "Capture Log".
    std::string activityType() const override { return "capture"; }
    std::string activityTitle() const override { return "Capture Log"; }
    bool canPerformWithActivityItems(const std::vector<platform::foundation::Value>&) override { return true; }
    void performActivity() override {
        ++performed;
        activityDidFinish(true);
    }
};

TEST_F(PresentationTest, AShareSheetOffersItsActivitiesLessTheExcludedAndRunsACustomOne) {
    onMain([&] {
        auto root = make("root");
        auto window = show(root);
        auto capture = std::make_shared<CaptureActivity>();
        auto sheet = std::make_shared<ActivityViewController>(
            std::vector<platform::foundation::Value>{platform::foundation::Value("log text")},
            std::vector<std::shared_ptr<Activity>>{capture});
        // The exclusions are set before the sheet is presented and the offered list is read.
        sheet->setExcludedActivityTypes({ActivityType::NearbyTransfer, ActivityType::Print});
        std::vector<std::string> outcomes;
        sheet->setCompletionWithItemsHandler(
            [&](const std::optional<std::string>& type, bool completed, const auto&, const auto&) {
                // An outcome is flattened to one string. Type "capture" with completed true
                // becomes "capture:done", and no type with false would become "none:cancelled".
                outcomes.push_back(type.value_or("none") + (completed ? ":done" : ":cancelled"));
            });
        root->presentViewController(sheet, true);
        const auto offered = sheet->availableActivityTypes();
        EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string(ActivityType::Print)), 0);
        EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string(ActivityType::NearbyTransfer)), 0);
        // The custom activity comes after the built-in ones, so it is looked for at the end of the
        // list.
        EXPECT_EQ(offered.back(), "capture");
        // An excluded activity cannot be performed by naming its type either, and the failed
        // attempt leaves the sheet up for the choice that follows.
        EXPECT_FALSE(driver.performActivity(ActivityType::Print));
        EXPECT_TRUE(driver.performActivity("Capture Log"));
        EXPECT_EQ(capture->performed, 1);
        EXPECT_EQ(outcomes, (std::vector<std::string>{"capture:done"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // The first choice dismissed the sheet, so this one is refused before it reaches the
        // activity, and performed stays at 1.
        EXPECT_FALSE(sheet->userPerformActivity("Capture Log")) << "a second choice reaches a sheet that is gone";
        EXPECT_EQ(capture->performed, 1);
    });
}

TEST_F(PresentationTest, OnATabletAnActionSheetIsAPopoverThatNeedsAnAnchor) {
    onMain([&] {
        // The idiom is state of the shared application, so it is set before the sheet is made. The
        // second half switches it to Phone and makes a new sheet to compare.
        Application::shared().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        auto root = make("root");
        auto window = show(root);
        auto sheet = AlertController::make("Choose Media", std::nullopt, AlertControllerStyle::ActionSheet);
        sheet->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
        // The anchor would be set on this object. It exists before presentation, which is when a
        // caller has to supply a source view.
        ASSERT_TRUE(sheet->popoverPresentationController());
        ::testing::internal::CaptureStderr();
        // No source view was given on purpose. The presentation then logs the omission, and the
        // captured text is searched for that message.
        root->presentViewController(sheet, true);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("has no source view"), std::string::npos);
        sheet->dismissViewControllerAnimated(false);

        Application::shared().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        auto phoneSheet = AlertController::make("Choose Media", std::nullopt, AlertControllerStyle::ActionSheet);
        EXPECT_FALSE(phoneSheet->popoverPresentationController());
    });
}

}  // namespace
