#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/engine/TestScreen.h"
#include "app/run/DMTestManagerDelegate.h"
#include "app/screens/certification/DMTableHeaderView.h"
#include "platform/ui/AlertController.h"
#include "app/screens/editor/TestViewController.h"
#include "platform/foundation/Value.h"

namespace vetrix {

class DMTestManager;
class DMTestDetailsViewController;

// The service-test screen: the test tree screen without its bar, run button and editing tools,
// with the console header above its table.  It is the engine's test screen: console lines and
// the text backup may come from any thread and are applied on the main queue in call order.
// The console lives only in the header's text view and has no length limit.
class DMTestViewController : public TestViewController,
                             public DMTableHeaderViewDelegate,
                             public DMTestManagerDelegate,
                             public TestScreen {
public:
    static constexpr double kHeaderHeight = 274;
    static constexpr const char* kEmptyShareText = "No Results Found. Please run a test case to create results.";
    static constexpr const char* kTimestampFormat = "%m/%d %H:%M:%S";

    std::string className() const override { return "DMTestViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void updateUserInterface() override;
    void resetUserInterface() override { removeLogs(); }
    void removeLogs();

    // --- The engine's test screen ---------------------------------------------------------------
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override;
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) override;
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override;
    // 0 saves the console text, 1 puts the saved text back and empties the slot; others nothing.
    void textBackup(std::uint64_t action);

    void showDisclaimer();

    // --- Header buttons ---------------------------------------------------------------------------
    void domoraPlusButtonTapped() override;
    void domoraDevicesButtonTapped() override;
    void domoraSettingsButtonTapped() override;
    void domoraStartButtonTapped() override;
    void domoraStopButtonTapped() override;
    void domoraTrashButtonTapped() override;
    void domoraCloseButtonTapped() override;
    void domoraShareButtonTapped() override;
    // "Cannot Delete", dismissed after 5 seconds.
    void presentUserAlertAboutDeletingDuringTest();

    // --- Run control (DMTestViewControllerRun.cpp) ------------------------------------------------
    bool respondsToStoppingButtonTapped() const override { return true; }
    void domoraStoppingButtonTapped() override;
    // Runs the open test on a fresh copy of its tree, stops or resumes it, by the root's status.
    void runTest(const std::shared_ptr<void>& sender) override;
    // True when the global settings are off, or on with accessory name, setup code, home name and
    // time-out all set.
    bool globalSettingConfigured() const;
    void alertUserTestNeedsConfiguration();
    // Hands the new root to dmTestManager with the data-encryption password.
    virtual void scheduleRun(const std::string& rootIdentifier);
    void stopTest();
    void showAlertViewStoppingTest();
    // An alert whose message counts down the seconds left and that closes itself when they have
    // run out (on the main run loop); closing it early leaves the count running harmlessly.
    std::shared_ptr<platform::ui::AlertController> presentAlertWithTitle(const std::string& title,
                                                                         const std::string& message,
                                                                         std::int64_t timeout);
    // The results of the last completed run, in a navigation container.
    void showFullResults();
    // The step detail screen of an API step, in a navigation container; nothing for a step
    // that is not stored.
    std::shared_ptr<DMTestDetailsViewController> showStepDetails(const HeaderPtr& step);
    std::optional<std::string> currentTestStepName() const;

    // --- Test-run manager delegate ------------------------------------------------------------------
    void testCompletedWithResults(const platform::foundation::Array& results) override;
    void testStartedNextStepNamed(const std::string& name) override;
    void testStopped() override;

    // --- Table ------------------------------------------------------------------------------------
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                                const IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::View> tableViewViewForHeaderInSection(platform::ui::TableView& table,
                                                                       std::int64_t section) override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& table,
                                                            std::int64_t section) override;

    // The console's text ("" before any line).
    std::string consoleText() const;

    std::shared_ptr<DMTableHeaderView> headerView;
    bool dislclaimerDisplayedOnLaunch = false;
    std::string oldText;
    std::shared_ptr<DMTestManager> dmTestManager;
    platform::foundation::Array testCaseResults;

private:
    void setCurrentTestStepName(std::optional<std::string> name);

    // The step name is written on the run's worker and read on the main queue.
    mutable std::mutex stepNameMutex_;
    std::optional<std::string> currentTestStepName_;
    std::shared_ptr<DMTestViewController> selfPointer();
};

}  // namespace vetrix
