// The test tree screen's editing modes: the bar items' actions, the dispatcher that brings every
// control in line with the mode and the open test, the tools toolbar, the menu panel and the
// name field.

#include <algorithm>

#include "app/screens/editor/TestViewController.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/ui/TMAlertView.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/ui/Font.h"

namespace vetrix {

using namespace platform::ui;
using trelmo::TestUtilities;

namespace {

// A share of the root view's width: at a width of 1000 the menu panel takes 200.
constexpr double kMenuPanelShare = 0.2;
// This and the next value are the absolute positions that hideToolsToolbar writes back;
// showToolsToolbar shifts the same two constraints relative to where they stand.
constexpr double kTableTopUnderBar = 65;
constexpr double kRunButtonTopUnderBar = 30;
constexpr std::int64_t kPausedStatus = 5;

const char* const kMoveRowImage = "move_row";
const char* const kSelectImage = "select";
const char* const kRunImage = "test_run_trelmo";
const char* const kPauseImage = "test_pause_trelmo";

// One bar item's state; an absent outlet is left alone.
void setItemState(const std::shared_ptr<BarButtonItem>& item, bool enabled, const Color& tint) {
    // Outlets are weak and may be gone, so callers pass the result of lock() straight in and rely
    // on this test.
    if (!item) return;
    item->setEnabled(enabled);
    item->setTintColor(tint);
}

// A clear tint hides an item without taking it out of its bar, so a later mode brings it back by
// setting a tint and enabling it.
void disableAndClear(std::initializer_list<std::shared_ptr<BarButtonItem>> items) {
    for (const auto& item : items) setItemState(item, false, Color::clearColor());
}

}  // namespace

// --- The dispatcher --------------------------------------------------------------------------------

void TestViewController::updateUserInterface() {
    auto root = getRootTestHeader();
    // Without an open test this is false, so the controls that depend on a finished test stay off.
    const bool finished = root && TestUtilities::isTestHeaderCompleteOrNotScheduled(root);
    if (testEditingMode_ == kModeEditTools) {
        auto bottom = toolsToolbarBottomConstraint.lock();
        // showToolsToolbar moves the table's top relative to its present value, so it must not run
        // twice in a row. With a toolbar 44 high the top goes from 65 to 21, and a second call
        // would make it -23. A bottom constant of 0 means the toolbar is already in place.
        if (bottom && bottom->constant() != 0) showToolsToolbar();
    } else if (testEditingMode_ == kModeDefault) {
        // Can run on every update because it writes absolute values. While the test is running the
        // toolbar stays in view; the three remaining modes leave the layout as they found it.
        hideToolsToolbar(TestUtilities::isTestHeaderRunning(root));
    }
    switch (testEditingMode_) {
    case kModeEditTools: updateUserInterfaceForEditToolsMode(finished); break;
    case kModeDeleteAndGroup: updateUserInterfaceForDeleteAndGroupMode(); break;
    case kModeReportSelection: updateUserInterfaceForReportSelectionMode(); break;
    case kModeMove: updateUserInterfaceForMoveMode(); break;
    default: updateUserInterfaceForDefaultMode(finished, root); break;
    }
}

void TestViewController::updateUserInterfaceForDefaultMode(bool finished, const HeaderPtr& root) {
    auto reorder = reorderButton.lock();
    auto selectItem = deleteAndGroupButton.lock();
    // Everything is switched off first and the finished case then enables two items again; in the
    // other order this call would undo that.
    disableAndClear({deleteButton.lock(), groupButton.lock(), duplicateButton, selectItem, inReportButton, reorder});
    if (finished) {
        if (selectItem) selectItem->setEnabled(true);
        if (reorder) reorder->setEnabled(true);
    }
    if (reorder) {
        // Other modes blank this item's title or image, so both are set anew on each update.
        reorder->setTitle(std::nullopt);
        reorder->setImage(finished ? Image::named(kMoveRowImage) : nullptr);
    }
    const bool twoOrMore = lastIndex() >= 2;
    if (auto run = testRunButton.lock()) run->setEnabled(twoOrMore);
    updateTestRunButtonImage(finished, root);
    if (auto share = shareButton.lock()) share->setEnabled(finished);
    const bool editable = TestUtilities::testHeaderCanBeEdited(root);
    // Also enabled with no test open, since inserting from an empty screen is allowed:
    // insertTestWithHeader first asks for a new root.
    if (auto toolbox = toolboxButton.lock()) toolbox->setEnabled(!root || editable);
    if (auto tools = editingToolsButton.lock()) tools->setEnabled(twoOrMore && editable);

    // The left-edge pan: off while the open test has been scheduled, and off for a read-only
    // test outside an internal installation; an internal installation leaves it as it is.
    if (!edgePan_) return;
    const bool internal = trelmo::GlobalSettings::sharedSettings().isInternalInstall();
    // No open test counts as writable, which leaves the pan on outside an internal installation.
    const bool readOnly = root && root->readOnly().value_or(false);
    if ((root && !TestUtilities::isTestHeaderNotScheduled(root)) || (!internal && readOnly))
        edgePan_->setEnabled(false);
    else if (!internal)
        edgePan_->setEnabled(true);
}

void TestViewController::updateUserInterfaceForEditToolsMode(bool finished) {
    // Once the run has ended, the progress view and the block that belongs to it are dropped
    // together.
    if (finished && progressView) {
        progressView->removeFromSuperview();
        progressView.reset();
        testProgressBlock = nullptr;
    }
    const Color tint = view()->tintColor();
    if (doneButton) {
        setItemState(doneButton, true, tint);
        doneButton->setTitle("Done");
    }
    // Titles are emptied as well as the tint cleared; the delete-and-group update writes them
    // again.
    for (const auto& item : {deleteButton.lock(), groupButton.lock(), duplicateButton}) {
        if (!item) continue;
        setItemState(item, false, Color::clearColor());
        item->setTitle("");
    }
    setItemState(deleteAndGroupButton.lock(), finished, tint);
    if (inReportButton) {
        setItemState(inReportButton, finished, tint);
        inReportButton->setTitle("InReport");
    }
    if (auto reorder = reorderButton.lock()) {
        // Stays enabled during a run too, unlike the selecting and in-report items above, which
        // wait for the test to finish.
        setItemState(reorder, true, tint);
        reorder->setTitle(std::nullopt);
        reorder->setImage(Image::named(kMoveRowImage));
    }
}

void TestViewController::updateUserInterfaceForDeleteAndGroupMode() {
    const Color tint = view()->tintColor();
    auto t = table();
    // The number of selected rows drives three items: with 3 rows the first reads "Delete(3)",
    // with none it reads "Delete" and all three are disabled. The update has to run again after
    // each change of the selection for this to stay true.
    const auto n = t ? t->indexPathsForSelectedRows().size() : 0;
    setItemState(doneButton, true, tint);
    if (auto del = deleteButton.lock()) {
        setItemState(del, n >= 1, tint);
        del->setTitle(n >= 1 ? "Delete(" + std::to_string(n) + ")" : std::string("Delete"));
    }
    if (auto group = groupButton.lock()) {
        setItemState(group, n >= 1, tint);
        group->setTitle("Group");
    }
    if (duplicateButton) {
        setItemState(duplicateButton, n >= 1, tint);
        duplicateButton->setTitle("Duplicate");
    }
    disableAndClear({deleteAndGroupButton.lock()});
    if (inReportButton) {
        setItemState(inReportButton, false, Color::clearColor());
        inReportButton->setTitle("");
    }
    if (auto reorder = reorderButton.lock()) {
        setItemState(reorder, true, Color::blueColor());
        reorder->setTitle("");
        reorder->setImage(nullptr);
    }
    if (auto run = testRunButton.lock()) run->setEnabled(false);
}

void TestViewController::updateUserInterfaceForReportSelectionMode() {
    setItemState(doneButton, false, view()->tintColor());
    // The in-report item is left out of this list on purpose of the toggle: a second call of
    // inReport is what ends this mode, so the item keeps the state the previous mode gave it.
    disableAndClear({deleteButton.lock(), groupButton.lock(), duplicateButton, deleteAndGroupButton.lock(),
                     reorderButton.lock()});
    if (auto run = testRunButton.lock()) run->setEnabled(false);
}

void TestViewController::updateUserInterfaceForMoveMode() {
    setItemState(doneButton, true, view()->tintColor());
    // The reorder item is missing from this list because a second call of reorderTests ends the
    // mode.
    disableAndClear(
        {deleteButton.lock(), groupButton.lock(), duplicateButton, deleteAndGroupButton.lock(), inReportButton});
    if (auto run = testRunButton.lock()) run->setEnabled(false);
}

void TestViewController::updateTestRunButtonImage(bool finished, const HeaderPtr& root) {
    auto run = testRunButton.lock();
    if (!run) return;
    // The order of the tests matters: a null root is settled before statusOf sees it. No test, a
    // finished test and a paused one show the run image, since a press would start or resume;
    // anything else shows the pause image.
    const bool runs = !root || finished || statusOf(root) == kPausedStatus;
    run->setImage(Image::named(runs ? kRunImage : kPauseImage), ControlState::Normal);
}

// --- The tools toolbar -----------------------------------------------------------------------------

void TestViewController::showToolsToolbar() {
    auto bar = toolsToolbar.lock();
    const double height = bar ? bar->bounds().size.height : 0;
    if (auto bottom = tableViewBottomConstraint.lock()) bottom->setConstant(height);
    if (auto toolbarBottom = toolsToolbarBottomConstraint.lock()) toolbarBottom->setConstant(0);
    if (auto navigation = testViewNavigationbar.lock()) navigation->setHidden(true);
    if (auto top = tableViewTopConstraint.lock()) top->setConstant(top->constant() - height);
    if (auto runTop = testRunButtonTopConstraint.lock()) {
        auto run = testRunButton.lock();
        // Puts the button wholly above the container: a top of 30 and a height of 40 give -70, so
        // its lower edge lies at -30.
        runTop->setConstant(-(runTop->constant() + (run ? run->frame().size.height : 0)));
    }
    layOutAfterConstraintChange();
}

void TestViewController::hideToolsToolbar(bool keepShown) {
    auto bar = toolsToolbar.lock();
    const double height = bar ? bar->bounds().size.height : 0;
    auto toolbarBottom = toolsToolbarBottomConstraint.lock();
    auto bottom = tableViewBottomConstraint.lock();
    // Two layouts: kept, the toolbar sits at the bottom edge and the table ends above it; hidden,
    // a constant of minus its height pushes it just below the edge and the table takes the freed
    // space. The navigation bar returns in both.
    if (toolbarBottom) toolbarBottom->setConstant(keepShown ? 0 : -height);
    if (bottom) bottom->setConstant(keepShown ? height : 0);
    if (auto navigation = testViewNavigationbar.lock()) navigation->setHidden(false);
    if (auto top = tableViewTopConstraint.lock()) top->setConstant(kTableTopUnderBar);
    if (auto runTop = testRunButtonTopConstraint.lock()) runTop->setConstant(kRunButtonTopUnderBar);
    layOutAfterConstraintChange();
}

// Constraints are kept, not solved: the views they place take their frames from them here, so
// that what a finger reaches is where the bars are.  Before the view is loaded nothing is placed
// (the screen's first update comes while it is being made).
void TestViewController::layOutAfterConstraintChange() {
    if (!isViewLoaded()) return;
    // Frames are set before the layout pass below, so that pass already works with the new
    // positions.
    placeByToolbarConstraints();
    if (auto container = testTableContainerView.lock()) container->setNeedsUpdateConstraints();
    view()->layoutIfNeeded();
    view()->setNeedsLayout();
}

void TestViewController::placeByToolbarConstraints() {
    auto container = testTableContainerView.lock();
    if (!container) return;
    const double h = container->bounds().size.height;
    auto constant = [](const std::weak_ptr<Constraint>& c) {
        auto locked = c.lock();
        // Copies the constant out, or gives nothing when the constraint is gone, so each view
        // below can decide what a missing outlet means for it.
        return locked ? std::optional<double>(locked->constant()) : std::nullopt;
    };
    if (auto bar = toolsToolbar.lock())
        if (auto k = constant(toolsToolbarBottomConstraint)) {
            auto f = bar->frame();
            // A bottom constant counts upwards from the container's lower edge. In a container 600
            // high, a bar of 44 lands at 556 with a constant of 0, and at 600, just out of view,
            // with -44.
            bar->setFrame(Rect(f.origin.x, h - *k - f.size.height, f.size.width, f.size.height));
        }
    if (auto t = table()) {
        auto f = t->frame();
        const double top = constant(tableViewTopConstraint).value_or(f.origin.y);
        // A missing constraint falls back to the edge the table has now, so that edge does not
        // move.
        const double bottom = constant(tableViewBottomConstraint).value_or(h - f.origin.y - f.size.height);
        // The height is what remains between both edges: 600 - 44 - 21 = 535. The floor of 0 keeps
        // a container that is smaller than the two insets from giving a negative height.
        t->setFrame(Rect(f.origin.x, top, f.size.width, std::max(0.0, h - bottom - top)));
    }
    if (auto run = testRunButton.lock())
        if (auto k = constant(testRunButtonTopConstraint)) {
            auto f = run->frame();
            run->setFrame(Rect(f.origin.x, *k, f.size.width, f.size.height));
        }
}

// --- The mode actions --------------------------------------------------------------------------------

// A mode in which rows are selected (several at once) with the tools toolbar instead of the bar.
void TestViewController::enterSelectingMode(std::int64_t mode) {
    // Stored before the table starts editing, so whatever asks for the mode during that switch
    // gets the new one. Callers still have to run updateUserInterface themselves.
    testEditingMode_ = mode;
    if (auto t = table()) {
        t->setEditing(true, true);
        t->setAllowsSelectionDuringEditing(false);
        t->setAllowsMultipleSelectionDuringEditing(true);
    }
    if (auto navigation = testViewNavigationbar.lock()) navigation->setHidden(true);
    if (auto bar = toolsToolbar.lock()) bar->setHidden(false);
}

// Touches only the table; the caller is responsible for testEditingMode_. Multiple selection is
// switched off as well, so that it does not carry over into the next editing session, such as
// moving rows.
void TestViewController::leaveTableEditing(bool animated) {
    if (auto t = table()) {
        t->setEditing(false, animated);
        t->setAllowsMultipleSelectionDuringEditing(false);
    }
}

void TestViewController::showEditingTools(const BarItemPtr&) {
    testEditingMode_ = kModeEditTools;
    updateUserInterface();
    // Only the root's row is redrawn. The row count is checked first because an empty table has no
    // row 0 to reload.
    if (auto t = table(); t && t->numberOfRowsInSection(0) > 0)
        updateTableRows(*t, RowUpdate::Reload, {IndexPath{0, 0}}, TableViewRowAnimation::None);
}

void TestViewController::doneEditing(const BarItemPtr&) {
    testEditingMode_ = kModeDefault;
    updateUserInterface();
    leaveTableEditing(false);
    // Comes last so that the rows are built with the default mode set and the table out of
    // editing.
    reloadTable();
}

void TestViewController::inReport(const BarItemPtr&) {
    if (testEditingMode_ == kModeReportSelection) {
        testEditingMode_ = kModeDefault;
        leaveTableEditing(false);
        // The report mode's update disables this item and the default mode's update does not touch
        // it, so it has to be enabled again here.
        setItemState(doneButton, true, Color::blueColor());
        // Closes every group, also those that were open before the mode began; the earlier state
        // is not remembered.
        collapseAllGroups();
    } else {
        enterSelectingMode(kModeReportSelection);
        // Opens the groups so that steps inside closed ones can be selected too.
        expandAllGroups();
    }
    updateUserInterface();
    reloadTable();
}

void TestViewController::reorderTests(const BarItemPtr& sender) {
    auto t = table();
    if (testEditingMode_ == kModeMove) {
        testEditingMode_ = kModeDefault;
        leaveTableEditing(true);
        if (sender) {
            sender->setTitle(std::nullopt);
            // Only a first setting: the default mode's update at the end removes the image again
            // if the test is not finished.
            sender->setImage(Image::named(kMoveRowImage));
        }
    } else {
        testEditingMode_ = kModeMove;
        if (t) {
            t->setEditing(true, true);
            // Moving works on one row at a time, so multiple selection from an earlier mode must
            // not remain.
            t->setAllowsMultipleSelectionDuringEditing(false);
        }
    }
    updateUserInterface();
}

void TestViewController::deleteAndGroup(const BarItemPtr& sender) {
    if (testEditingMode_ == kModeDeleteAndGroup) {
        leaveTableEditing(false);
        if (sender) {
            sender->setImage(Image::named(kSelectImage));
            sender->setTitle(std::nullopt);
        }
        // Changed before the update below, which chooses its branch by this value.
        testEditingMode_ = kModeDefault;
    } else {
        enterSelectingMode(kModeDeleteAndGroup);
    }
    updateUserInterface();
    reloadTable();
}

// --- Expanding and collapsing every group ------------------------------------------------------------

void TestViewController::expandAllGroups() { setEveryGroupExpanded(true); }

void TestViewController::collapseAllGroups() { setEveryGroupExpanded(false); }

// Walks the list after the root with a stack of open groups: each group not yet as asked, and each
// step directly under the group on top of the stack, goes through the expansion hook; a group
// that did is pushed, and groups are popped once the next node is no longer theirs.
void TestViewController::setEveryGroupExpanded(bool expand) {
    // A copy of the list, so the walk keeps its order and its look at the next node even if the
    // hooks change what the screen lists. Index 0 is the root, which is never passed to a hook.
    const auto list = listedHeaders();
    std::vector<HeaderPtr> open;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const auto& node = list[i];
        if (!node) continue;
        // Example for expanding root, closed group G, step a in G, step b under the root: G goes
        // through the hook and is pushed; a has G on top, so it follows; b's parent is not G, so G
        // is popped before b is looked at, and b is left alone.
        const HeaderPtr top = open.empty() ? nullptr : open.back();
        const bool pending = headerIsExpanded(node) != expand;
        const bool group = node->isGroup();
        if (pending && (group || (node->isStep() && top && node->parentid() == top->identifier()))) {
            // A node without an identifier or index still reaches the hook, as an empty string and
            // 0.
            const auto id = node->identifier().value_or("");
            const auto index = static_cast<std::uint64_t>(node->index().value_or(0));
            if (expand)
                expandHeaderWithIdentifier(id, index);
            else
                closeHeaderWithIdentifier(id, index);
            // Pushed only after its own hook, and only if it had to change: steps under a group
            // that was already as asked are therefore not passed on.
            if (group) open.push_back(node);
        }
        const auto next = i + 1 < list.size() ? list[i + 1] : nullptr;
        while (!open.empty() && (!next || next->parentid() != open.back()->identifier())) open.pop_back();
    }
    // Saves once after the whole walk, also when no node had to change.
    saveListContext();
}

// --- The menu panel ----------------------------------------------------------------------------------

void TestViewController::showTrelmoMenu(const std::shared_ptr<void>&) {
    auto leading = containerViewLeadingConstraint.lock();
    auto trailing = containerViewTrailingConstraint.lock();
    // Read before the animation block changes the constant, so the damping belongs to the state
    // being left.
    const double damping = leading && leading->constant() > 0 ? kDampingPanelOpen : kDampingOtherwise;
    auto root = view();
    auto panel = navController_ ? navController_->view() : nullptr;
    // The block captures this function's locals by reference, which holds only because it runs
    // before the call returns; work put off until later would need copies.
    View::animateWithSpring(
        kPanelAnimationSeconds, 0, damping, 0, AnimationOptions{},
        [&] {
            const double w = root->bounds().size.width;
            const double L = leading ? leading->constant() : 0;
            // One formula for both directions. At a width of 1000, a leading constant of 0 gives a
            // shift of 200 and moves to -200; called again, the shift is -200 itself and leads
            // back to 0. Taking it from the constant and not from the width makes the return exact
            // even if the view was resized in between.
            const double shift = L < 0 ? L : kMenuPanelShare * w;
            if (leading) leading->setConstant(L - shift);
            if (trailing) trailing->setConstant(trailing->constant() + shift);
            placeContainerByLeadingConstraint();
            if (auto container = testTableContainerView.lock()) container->setNeedsUpdateConstraints();
            root->layoutIfNeeded();
            root->setNeedsLayout();
            if (panel) panel->setAlpha(0);
            // The opened menu shows the open test's name in its field.
            if (L >= 0)
                if (auto field = testNameTextField.lock()) {
                    auto open = getRootTestHeader();
                    field->setText(open ? open->name().value_or("") : std::string());
                }
            // Inside the block, so the layout changes it makes are animated along with the panel.
            updateUserInterface();
        },
        nullptr);
}

std::shared_ptr<Button> TestViewController::addMenuButton(const std::string& title, const std::string& identifier) {
    auto column = menuButtonColumn.lock();
    if (!column) return nullptr;
    constexpr double kHeight = 44, kGap = 6;
    double y = 0;
    // Places the button under the lowest one present, whatever the order of the subviews: with a
    // height of 44 and a gap of 6, buttons start at 0, 50 and 100.
    for (const auto& v : column->subviews()) y = std::max(y, v->frame().origin.y + v->frame().size.height + kGap);
    auto button = Button::withType(ButtonType::System);
    button->setFrame(Rect(0, y, column->frame().size.width, kHeight));
    button->setTitle(title, ControlState::Normal);
    button->titleLabel()->setFont(Font::systemFont(12));
    button->titleLabel()->setNumberOfLines(2);
    button->setAccessibilityIdentifier(identifier);
    column->addSubview(button);
    // The column keeps the button; the caller gets it to attach an action, and gets null when the
    // column outlet is gone.
    return button;
}

bool TestViewController::textFieldShouldBeginEditing(TextField&) { return true; }

bool TestViewController::textFieldShouldReturn(TextField& field) {
    // Giving up focus ends the editing, and textFieldDidEndEditing then stores the name, so the
    // return key needs no save of its own.
    field.resignFirstResponder();
    return true;
}

void TestViewController::textFieldDidEndEditing(TextField& field) {
    auto root = getRootTestHeader();
    if (!root) return;
    // The name is set before the save and is not taken back if the save fails: the failure is only
    // logged and the record keeps the new name in memory.
    root->setName(field.text());
    if (auto context = root->managedObjectContext())
        if (auto saved = context->save(); !saved)
            log("Save of the test name failed: " + saved.error().localizedDescription());
}

// Attached to the top, the bar extends its background up under the status bar.
BarPosition TestViewController::positionForBar(NavigationBar&) { return BarPosition::TopAttached; }

}  // namespace vetrix
