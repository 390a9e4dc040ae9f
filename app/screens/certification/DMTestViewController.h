#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/TestScreen.h"
#include "app/run/DMTestManagerDelegate.h"
#include "app/screens/certification/DMTableHeaderView.h"
#include "app/screens/editor/TMTestCaseReceiver.h"
#include "app/screens/editor/TestViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertController.h"

namespace trelmo {
class Test;
}

namespace vetrix {

class DMTestCaseHeaderTableViewCell;
class DMTestManager;
class DMTestDetailsViewController;
class TMTestCase;

// The service-test screen: the test tree screen without its bar, run button and editing tools,
// with the console header above its table.  It is the engine's test screen: console lines and
// the text backup may come from any thread and are applied on the main queue in call order.
// The console lives only in the header's text view and has no length limit.
class DMTestViewController : public TestViewController,
                             public DMTableHeaderViewDelegate,
                             public DMTestManagerDelegate,
                             public TestScreen,
                             public TMTestCaseReceiver {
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
    void textBackup(std::uint64_t action) override;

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
    // The results of the last completed run, in a navigation container (the result button's
    // installed action).
    void presentFullResults();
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

    // --- Building the test from the catalogue (CatalogueTestBuilder.cpp) --------------------------
    static constexpr const char* kRootName = "Domora Certification";
    static constexpr const char* kStepApiClass = "DomoraTestCase";
    // The root at the first addition, then a group named after the test case and one step per
    // catalogue step; a test case whose name the open test already holds is dropped silently.
    void addTMTestCase(const std::shared_ptr<TMTestCase>& testCase,
                       const std::shared_ptr<platform::ui::ViewController>& from) override;
    // Saves, then: false when a record of the open test bears the test case's name (exactly).
    bool shouldAddTMTestCase(const std::shared_ptr<TMTestCase>& testCase);
    // A saved root "Domora Certification", opened on the screen.
    void setupRootTestHeader();
    // The defaults every catalogue node gets (as the catalogue import writes them); answers `header`.
    HeaderPtr setDefaultHeader(const HeaderPtr& header, bool isMasterRoot);
    std::shared_ptr<trelmo::Test> setDefaultTest(const std::shared_ptr<trelmo::Test>& test);
    // The usage of the step's API (the last by name with its test's API identifier), or nothing.
    std::optional<std::string> usageFromHeader(const HeaderPtr& header);

    // --- The test table (DMTestViewControllerTable.cpp) -------------------------------------------
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView& table) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                                     const IndexPath& indexPath) override;
    // The step's result button by the step's status and its results.
    void updateStatusForHeader(const HeaderPtr& step, DMTestCaseHeaderTableViewCell& cell);
    // The result button's action (_showFullResults): what the installed table actions open.
    void showFullResults(const std::shared_ptr<platform::ui::Control>& sender);
    // Registers the two row cells with the table (loading).
    void registerTestTableCells();

    // What a tap on a step row hands the step detail screen.
    struct StepDetailRequest {
        std::string nibName;  // "TestDetailsTableViewController"
        std::string testHeaderIdentifier;
        std::vector<std::shared_ptr<trelmo::APIParameterEnum>> testEnums;
        platform::foundation::Array testCaseResults;
        bool isTestCompleteOrNotScheduled = true;
    };
    // The screens the table opens, installed by the module part that builds them (the step detail
    // and the results screen).  Until installed, a step tap and the result button open nothing.
    struct TableActions {
        std::function<std::shared_ptr<platform::ui::ViewController>(DMTestViewController&, const StepDetailRequest&)>
            makeStepDetail;
        std::function<void(DMTestViewController&, const std::shared_ptr<platform::ui::Control>&)> showFullResults;
    };
    static void installTableActions(TableActions actions);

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
