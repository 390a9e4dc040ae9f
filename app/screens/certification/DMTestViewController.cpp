/*
 * Turns the inherited test screen into one driven from a table header that holds a text console, a
 * camera view and buttons. viewDidLoad builds that header and disables the inherited controls, and
 * the table delegate methods then hand it out for section 0. Console lines, the switch to the
 * camera and the backup of the text are queued on the main queue, while sharing reads the console
 * directly. The header is the shared state: until viewDidLoad has made it, the console reads as
 * empty and an update that runs is dropped. The button handlers present other screens, delete the
 * current test or dismiss this one.
 */
#include "app/screens/editor/MultipeerBrowserViewController.h"
#include "app/screens/certification/DMTestViewController.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "app/run/DMCaptureWrenlogActivity.h"
#include "app/run/DMTestManager.h"
#include "app/run/ScreenFactories.h"
#include "app/run/TMDisclaimerManager.h"
#include "app/run/TimerApplication.h"
#include "app/screens/certification/CertificationViewController.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;

namespace {

// "MM/dd HH:mm:ss" in local time, from the platform clock.
std::string timestamp() {
    // floor rounds towards minus infinity, where the cast alone would cut towards zero: -0.5
    // becomes -1, not 0.
    const auto seconds = static_cast<std::time_t>(std::floor(platform::dispatch::clock().wallSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    // The formatted stamp takes 14 characters and a terminator, so 32 bytes leave room. A longer
    // format has to stay within this size, because strftime leaves the buffer's contents
    // unspecified when the text does not fit.
    char text[32];
    std::strftime(text, sizeof text, DMTestViewController::kTimestampFormat, &local);
    return text;
}

}  // namespace

// Relies on a shared_ptr already owning the screen, so it cannot be used from the constructor.
std::shared_ptr<DMTestViewController> DMTestViewController::selfPointer() {
    return std::dynamic_pointer_cast<DMTestViewController>(shared_from_this());
}

void DMTestViewController::viewDidLoad() {
    TestViewController::viewDidLoad();
    // Cleared on load so that viewDidAppear shows the disclaimer; only the alert's handler sets it
    // to true.
    dislclaimerDisplayedOnLaunch = false;
    if (auto run = testRunButton.lock()) run->setHidden(true);
    if (auto bar = testViewNavigationbar.lock()) bar->setHidden(true);

    std::weak_ptr<DMTestViewController> weak = selfPointer();
    // Queued so that it runs after the present main-queue work, loading included. The weak pointer
    // lets the screen go away before then. The table keeps its size and moves to the origin, with
    // automatic insets off so that nothing pushes the header down.
    Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto top = screen->tableViewTopConstraint.lock()) top->setConstant(0);
        if (auto table = screen->testTableView.lock()) {
            const auto size = table->frame().size;
            table->setFrame(Rect(0, 0, size.width, size.height));
            table->setNeedsLayout();
            table->setNeedsDisplay();
            table->setContentInsetAdjustmentBehavior(ContentInsetAdjustment::Never);
        }
    });

    registerTestTableCells();
    // The width is the whole screen's at load time; viewWillTransitionToSize corrects it when the
    // size changes.
    headerView = DMTableHeaderView::initWithFrame(Rect(0, 0, Screen::main().bounds().size.width, kHeaderHeight));
    headerView->setDelegate(std::static_pointer_cast<DMTableHeaderViewDelegate>(selfPointer()));

    // Set after the header exists, since this delegate answers the table's request for the section
    // 0 header with headerView.
    if (auto table = testTableView.lock()) {
        table->setAlwaysBounceVertical(false);
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(selfPointer()));
    }
    // A clear tint makes these items invisible but would leave them tappable, hence the disabling
    // as well.
    for (const auto& item : {shareButton.lock(), editingToolsButton.lock(), showMenuButton.lock()}) {
        if (!item) continue;
        item->setEnabled(false);
        item->setTintColor(Color::clearColor());
    }
    if (auto run = testRunButton.lock()) {
        run->setEnabled(false);
        run->setTintColor(Color::clearColor());
    }
    setCurrentTestStepName(std::nullopt);
    trelmo::initializeTrelmoAppLogging();
}

// Runs on each appearance, so the disclaimer comes back until its handler has set the flag.
void DMTestViewController::viewDidAppear(bool animated) {
    TestViewController::viewDidAppear(animated);
    if (!dislclaimerDisplayedOnLaunch) showDisclaimer();
}

void DMTestViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    if (headerView) {
        headerView->setFrame(Rect(0, 0, size.width, kHeaderHeight));
        headerView->setNeedsDisplay();
    }
    TestViewController::viewWillTransitionToSize(size, coordinator);
}

// Puts the run button back into the clear, disabled state from viewDidLoad and drops its image
// too, so a refresh does not bring it into view.
void DMTestViewController::updateUserInterface() {
    auto run = testRunButton.lock();
    if (!run) return;
    run->setTintColor(Color::clearColor());
    run->setEnabled(false);
    run->setImage(nullptr, ControlState::Normal);
}

// Clears at once instead of queueing, so call it on the main queue. Lines queued earlier but not
// yet run will still appear afterwards.
void DMTestViewController::removeLogs() {
    if (headerView) headerView->outputTextView->setText("");
}

std::string DMTestViewController::consoleText() const {
    return headerView ? headerView->outputTextView->text() : std::string();
}

// May be called from another queue, as the views are touched only inside the block. The time stamp
// is therefore taken when the line is written, not when the call is made.
void DMTestViewController::updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) {
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    Queue::main()->async([weak, text, isCameraView] {
        auto screen = weak.lock();
        if (!screen || !screen->headerView) return;
        const auto stamp = timestamp();
        auto& header = *screen->headerView;
        // Switching to the camera empties the console and ignores the text; a caller who wants the
        // lines back saves them first with textBackup(0).
        if (isCameraView) {
            header.outputTextView->setText("");
            header.outputTextView->setHidden(true);
            header.cameraView->setHidden(false);
            return;
        }
        // The line is added to the console's end: a line costs its own length, not the console's.
        auto& console = *header.outputTextView;
        console.setHidden(false);
        header.cameraView->setHidden(true);
        // Each line starts with its own newline, so a cleared console begins with an empty line. A
        // missing text is written as "(null)".
        console.appendText("\n" + stamp + " - " + text.value_or("(null)"));
        // The newline just added guarantees a length of at least 1, so the start cannot go
        // negative. With "Ready" as the first line the length is 1 + 14 + 3 + 5 = 23, and the
        // range covers the last character, at 22.
        console.scrollRangeToVisible(TextRange{console.textLength() - 1, 1});
    });
}

// Only sets the source; the camera view becomes visible through updateHeaderViewWithText with
// isCameraView true.
void DMTestViewController::updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) {
    if (!headerView) return;
    headerView->cameraView->setCameraSource(source);
    headerView->setContentMode(ContentMode::ScaleAspectFit);
}

// Names ViewController explicitly, so an override in TestViewController would be bypassed.
void DMTestViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                                 std::function<void()> completion) {
    ViewController::presentViewController(controller, animated, std::move(completion));
}

// Action 0 saves the console text and 1 restores it; other values do nothing. Sharing the main
// queue with updateHeaderViewWithText keeps calls in order: save, camera, restore brings the text
// back, though the console stays hidden until the next text line. The saved copy is used up, so a
// second restore without a new save empties the console.
void DMTestViewController::textBackup(std::uint64_t action) {
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    Queue::main()->async([weak, action] {
        auto screen = weak.lock();
        if (!screen || !screen->headerView) return;
        auto& console = *screen->headerView->outputTextView;
        if (action == 0) {
            screen->oldText = console.text();
        } else if (action == 1) {
            console.setText(screen->oldText);
            screen->oldText.clear();
        }
    });
}

void DMTestViewController::showDisclaimer() {
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    // The acceptance date is stored even if the screen has gone by then; only the flag needs the
    // screen. The check timer restarts when the alert is shown, not when it is accepted.
    auto alert = TMDisclaimerManager::createAlertWithDisclaimerType(0, [weak] {
        trelmo::GlobalSettings::sharedSettings().setLastDisclaimerAcceptedDate(
            platform::foundation::Date::now());
        if (auto screen = weak.lock()) screen->dislclaimerDisplayedOnLaunch = true;
    });
    TimerApplication::sharedInstance().restartDisclaimerCheckTimer();
    presentViewController(alert, true, nullptr);
}

void DMTestViewController::domoraPlusButtonTapped() { showToolbox(nullptr); }

// The peer-device browser, in a navigation container of its own.
void DMTestViewController::domoraDevicesButtonTapped() {
    auto browser = MultipeerBrowserViewController::make(std::static_pointer_cast<TMTestDelegate>(selfPointer()));
    presentViewController(std::make_shared<NavigationController>(browser), true, nullptr);
}

void DMTestViewController::domoraSettingsButtonTapped() {
    // The screen is looked up by its registered name, which must match the one used at
    // registration; if the factory returns null, the tap does nothing.
    auto settings = ScreenFactories::make("DMTestSettingsTableViewController");
    if (!settings) return;
    presentViewController(std::make_shared<NavigationController>(settings), true, nullptr);
}

void DMTestViewController::domoraTrashButtonTapped() {
    auto root = getRootTestHeader();
    if (!root) return;
    auto test = root->test();
    // A result of 4 shows the alert and keeps the test. A missing result counts as 0 and a missing
    // test skips the check, so both go on to deleteTest.
    if (test && test->result().value_or(0) == 4) {
        presentUserAlertAboutDeletingDuringTest();
        return;
    }
    deleteTest();
}

void DMTestViewController::domoraCloseButtonTapped() {
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    sheet->addAction(AlertAction::make("Sign Out", AlertActionStyle::Destructive, [weak](const auto&) {
        View::animateWithSpring(
            0.5, 0, 1.0, 0, AnimationOptions{},
            [weak] {
                auto screen = weak.lock();
                if (!screen) return;
                // Read before the dismissal, which may end the link to the presenting screen. If
                // the presenter is of another type the screen still closes, and only restoring the
                // table's opacity is skipped.
                auto menu = std::dynamic_pointer_cast<CertificationViewController>(screen->presentingViewController());
                screen->dismissViewControllerAnimated(true);
                if (!menu) return;
                if (auto table = menu->certificationTableView.lock()) table->setAlpha(1);
            },
            nullptr);
    }));
    // A sheet shown as a popover needs a view to point at; elsewhere the controller is null and
    // this is skipped.
    if (auto popover = sheet->popoverPresentationController(); popover && headerView) {
        popover->setSourceView(headerView->closeButton);
        popover->setSourceRect(headerView->closeButton->bounds());
    }
    presentViewController(sheet, true, nullptr);
}

void DMTestViewController::domoraShareButtonTapped() {
    std::string text = consoleText();
    if (text.empty()) text = kEmptyShareText;
    // Made on the first share and kept for later ones.
    if (!dmTestManager) {
        dmTestManager = DMTestManager::make(std::static_pointer_cast<TestScreen>(selfPointer()));
        dmTestManager->setDelegate(std::static_pointer_cast<DMTestManagerDelegate>(selfPointer()));
    }
    auto sheet = std::make_shared<ActivityViewController>(
        std::vector<platform::foundation::Value>{platform::foundation::Value(text)},
        std::vector<std::shared_ptr<Activity>>{std::make_shared<DMCaptureWrenlogActivity>()});
    sheet->setExcludedActivityTypes({ActivityType::NearbyTransfer, ActivityType::Print, ActivityType::AssignToContact,
                                     ActivityType::SaveToCameraRoll, ActivityType::AddToReadingList,
                                     ActivityType::PostToFlickr, ActivityType::PostToVimeo});
    if (auto popover = sheet->popoverPresentationController(); popover && headerView)
        popover->setSourceView(headerView->shareDMTestResultButton);
    presentViewController(sheet, true, nullptr);
}

// Returns the same header each time, so the console text survives table reloads. The section test
// must match the one in tableViewHeightForHeaderInSection.
std::shared_ptr<View> DMTestViewController::tableViewViewForHeaderInSection(TableView&, std::int64_t section) {
    return section == 0 ? std::static_pointer_cast<View>(headerView) : nullptr;
}

std::optional<double> DMTestViewController::tableViewHeightForHeaderInSection(TableView&, std::int64_t section) {
    if (section == 0) return kHeaderHeight;
    return std::nullopt;
}

}  // namespace vetrix
