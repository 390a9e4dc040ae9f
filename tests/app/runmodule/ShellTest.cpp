// The application shell: launch, the screen on top, presentation from any thread, the
// data-collection disclaimer and the two timers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/run/AppDelegate.h"
#include "app/run/ScreenFactories.h"
#include "app/run/TMDisclaimerLanguage.h"
#include "app/run/TMDisclaimerManager.h"
#include "app/run/TimerApplication.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/StoreAlerts.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/UiTestSupport.h"

namespace {

using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;
using platform::ui::Application;
using platform::ui::ViewController;
using vetrix::AppDelegate;

// The least a screen can be. Its class name lets the launch test recognise that the root came from
// the factory registered in launch().
class Plain : public ViewController {
public:
    std::string className() const override { return "Plain"; }
};

// Fixture for tests that work on process-wide objects: the application, the global data and the
// store's alert presenter. Screen work goes through onMain. What the code under test posts to the
// main queue waits until drain or pumpUntil runs it, so tests can look at the state before and
// after. Timer tests move the time on with advance.
class ShellTest : public uitest::UiTest {
protected:
    void TearDown() override {
        // Done on the main queue and before the base class cleans up. The exit handler set by the
        // disclaimer test refers to a vector local to that test, and the presenter installed by a
        // launch would otherwise still be there for the next test.
        onMain([&] {
            Application::shared().setExitHandler(nullptr);
            window.reset();
            trelmo::setStoreAlertPresenter(nullptr);
        });
        // The disclaimer alert test ends with type 2; the global data outlives the fixture, so the
        // type is put back to 0 here.
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        uitest::UiTest::TearDown();
    }
    // Starts the shell with a Plain screen as its root. The factory must be registered and the
    // delegate set before launch(), since launching builds the root screen by that name through
    // the delegate.
    std::shared_ptr<AppDelegate> launch() {
        std::shared_ptr<AppDelegate> delegate;
        onMain([&] {
            vetrix::ScreenFactories::registerNamed(AppDelegate::kRootDescriptionName,
                                                   [] { return std::make_shared<Plain>(); });
            delegate = std::make_shared<AppDelegate>();
            Application::shared().setDelegate(delegate);
            EXPECT_TRUE(Application::shared().launch());
        });
        return delegate;
    }

    testsupport::TempDataRoot dataRoot;
    // Held by the fixture so that a window shown in one onMain block is still there in the next,
    // and is let go in TearDown on the main queue.
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(ShellTest, LaunchMakesTheKeyWindowWithTheMenuAsRootAndAnswersURLs) {
    auto delegate = launch();
    onMain([&] {
        auto window = delegate->window();
        ASSERT_TRUE(window);
        EXPECT_EQ(Application::shared().keyWindow(), window);
        EXPECT_FALSE(window->isHidden());
        auto root = delegate->certificationViewController();
        ASSERT_TRUE(root);
        // The class name shows that launch took the root from the factory registered under
        // kRootDescriptionName.
        EXPECT_EQ(root->className(), "Plain");
        EXPECT_EQ(window->rootViewController(), root);
        EXPECT_TRUE(root->isViewLoaded());
        EXPECT_EQ(AppDelegate::shared(), delegate);
        ASSERT_TRUE(delegate->multipeerManager()) << "made at launch";
        // The manager hands back its delegate as the message interface, so the application
        // delegate is cast to that interface before the two pointers are compared.
        EXPECT_EQ(delegate->multipeerManager()->messageDelegate(), std::static_pointer_cast<trelmo::TMMultipeerMessageDelegate>(delegate));
        EXPECT_TRUE(Application::shared().openURL("vetrix://open?test=1"));
        // Background and back change nothing.
        Application::shared().enterBackground();
        Application::shared().enterForeground();
        EXPECT_EQ(window->rootViewController(), root);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    });
}

TEST_F(ShellTest, TopViewControllerWalksContainersPresentationsAndChildren) {
    onMain([&] {
        // A navigation container whose visible screen presents an alert: the alert.
        auto first = std::make_shared<Plain>();
        auto navigation = std::make_shared<platform::ui::NavigationController>(first);
        window = show(navigation);
        auto alert = AlertController::make("t", "m", AlertControllerStyle::Alert);
        // Presented without animation so that the alert is in place for the checks that follow
        // directly.
        first->presentViewController(alert, false);
        // The walk goes through two kinds of link here: from the navigation container to its
        // visible screen, then from that screen to the alert it presents. The call without an
        // argument must reach the same alert from the window on show.
        EXPECT_EQ(AppDelegate::topViewControllerFromController(navigation), alert);
        EXPECT_EQ(AppDelegate::topViewController(), alert);
        alert->dismissViewControllerAnimated(false);

        // A plain screen with two children: the second child.
        auto parent = std::make_shared<Plain>();
        auto a = std::make_shared<Plain>(), b = std::make_shared<Plain>();
        // These screens are in no window: the walk follows the links between controllers and
        // doesn't need them to be shown.
        parent->addChildViewController(a);
        parent->addChildViewController(b);
        EXPECT_EQ(AppDelegate::topViewControllerFromController(parent), b);

        // A tab container: its selected screen, not a screen the container presents itself.
        auto tabs = std::make_shared<platform::ui::TabBarController>();
        auto tabA = std::make_shared<Plain>(), tabB = std::make_shared<Plain>();
        tabs->setViewControllers({tabA, tabB});
        // The second tab is selected so that a walk which simply took the first screen would
        // return tabA and fail.
        tabs->setSelectedIndex(1);
        EXPECT_EQ(AppDelegate::topViewControllerFromController(tabs), tabB);

        // Neither: the screen itself; nothing: nothing.
        auto lone = std::make_shared<Plain>();
        EXPECT_EQ(AppDelegate::topViewControllerFromController(lone), lone);
        // A null start must come back as null and not be followed, so a caller may pass on a root
        // that doesn't exist yet.
        EXPECT_EQ(AppDelegate::topViewControllerFromController(nullptr), nullptr);
    });
}

TEST_F(ShellTest, PresentFromAWorkerPresentsOnTheMainQueue) {
    auto delegate = launch();
    auto alert = AlertController::make("From a worker", std::nullopt, AlertControllerStyle::Alert);
    // Both calls must return without waiting for the main queue. That queue runs further down,
    // when this thread pumps it, so a call that waited would leave the join hanging.
    std::thread worker([&] {
        AppDelegate::presentViewController(nullptr);  // nothing
        AppDelegate::presentViewController(alert);
    });
    worker.join();
    // Queued, not yet shown: the main queue has not run.
    EXPECT_EQ(alert->presentingViewController(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return alert->presentingViewController() != nullptr; }, "the presentation"));
    // With nothing else presented, the screen on top is the root, so the alert must hang on it.
    onMain([&] { EXPECT_EQ(delegate->certificationViewController()->presentedViewController(), alert); });
}

// The store's alerts reach the screen through the presenter installed at launch: from any thread,
// always by the main queue, over the screen on top (the import summary) or over what the root
// presents (the plain alert, which is dropped when the root presents nothing).
TEST_F(ShellTest, StoreAlertsAppearOverTheTopScreenAfterLaunch) {
    auto delegate = launch();
    std::shared_ptr<ViewController> root, sheet;
    onMain([&] { root = delegate->certificationViewController(); });
    // Gives null when the host presents nothing, and also when it presents a screen that isn't an
    // alert, so callers assert the result first.
    auto shownOn = [&](const std::shared_ptr<ViewController>& host) {
        return std::dynamic_pointer_cast<AlertController>(host->presentedViewController());
    };

    // Nothing presented by the root: the plain alert is not shown, the import summary is, over
    // the root as the screen on top, raised from a worker.
    std::thread worker([] {
        trelmo::TestUtilities::presentAlertWithTitle("Plain", "Nowhere to go.");
        trelmo::TestUtilities::displayAlertWithTestCaseCount(7, 1);
    });
    worker.join();
    EXPECT_EQ(root->presentedViewController(), nullptr);  // not before the main queue runs
    ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() != nullptr; }, "the store alert"));
    // Runs whatever is still queued, so an alert that should have been dropped would have had its
    // chance to appear before the checks.
    drain();
    onMain([&] {
        auto alert = shownOn(root);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert, AppDelegate::topViewController());
        EXPECT_EQ(alert->preferredStyle(), AlertControllerStyle::Alert);
        EXPECT_EQ(alert->title(), "Import Results");
        EXPECT_EQ(alert->message(), "7 test cases overwritten successfully.");
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "Dismiss");
        EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyle::Default);
        // The tap both runs the action and takes the alert down. The next part relies on that, as
        // it starts by checking that the root presents nothing.
        ASSERT_TRUE(platform::ui::Driver(delegate->window()).tapAlertAction("Dismiss"));
    });
    drain();

    // With a sheet on the root, both land on the sheet; a tapped button reaches the store's handler.
    onMain([&] {
        EXPECT_EQ(root->presentedViewController(), nullptr);
        sheet = std::make_shared<Plain>();
        // From here the sheet is both the screen on top and what the root presents, so the two
        // placements lead to the same host.
        root->presentViewController(sheet, false);
    });
    trelmo::TestUtilities::presentAlertWithTitle("Plain", "Over the sheet.");
    drain();
    onMain([&] {
        auto alert = shownOn(sheet);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Plain");
        EXPECT_EQ(alert->message(), "Over the sheet.");
        alert->dismissViewControllerAnimated(false);
    });
    drain();
    std::vector<std::size_t> tapped;
    // The handler gets the position of the tapped button in the list, counted from zero: "Second"
    // in {"First", "Second"} gives 1. It writes to a local vector, so the queue is drained before
    // the test reads it and ends.
    trelmo::presentStoreAlert(
        {"Choose", "Which one?", {"First", "Second"}, trelmo::StoreAlert::Placement::TopScreen, [&](std::size_t index) {
             tapped.push_back(index);
         }});
    drain();
    onMain([&] {
        auto alert = shownOn(sheet);
        ASSERT_TRUE(alert);
        ASSERT_TRUE(platform::ui::Driver(delegate->window()).tapAlertAction("Second"));
    });
    drain();
    EXPECT_EQ(tapped, std::vector<std::size_t>{1});
}

TEST_F(ShellTest, DisclaimerTextsByTypeAndApplicationType) {
    const std::string address = vetrix::TMDisclaimerLanguage::privacyPolicyAddress();
    ASSERT_FALSE(address.empty());
    struct Case {
        std::uint64_t type;
        std::int32_t appType;
        const char* title;
        const char* opening;  // empty: the message is empty
        const char* parenthesis;
    };
    // The disclaimer type picks the title and the opening, and the application type picks the list
    // in parentheses: with 0 it closes after the test names, with 2 it goes on to the date. Type 7
    // has no text, so title and message are empty for both application types.
    const Case cases[] = {
        {0, 0, "App Start Disclaimer", "By using this app, you agree",
         "(such as the names of tests you run in this app)."},
        {0, 2, "App Start Disclaimer", "By using this app, you agree",
         "(such as the names of tests you run in this app, the date you initiated the app,"},
        {1, 0, "App Continue Disclaimer", "You previously allowed this app",
         "(such as the names of tests you run in this app)."},
        {1, 2, "App Continue Disclaimer", "You previously allowed this app",
         "(such the names of tests you run in this app, the date you initiated the app,"},
        {7, 0, "", "", ""},
        {7, 2, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " / " + std::to_string(c.appType));
        vetrix::TMDisclaimerLanguage language(c.type, c.appType);
        EXPECT_EQ(language.title(), c.title);
        const auto& message = language.message();
        // Looks at the first character: an empty opening marks a row whose message must be empty,
        // and the text checks below don't apply to it.
        if (!*c.opening) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_EQ(message.rfind(c.opening, 0), 0u);
        EXPECT_NE(message.find(c.parenthesis), std::string::npos);
        EXPECT_NE(message.find(").  If you are not comfortable"), std::string::npos)
            << "two blanks after the first sentence: " << message;
        EXPECT_NE(message.find("Norvale\u2019s use of the content"), std::string::npos);
        const std::string ending = "privacy policy (" + address + ").";
        // Must stop the test on failure. With a shorter message the unsigned subtraction below
        // would wrap round to a huge position, and substr would throw.
        ASSERT_GE(message.size(), ending.size());
        EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
    }
}

TEST_F(ShellTest, DisclaimerAlertFollowsTheApplicationTypeAcceptRunsTheBlockDeclineExitsWithZero) {
    for (const std::int32_t appType : {0, 2}) {
        // Has to come before the alert is made: the call takes the disclaimer type alone, and the
        // application type is read from the global data.
        trelmo::DMGlobalData::sharedInstance().setAppType(appType);
        int accepted = 0;
        auto alert = vetrix::TMDisclaimerManager::createAlertWithDisclaimerType(0, [&] { ++accepted; });
        EXPECT_EQ(alert->preferredStyle(), AlertControllerStyle::Alert);
        EXPECT_EQ(alert->title(), "App Start Disclaimer");
        // The alert must carry the text that TMDisclaimerLanguage gives for the same pair of
        // types, so this covers the wiring and leaves the wording to the test above.
        EXPECT_EQ(alert->message().value_or(""), vetrix::TMDisclaimerLanguage(0, appType).message());
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "Accept");
        EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyle::Default);
        EXPECT_EQ(alert->actions()[1]->title(), "Decline");
        EXPECT_EQ(alert->actions()[1]->style(), AlertActionStyle::Destructive);

        std::vector<int> exits;
        onMain([&] {
            // Stands in for the real exit, so that Decline records its status here and doesn't end
            // the test process.
            Application::shared().setExitHandler([&](int status) { exits.push_back(status); });
            window = show(std::make_shared<Plain>());
            window->rootViewController()->presentViewController(alert, false);
            ASSERT_TRUE(platform::ui::Driver(window).tapAlertAction("Accept"));
        });
        // The action's block may still be queued after the tap, so the queue runs before the
        // counts are read.
        drain();
        EXPECT_EQ(accepted, 1);
        EXPECT_TRUE(exits.empty());

        // An unknown type still gives an alert with working buttons, just without texts; the
        // Decline path is tried on this one.
        auto second = vetrix::TMDisclaimerManager::createAlertWithDisclaimerType(7, [&] { ++accepted; });
        EXPECT_EQ(second->title(), "");
        // The "?" tells a missing message from an empty one: with no message at all the comparison
        // would fail.
        EXPECT_EQ(second->message().value_or("?"), "");
        onMain([&] {
            window->rootViewController()->presentViewController(second, false);
            ASSERT_TRUE(platform::ui::Driver(window).tapAlertAction("Decline"));
        });
        drain();
        // One exit with status 0, and the acceptance count still at 1 from the first alert:
        // declining doesn't run the accept block.
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(accepted, 1);
    }
}

TEST_F(ShellTest, DisclaimerCheckTimerRestartedTwiceRunsOnce600SecondsAfterTheSecondCall) {
    auto& timers = vetrix::TimerApplication::sharedInstance();
    onMain([&] { timers.restartDisclaimerCheckTimer(); });
    // Kept so that the replaced timer can still be examined after the restart, when popupTimer()
    // returns the new one.
    auto first = timers.popupTimer();
    advance(300);
    onMain([&] { timers.restartDisclaimerCheckTimer(); });
    auto second = timers.popupTimer();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The restart must cancel the old timer and not merely forget it; a timer left running would
    // fire as well, 300 seconds too early.
    EXPECT_FALSE(first->isValid());
    // The counter belongs to the shared instance and may already stand above zero, so the checks
    // compare with this value.
    const auto before = timers.disclaimerCheckFirings();
    // 300 + 300 makes 600 seconds since the first call but just 300 since the second, so nothing
    // may fire yet.
    advance(300);  // the first timer's due time
    drain();
    EXPECT_EQ(timers.disclaimerCheckFirings(), before);
    // Now 599 seconds after the second call, one short of the interval; the step of 1 below
    // completes the 600.
    advance(299);
    drain();
    EXPECT_EQ(timers.disclaimerCheckFirings(), before);
    advance(1);
    EXPECT_TRUE(pumpUntil([&] { return timers.disclaimerCheckFirings() == before + 1; }, "the re-check"));
    drain();
    // Checked again after the queue is empty, so a second firing that was still waiting would show
    // up.
    EXPECT_EQ(timers.disclaimerCheckFirings(), before + 1);
    // Stopping cancels the timer and also drops it, so popupTimer() is null afterwards. It also
    // keeps the shared instance from carrying a running timer into later tests.
    onMain([&] { timers.stopDisclaimerCheckTimer(); });
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(timers.popupTimer(), nullptr);
}

TEST_F(ShellTest, DimmingTwiceThenUndimmingRestoresTheFirstBrightness) {
    using vetrix::TimerApplication;
    onMain([&] {
        auto& screen = platform::ui::Screen::main();
        screen.setBrightness(0.8);
        // Undimming a screen that isn't dimmed must leave the brightness alone, as there is no
        // saved value to restore.
        TimerApplication::undimScreen();  // not dimmed: nothing
        EXPECT_DOUBLE_EQ(screen.brightness(), 0.8);
        TimerApplication::dimScreen();
        EXPECT_DOUBLE_EQ(screen.brightness(), 0.1);
        // The second call must not save the current brightness again. The values run 0.8, 0.1, 0.1
        // and back to 0.8; saving 0.1 here would leave the screen dark after undimming.
        TimerApplication::dimScreen();
        EXPECT_TRUE(TimerApplication::isDimmed());
        TimerApplication::undimScreen();
        EXPECT_DOUBLE_EQ(screen.brightness(), 0.8);
        EXPECT_FALSE(TimerApplication::isDimmed());
    });
}

TEST_F(ShellTest, IdleTimerDimsOnceAfterItsInterval) {
    using vetrix::TimerApplication;
    onMain([&] {
        platform::ui::Screen::main().setBrightness(0.6);
        // Starts the wait at 60 seconds. The checks sit on both sides of the limit: still bright
        // after 59, dimmed once the next second has passed.
        TimerApplication::resetIdleTimerWithInterval(60);
    });
    advance(59);
    drain();
    EXPECT_FALSE(TimerApplication::isDimmed());
    advance(1);
    ASSERT_TRUE(pumpUntil([] { return TimerApplication::isDimmed(); }, "the idle dimming"));
    // Undimming restores 0.6 and must not start the idle wait again.
    onMain([] { TimerApplication::undimScreen(); });
    // Two further intervals of 60 seconds, so a repeating timer would have dimmed the screen again
    // by now.
    advance(120);
    drain();
    EXPECT_FALSE(TimerApplication::isDimmed()) << "the idle timer fires once";
    EXPECT_DOUBLE_EQ(platform::ui::Screen::main().brightness(), 0.6);
}

}  // namespace
