#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/editor/TMTestDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/persistence/FetchedResultsController.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationBarDelegate.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace trelmo {
class TMAlertView;
class API;
class APIParameterEnum;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// The screen on which one stored test is shown as a tree: its root header, groups and API steps,
// listed by a fetched-results controller in `index` order, root first.  Abstract: running,
// sharing and alerts are hooks that a subclass fills, and a concrete screen supplies the cells.
//
// Everything here runs on the main queue, except runTestWithRootTestHeader and presentAlert,
// which the peer link calls from its own thread and which only queue their work on the main queue.
class TestViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::persistence::FetchedResultsControllerDelegate,
                           public platform::ui::TextFieldDelegate,
                           public platform::ui::NavigationBarDelegate,
                           public platform::ui::UserNotificationCenterDelegate,
                           public TMTestDelegate {
public:
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using IndexPath = platform::ui::IndexPath;
    static constexpr const char* kDescriptionName = "TestViewController";
    // Editing modes (testEditingMode).
    static constexpr std::int64_t kModeDefault = 0;
    static constexpr std::int64_t kModeEditTools = 1;
    static constexpr std::int64_t kModeDeleteAndGroup = 2;
    static constexpr std::int64_t kModeReportSelection = 3;
    static constexpr std::int64_t kModeMove = 4;

    // initWithToolboxController: the screen loads the description "TestViewController", keeps
    // the toolbox and becomes its delegate, then updateUserInterface and commonInit.
    template <typename Screen, typename... Args>
    static std::shared_ptr<Screen> initWithToolboxController(std::shared_ptr<platform::ui::ViewController> toolbox,
                                                             Args&&... args) {
        auto screen = std::make_shared<Screen>(std::forward<Args>(args)...);
        screen->adoptToolbox(std::move(toolbox));
        screen->updateUserInterface();
        screen->commonInit();
        return screen;
    }

    TestViewController();
    ~TestViewController() override;
    std::string className() const override { return "TestViewController"; }

    // --- Life cycle -----------------------------------------------------------------------------
    virtual void commonInit();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;

    // --- The tree list --------------------------------------------------------------------------
    std::shared_ptr<platform::persistence::FetchedResultsController> fetchedResultsController() const { return frc_; }
    const std::optional<std::string>& rootIdentifier() const { return rootIdentifier_; }
    void setRootIdentifier(std::optional<std::string> identifier) { rootIdentifier_ = std::move(identifier); }
    void setupFetchedResultsControllerWithRootIdentifier(const std::optional<std::string>& rootIdentifier);
    void setupFetchedResultsController() { setupFetchedResultsControllerWithRootIdentifier(rootIdentifier_); }
    void refreshData();
    // Steps 1 to 5 of building the list: the request, the list, its predicate, the fetch.
    void makeTreeList(const std::optional<std::string>& rootIdentifier);
    // The node at position 0, or nothing.
    HeaderPtr getRootTestHeader() const;
    // The listed nodes, root first (empty without a list).
    std::vector<HeaderPtr> listedHeaders() const;
    // The result status of a node's test (0, not run, without a node or a test).
    static std::int64_t statusOf(const HeaderPtr& header);
    // The number of records of the open test.
    std::int64_t lastIndex() const;
    void fetchEnumsForTestSettings();
    const std::vector<std::shared_ptr<trelmo::APIParameterEnum>>& testEnums() const { return testEnums_; }
    void addEdgeSwipeGesture();

    // --- Fields ---------------------------------------------------------------------------------
    std::int64_t testEditingMode() const { return testEditingMode_; }
    void setTestEditingMode(std::int64_t mode) { testEditingMode_ = mode; }
    std::int64_t fileOverwriteOption() const { return fileOverwriteOption_; }
    std::vector<std::string>& expandedTestHeaderIdentifiers() { return expandedTestHeaderIdentifiers_; }
    const std::vector<std::string>& expandedTestHeaderIdentifiers() const { return expandedTestHeaderIdentifiers_; }
    std::shared_ptr<platform::ui::ViewController> toolboxViewController() const { return toolbox_; }
    std::shared_ptr<platform::ui::NavigationController> navController() const { return navController_; }
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner() const { return spinner_; }
    std::shared_ptr<platform::ui::ScreenEdgePanGestureRecognizer> screenEdgePanGestureRecognizer() const {
        return edgePan_;
    }
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapGestureRecognizer() const { return tap_; }
    // An overlay of a long task's progress and the task's report of it (0 to 1), for a client
    // that runs one on this screen; the program itself sets neither.
    std::shared_ptr<trelmo::TMAlertView> progressView;
    std::function<void(double)> testProgressBlock;

    // Outlets, connected by the interface description.  The first three are held strongly, the
    // rest weakly (their views and bars hold them).
    std::shared_ptr<platform::ui::BarButtonItem> doneButton, duplicateButton, inReportButton;
    std::weak_ptr<platform::ui::BarButtonItem> toolboxButton, shareButton, showMenuButton, groupButton, deleteButton,
        reorderButton, deleteAndGroupButton, editingToolsButton;
    std::weak_ptr<platform::ui::Button> testRunButton;
    std::weak_ptr<platform::ui::TableView> testTableView;
    std::weak_ptr<platform::ui::View> testTableContainerView;
    std::weak_ptr<platform::ui::NavigationBar> testViewNavigationbar;
    std::weak_ptr<platform::ui::Toolbar> toolsToolbar;
    std::weak_ptr<platform::ui::Constraint> tableViewTopConstraint, tableViewBottomConstraint,
        toolsToolbarBottomConstraint, testRunButtonTopConstraint, containerViewLeadingConstraint,
        containerViewTrailingConstraint;
    // The menu panel (right of the screen, under the table container): the open test's name and
    // a column of buttons, New Test, Duplicate, Editable Copy, Delete and Homes, which stay
    // disabled until their operations are given them.
    std::weak_ptr<platform::ui::View> menuPanel, menuButtonColumn;
    std::weak_ptr<platform::ui::TextField> testNameTextField;
    std::weak_ptr<platform::ui::Button> menuNewTestButton, menuDuplicateButton, menuEditableCopyButton,
        menuDeleteButton, menuHomesButton;

    // --- Subclass hooks -------------------------------------------------------------------------
    virtual void runTest(const std::shared_ptr<void>& sender);
    virtual void shareTest(const std::shared_ptr<void>& sender);
    virtual void handleLongPressGesture(const std::shared_ptr<platform::ui::GestureRecognizer>& recognizer);
    virtual void presentAlertWithMessage(const std::string& /*message*/) {}
    virtual void addTrelmoMenu() {}
    // Brings every control in line with the editing mode and the open test (the dispatcher).
    virtual void updateUserInterface();
    virtual void resetUserInterface() {}

    // --- Editing modes (TestViewControllerModes.cpp) --------------------------------------------
    // The bar items' actions; `sender` is the item used (nothing when called directly).
    using BarItemPtr = std::shared_ptr<platform::ui::BarButtonItem>;
    void showEditingTools(const BarItemPtr& sender);
    void doneEditing(const BarItemPtr& sender);
    void inReport(const BarItemPtr& sender);
    void reorderTests(const BarItemPtr& sender);
    void deleteAndGroup(const BarItemPtr& sender);
    // The control states of one mode; `finished`: the root is finished or not scheduled.
    void updateUserInterfaceForDefaultMode(bool finished, const HeaderPtr& root);
    void updateUserInterfaceForEditToolsMode(bool finished);
    void updateUserInterfaceForDeleteAndGroupMode();
    void updateUserInterfaceForReportSelectionMode();
    void updateUserInterfaceForMoveMode();
    void updateTestRunButtonImage(bool finished, const HeaderPtr& root);
    // The tools toolbar in (the navigation bar out) or out (the bar back), by the constraints.
    void showToolsToolbar();
    void hideToolsToolbar(bool keepShown);
    // Every group (and every step directly under a group) expanded, or collapsed, through the
    // expansion hooks, walking the list with a stack of open groups; both save the list.
    void expandAllGroups();
    void collapseAllGroups();

    // --- Menu panel ---------------------------------------------------------------------------------
    // Opens the menu panel when it is closed, closes it when it is open.
    void showTrelmoMenu(const std::shared_ptr<void>& sender);
    // A button at the foot of the menu panel's column (a subclass adds its own in addTrelmoMenu).
    std::shared_ptr<platform::ui::Button> addMenuButton(const std::string& title, const std::string& identifier);
    // The name field: ending its editing names the open test's root (any text) and saves.
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    // The screen's own bar is attached to the top of the screen.
    platform::ui::BarPosition positionForBar(platform::ui::NavigationBar& bar) override;

    // --- Toolbox panel ----------------------------------------------------------------------------
    // Opens the toolbox panel when it is closed, closes it when it is open.
    void showToolbox(const std::shared_ptr<void>& sender);
    void handleTapGestureRecognizer(const std::shared_ptr<platform::ui::GestureRecognizer>& recognizer);
    void handleScreenEdgePanGestureRecognizer(const std::shared_ptr<platform::ui::GestureRecognizer>& recognizer);

    // --- Test lifecycle (TMTestDelegate) ----------------------------------------------------------
    void openTestWithIdentifier(const std::string& rootIdentifier) override;
    void deleteTest() override;
    void deleteTestWithConfirmation(bool confirm) override;
    std::optional<std::string> currentRootIdentifier() const override { return rootIdentifier_; }
    void runTestWithRootTestHeader(const HeaderPtr& root) override;
    void saveAndCloseCurrentTest();
    // Shown from this screen, on the main queue.
    void presentAlert(const trelmo::TMAlertDescription& alert) override;
    bool allowsResultsRowActions() const { return true; }
    bool allowsResultEdit() const { return true; }

    // --- Closing, copying and inserting tests (TestViewControllerLifecycle.cpp) -------------------
    // Closes the open test (no test is open afterwards) and opens or closes the menu panel.
    void createNewTest() override;
    // Ask for the copy's name ("Test is Read-Only. Creating a Editable Copy." / "Duplicate Test"),
    // then createNewEditableCopyWithName; an empty name does nothing.
    void createNewEditableCopy() override;
    void duplicateTest() override;
    // Copies the open test (a run's result copy too) as a new not-scheduled test of that name and
    // opens the copy; a name a not-scheduled test already has shows "Error" and makes nothing.
    void createNewEditableCopyWithName(const std::string& name);
    // Inserts a copy of the test of `root` at the head of the open test: after the name prompt
    // when no test is open, refused with "Error" when the open test may not be edited.
    void insertTestWithHeader(const HeaderPtr& root) override;
    // The insertion itself: the copy becomes a group at index 1, the open test's nodes follow it.
    void cloneAndAddTestWithHeader(const HeaderPtr& root);

    // --- Grouping, duplicating, deleting and moving steps (TestViewControllerTreeEdits.cpp) -------
    // The selected nodes, each with its subtree, under a new group right after the root.  The root
    // row and a node whose ancestor is selected too (it moves with that ancestor) are left out.
    void groupSelectedTests(const std::shared_ptr<void>& sender);
    // Copies of the selected nodes (a group with its subtree) at the end of the test.
    void duplicateSelectedTests(const std::shared_ptr<void>& sender);
    // Deletes the selected nodes, a group with its subtree.
    void deleteSelectedTests(const std::shared_ptr<void>& sender);
    // The number of nodes in the node's subtree (all levels), scanning the list from the row its
    // index names; moveChildrenOfHeader gives them the indexes first, first + 1, ... (not saved).
    std::int64_t numberOfChildrenForNode(const HeaderPtr& node) const;
    void moveChildrenOfHeader(const HeaderPtr& node, std::int64_t firstIndex) const;
    // A finished drag: the node and its subtree take the place they were dropped at (see the .cpp).
    void tableViewMoveRowAtIndexPath(platform::ui::TableView& table, const IndexPath& from,
                                     const IndexPath& to) override;

    // --- New tests and new steps (TestViewControllerSteps.cpp) -------------------------------------
    static constexpr double kScrollDelaySeconds = 0.5;
    // A new test, opened.  Without the prompt it is named with the empty text at once; with it the
    // "New Test" prompt is presented on the next turn of the main queue, and `completion` runs once
    // a test of the given name exists (not on Cancel, an empty name or a name in use).
    void addNewRootTestHeaderWithTestNamePrompt(bool prompt, std::function<void()> completion);
    // A toolbox's add: a step at once into the open test, else after the prompt made one.
    void addTestAPIFromViewController(const std::shared_ptr<platform::ui::ViewController>& from,
                                      const std::string& apiIdentifier) override;
    // Steps for each identifier in order, into the open test or a new unnamed one.
    void addTestAPISFromViewController(const std::shared_ptr<platform::ui::ViewController>& from,
                                       const std::vector<std::string>& identifiers) override;
    // One API step appended under the open test's root (or, while a result copy is shown, under the
    // not-scheduled test of its name, which is opened); saves, and scrolls to the end 0.5 s later.
    void addTestAPIWithIdentifier(const std::string& apiIdentifier);
    // The last row of the tree table to the bottom, animated.
    void scrollToBottom();
    std::shared_ptr<trelmo::APIParameterEnum> fetchAPIParameterEnumHavingName(const std::string& name) const;
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }

    // --- The home toolbox (TestViewControllerHomes.cpp) -------------------------------------------
    // The menu's "Homes": the homes screen in a navigation container with a Done item, this
    // screen receiving its added steps.
    void showHomes();
    // A characteristic step (its test, node and configuration record naming the characteristic,
    // service, accessory and home) appended under the open test's root, or under a new unnamed
    // test's; saves.
    void addTestForDomoraCharacteristic(const std::string& characteristic, const std::string& service,
                                        const std::string& accessory, const std::string& home,
                                        bool isWritable) override;

    // --- Latest result, loaders and the run-results query (TestViewControllerResults.cpp) ----------
    // Shows the latest result of the row that the sender's tag names (the tag, taken unsigned,
    // modulo 1000): "Result for <name>" with the actual value, the step's expected value and the
    // error text, one "Dismiss".  A tag past the listed rows, or a row with nothing to say, shows
    // nothing.
    void showLatestTestResult(const std::shared_ptr<platform::ui::View>& sender);
    // The row a tag names among `listed` rows; nothing when its remainder lies past them.
    static std::optional<std::size_t> rowForTag(std::int64_t tag, std::size_t listed);
    // The pop-up's message for a node ("Actual: ...", "\nExpected: ...", "\nError Description:
    // ..."); empty when there is nothing to show.
    static std::string latestResultMessage(const HeaderPtr& node);
    // Opens the test of `header` (a run's root) and then the menu panel; the running variant
    // leaves the panel as it is.
    void loadResultTestHeader(const HeaderPtr& header);
    void loadRunningTestHeader(const HeaderPtr& header);
    // The stored runs: root headers that ran (their test neither not scheduled, scheduled nor
    // running), with a start date (on or after `date` when given), of any version but 1000.
    static platform::foundation::Result<platform::persistence::Predicate> resultsPredicateForDate(
        const std::optional<platform::foundation::Date>& date);

    // --- Test-delegate and notification answers -----------------------------------------------
    // A notification arriving while the screen is the centre's delegate is shown with sound and
    // alert.
    void userNotificationCenterWillPresentNotification(platform::ui::UserNotificationCenter& center,
                                                       const platform::ui::UserNotification& notification,
                                                       const std::function<void(std::uint64_t)>& completion) override;
    // The other controller started a test here: the list shows it, the open test is unchanged.
    void multipeerTestStarted(const std::string& rootIdentifier);
    virtual void openTestAtPath(const std::string& path);
    virtual void showCustomInputsViewController();
    // Messages the screen hears and does nothing with.
    void reportMultipeerError(const platform::foundation::Error&) {}
    void multipeerSendMessage(const platform::foundation::Dictionary&) {}
    void statusUpdate(const std::string&) {}
    void reportDatabaseFailure(const platform::foundation::Error&) {}
    void mergeChangesFromRemoteObjectSave(const platform::foundation::Dictionary&) {}
    void updateTestProgressWithMessage(const std::string&, const std::string&, std::int32_t) {}
    void updateScriptOutput(const std::string&) {}
    void updateScriptUsage(const std::string&) {}
    void daemonWillExitClean() {}
    void updateMultipeerConnectionStatus() {}
    void launchFlagwellWithProperties(const platform::foundation::Dictionary&) {}
    void quivIsReady() {}

    // --- Expansion hooks: the base keeps no expansion state -------------------------------------
    bool headerIsExpanded(const HeaderPtr&) const override { return false; }
    void expandHeaderWithIdentifier(const std::string&, std::uint64_t) override {}
    void closeHeaderWithIdentifier(const std::string&, std::uint64_t) override {}

    // --- Steps ------------------------------------------------------------------------------------
    // Deletes the node at `indexPath`, or those of the selected rows when there is none, then
    // renumbers the rest of the tree.
    void deleteSelectedTestsForIndexPath(const std::optional<IndexPath>& indexPath);

    // --- Configuration check --------------------------------------------------------------------
    // The name of the first API step (in list order, after the root) that still needs a value:
    // its API's display, else the step's own name, else its test's API name.  Nothing when every
    // step is configured.
    std::optional<std::string> testRequiresConfiguration() const;
    // True when a step below the group, at any depth, needs configuration.
    bool groupRequiresConfiguration(const HeaderPtr& group) const;

    // --- Tree table -------------------------------------------------------------------------------
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    // A concrete screen supplies the cells.
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                                const IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const IndexPath& indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::ui::TableView& table,
                                                         const IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView& table, const IndexPath& indexPath) override;
    std::optional<platform::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(
        platform::ui::TableView& table, const IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                                     const IndexPath& indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::ui::TableView& table, const IndexPath& indexPath) override;
    IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(platform::ui::TableView& table, const IndexPath& from,
                                                                const IndexPath& proposed) override;
    void tableViewWillBeginReorderingRowAtIndexPath(platform::ui::TableView& table,
                                                    const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(platform::ui::TableView& table, const IndexPath& indexPath) override;

    // --- Live updates -----------------------------------------------------------------------------
    void controllerWillChangeContent(platform::persistence::FetchedResultsController& controller) override;
    void controllerDidChangeObject(platform::persistence::FetchedResultsController& controller,
                                   const std::shared_ptr<platform::persistence::ManagedObject>& object,
                                   std::optional<platform::persistence::IndexPath> indexPath,
                                   platform::persistence::FetchedResultsChangeType type,
                                   std::optional<platform::persistence::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(platform::persistence::FetchedResultsController& controller) override;
    // Reloads the row of the header that the record (a header, a test or a step parameter)
    // belongs to, by the header's stored index.
    void reloadRowsForNSManagedObject(const std::shared_ptr<platform::persistence::ManagedObject>& object,
                                      platform::ui::TableView& table);

protected:
    enum class RowUpdate { Insert, Delete, Reload };
    // Every row update of the tree table goes through here; tests watch it.
    virtual void updateTableRows(platform::ui::TableView& table, RowUpdate kind, const std::vector<IndexPath>& rows,
                                 platform::ui::TableViewRowAnimation animation);
    virtual void reloadTable();
    std::shared_ptr<platform::ui::TableView> table() const { return testTableView.lock(); }
    // The node shown at a row, or nothing.
    HeaderPtr headerAtRow(std::int64_t row) const;
    bool rootIsFinishedOrNotScheduled() const;
    bool rootIsEditable() const;
    // Saves the tree list's context; a failure is logged only.
    void saveListContext() const;
    static void log(const std::string& line);

    // The panels' spring animation.
    static constexpr double kPanelAnimationSeconds = 0.8, kDampingPanelOpen = 0.8, kDampingOtherwise = 0.7;

private:
    void adoptToolbox(std::shared_ptr<platform::ui::ViewController> toolbox);
    std::shared_ptr<TestViewController> self();
    void dropTreeList();
    void installPanelTap();
    void placeContainerByLeadingConstraint();
    // The toolbar's, the table's and the run button's frames from their constraints' constants.
    void placeByToolbarConstraints();
    void setEveryGroupExpanded(bool expand);
    void enterSelectingMode(std::int64_t mode);
    void leaveTableEditing(bool animated);
    void layOutAfterConstraintChange();
    void fitPanelBar();
    void deleteOpenTest();
    void presentCopyNamePrompt(const std::string& title, const std::string& actionTitle);
    void presentAlertLater(const std::string& title, const std::string& message, const std::string& actionTitle,
                           bool cancelStyle);
    // The nodes of the selected rows, in row order, without the root and without a node whose
    // ancestor is selected too.
    std::vector<HeaderPtr> selectedTopmostNodes() const;
    void toggleWalk(const HeaderPtr& group);
    void collapseWalk(const HeaderPtr& group);
    // The nodes after `header` in its subtree (list order); `visit` sees each before it joins.
    std::vector<HeaderPtr> subtreeOf(const HeaderPtr& header,
                                     const std::function<bool(const HeaderPtr&)>& stopBefore = nullptr) const;
    void markInReport(const HeaderPtr& node);
    void unmarkInReport(const HeaderPtr& node);
    void openStepEditor(const HeaderPtr& step, const IndexPath& indexPath);
    void swipeDelete(const HeaderPtr& node, const IndexPath& indexPath);
    void reloadRowsThatExist(platform::ui::TableView& table, const std::vector<IndexPath>& rows);
    std::shared_ptr<trelmo::API> apiForStep(const HeaderPtr& step) const;
    bool groupRequiresConfiguration(const HeaderPtr& group, std::vector<std::string>& visiting) const;

    std::shared_ptr<platform::persistence::FetchedResultsController> frc_;
    std::vector<std::shared_ptr<trelmo::APIParameterEnum>> testEnums_;
    std::shared_ptr<platform::ui::ViewController> toolbox_;
    std::shared_ptr<platform::ui::NavigationController> navController_;
    std::optional<std::string> rootIdentifier_;
    std::int64_t testEditingMode_ = kModeDefault;
    std::int64_t fileOverwriteOption_ = 0;
    std::vector<std::string> expandedTestHeaderIdentifiers_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<platform::ui::ScreenEdgePanGestureRecognizer> edgePan_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    // Within one batch of live updates: a reload addressed no row, so the whole table reloads
    // once the batch has ended.
    bool reloadAfterBatch_ = false;
    bool inBatch_ = false;
    std::int64_t rowsBeforeBatch_ = 0;
};

}  // namespace vetrix
