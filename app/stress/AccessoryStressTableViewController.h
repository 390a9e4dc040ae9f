#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "app/stress/PairingStressController.h"
#include "app/stress/StressRunController.h"
#include "app/stress/StressTestDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextFieldDelegate.h"

namespace platform::ui {
class TableViewCell;
}

namespace vetrix {

// The test type of a stress run.
enum StressTestType : std::int32_t {
    kStressReadWriteByAccessory = 0,
    kStressReadWriteByCharacteristic = 1,
    kStressCameraStream = 2,
    kStressPairing = 3,
};

// The main screen of the stress tester, the root of the storyboard "StressTestController"'s
// navigation stack; the pickers and the result list are pushed over it with its segues.
//
// One table shows the run's set-up (type, duration mode, count or hours), its target, its timing
// (delay, time-out, thresholds), its run control and, once a run has started, the counts of
// failed, slow and timed-out operations and the analysis.  Every setting typed here goes to all
// three shared run controllers alike and is shown as the camera controller holds it; targets and
// counts are read from the controller of the current type.  The two left bar buttons share and
// delete the stress log; "Close" stops and resets the controllers and closes the stack.
//
// Threads.  Everything runs on the main queue.  The controllers report finished iterations and
// the run's end on their worker: those reports only post to the main queue, where the status
// snapshot (currentStatus) is taken and the table reloaded.  The refresh of a duration run and
// the step one second after the end are timers on the platform clock.
class AccessoryStressTableViewController : public platform::ui::TableViewController,
                                           public platform::ui::TextFieldDelegate {
public:
    static constexpr const char* kSceneName = "AccessoryStressTableViewController";
    static constexpr const char* kDetailCell = "DetailCell";
    static constexpr const char* kTextEntryCell = "TextEntryCell";
    // The bullet that stands for each character of the setup code.
    static constexpr const char* kMaskBullet = "\u2022";
    // The longest delay or time-out the platform clock can wait, in seconds (2^63 ns).
    static constexpr double kLongestWaitSeconds = 9223372036.854775807;
    // The run state.
    enum State : std::int32_t { kIdle = 0, kInitializing = 1, kRunning = 2, kPaused = 3, kCompleted = 4 };
    // The entry fields' tags.
    enum EntryTag : std::int64_t { kTagCount = 1, kTagDelay = 5, kTagTimeout = 6, kTagThreshold = 7 };
    // Sections.
    enum Section : std::int64_t {
        kSetupSection = 0,
        kTargetSection = 1,
        kTimingSection = 2,
        kControlSection = 3,
        kFirstSummarySection = 4,
        kSecondSummarySection = 5,
        kAnalysisSection = 6,
    };

    AccessoryStressTableViewController();
    ~AccessoryStressTableViewController() override;
    std::string className() const override { return "AccessoryStressTableViewController"; }

    // --- Life cycle -------------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Pauses a running run (pauseTests) after the base behaviour.
    void viewWillDisappear(bool animated) override;
    // Hands the pushed screen its data: "results" the sender (a StressResultController::Results),
    // "selectPaired" the test type and the sender (the home), "selectHome" the test type,
    // "selectUnpaired" nothing.
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any& sender) override;

    // --- Table ------------------------------------------------------------------------------------
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, std::int64_t section) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    // Only the threshold rows, only while idle.
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                                     const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    // The "Select Existing Accessory" row.
    std::shared_ptr<platform::ui::TableViewCell> cellForExistingAccessorySearch();
    // Queue a reload of the whole table on the main queue; callable from any thread.
    void reloadTableView();
    void reloadSection(std::int64_t section);
    // currentStatus = the type's controller's status.  Main queue.
    void refreshControlSection();

    // --- Text entry -------------------------------------------------------------------------------
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;

    // --- Actions ----------------------------------------------------------------------------------
    void changeTestType();
    void selectTestType(std::int32_t type);
    void changePasscode();
    void checkExplanationsForName(const std::string& name);
    void presentExplanation(const std::string& message, const std::string& title);
    bool hasTarget() const;
    void startUpTests();
    void pauseRun();
    void resumeRun();
    void askToResetRun();
    // Pauses whichever controller runs (the first of camera, characteristic, pairing).
    void pauseTests();
    // "Close": the idle timer allowed again; each controller paused, then reset; the refresh timer
    // stopped; the stack dismissed.
    void dismissView();

    // --- Stress log -------------------------------------------------------------------------------
    // Enables both left buttons exactly while the log file exists; after the file has been found,
    // nothing until the next delete.
    void updateLeftBarButtons();
    // The share sheet with the log file and the diagnostic-capture activity, a run paused first.
    void shareLogs();
    // "Delete Logs?", a run paused first.
    void deleteLogs();

    // --- Run events --------------------------------------------------------------------------------
    // Main queue: the controllers' reports reach these through a delegate that posts them here.
    // A new status snapshot and a reload.
    void testFinished();
    // One second later: the refresh timer stopped, the log buttons checked, state completed.
    void testsCompleted();

    std::int32_t testType() const { return testType_; }
    void setTestType(std::int32_t type) { testType_ = type; }

    // The controller of the current type, as its base.
    std::shared_ptr<StressRunController> typeController() const;
    // The current type's first and second operation names ("Write Value", "Read Value", ...).
    std::string firstOperationName() const;
    std::string secondOperationName() const;

    // The screen's state, in the order the screen declares it.
    std::int32_t state = kIdle;
    std::vector<double> thresholds;
    std::shared_ptr<CameraStreamStressController> camStress;
    std::shared_ptr<AccessoryStressController> accStress;
    std::shared_ptr<PairingStressController> pairStress;
    bool hasDeletedLogs = false;
    StressRunStatus currentStatus;
    std::shared_ptr<platform::ui::RunLoopTimer> refreshTimer;

private:
    class RunEvents;
    std::shared_ptr<AccessoryStressTableViewController> self();
    std::vector<std::shared_ptr<StressRunController>> controllers() const;
    // Thresholds of the camera controller, ascending.
    std::vector<double> shownThresholds() const;
    std::shared_ptr<platform::ui::TableViewCell> detailCell(const std::string& title, const std::string& detail,
                                                            bool disclosure);
    std::shared_ptr<platform::ui::TableViewCell> entryCell(const std::string& label, const std::string& text,
                                                           std::int64_t tag, const std::string& identifier);
    std::shared_ptr<platform::ui::TableViewCell> configureSetup(const platform::ui::IndexPath& indexPath);
    std::shared_ptr<platform::ui::TableViewCell> configureTarget(const platform::ui::IndexPath& indexPath);
    std::shared_ptr<platform::ui::TableViewCell> configureTiming(const platform::ui::IndexPath& indexPath);
    std::shared_ptr<platform::ui::TableViewCell> configureControls(const platform::ui::IndexPath& indexPath);
    std::shared_ptr<platform::ui::TableViewCell> configureSummary(const platform::ui::IndexPath& indexPath,
                                                                  const std::string& key);
    std::shared_ptr<platform::ui::TableViewCell> configureAnalysis();
    std::int64_t targetRows() const;
    // Pauses the run for the log buttons: running becomes paused, every controller is stopped.
    void pauseForLogs();
    void stopRefreshTimer();
    void showResults(const std::string& title, const std::vector<StressIterationRecord>& list);
    void openList(const std::string& text, std::int64_t section, std::int64_t row);
    void completeRun();

    std::int32_t testType_ = kStressReadWriteByAccessory;
    std::shared_ptr<RunEvents> events_;
    platform::foundation::ObserverToken backgroundObserver_;
};

}  // namespace vetrix
