// The service-test screen's table: a row per record of the open test, where only the steps of
// catalogue test cases have height; each step row shows its test case and a result button, and
// every row build sets the header's run state from the root's status.

#include <set>

#include "app/screens/certification/DMTestCaseHeaderTableViewCell.h"
#include "app/screens/certification/DMTestStepTableViewCell.h"
#include "app/screens/certification/DMTestViewController.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;
using trelmo::TestUtilities;

namespace {

constexpr double kStepRowHeight = 94;
constexpr std::int64_t kStatusRunning = 4;
// Not one of the statuses groupOf in the run control knows by number, so pressing start while the
// root is stopping neither copies, pauses nor resumes the test.
constexpr std::int64_t kStatusStopping = 17;

// The type is a set of bits, 1 for a group and 2 for a step, so a record could carry both. A
// missing record or a missing type counts as neither.
bool isGroupRecord(const TestViewController::HeaderPtr& h) { return h && (h->type().value_or(0) & 1) != 0; }
bool isStepRecord(const TestViewController::HeaderPtr& h) { return h && (h->type().value_or(0) & 2) != 0; }

// These numbers are results, not step statuses, and the two scales differ: 1 is a failure here,
// while a root status of 1 counts as finished or not scheduled in the run control.
const char* titleForResult(std::int32_t r) {
    switch (r) {
        case 0:
            return "Pass";
        case 1:
            return "Fail";
        case 12:
            return "N/A";
        default:
            return "Unknown";
    }
}

// One set of actions serves every screen in the process. Both functions are empty until something
// is installed, so callers test them before the call.
DMTestViewController::TableActions& installedActions() {
    static platform::foundation::ProcessWide<DMTestViewController::TableActions> actions(
        "service-test table actions", [](DMTestViewController::TableActions& a) { a = {}; },
        platform::foundation::ResetOn::MainQueue);
    return *actions;
}

}  // namespace

// Replaces the whole set, so both functions must be passed together; one left empty turns its
// action off.
void DMTestViewController::installTableActions(TableActions actions) { installedActions() = std::move(actions); }

void DMTestViewController::registerTestTableCells() {
    auto table = testTableView.lock();
    if (!table) return;
    TMTableViewCell::registerWithTable<DMTestCaseHeaderTableViewCell>(*table);
    TMTableViewCell::registerWithTable<DMTestStepTableViewCell>(*table);
    // shared_from_this needs a screen already owned by a shared pointer, so this can run from
    // loading on but not from a constructor.
    auto owner = std::static_pointer_cast<Responder>(shared_from_this());
    for (const auto& nib : {TMTableViewCell::cellNib<DMTestCaseHeaderTableViewCell>(),
                            TMTableViewCell::cellNib<DMTestStepTableViewCell>()})
        if (nib) (void)nib->instantiate(owner);
}

std::int64_t DMTestViewController::numberOfSectionsInTableView(TableView&) { return 1; }

// lastIndex() acts as a count here: the rows run from 0 to lastIndex() - 1.
std::int64_t DMTestViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return lastIndex(); }

// The root and the groups stay in the table as rows of no height instead of being left out. Row
// numbers therefore match positions in the tree list, which headerAtRow and the deletion below
// rely on.
std::optional<double> DMTestViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row == 0) return 0.0;
    return isGroupRecord(headerAtRow(indexPath.row)) ? 0.0 : kStepRowHeight;
}

// Three kinds of cell come out of this: an empty one for the root, the test case cell for a step
// whose group lies below the root, and a hidden one for the rest. The first two also queue an
// update of the header's run state.
std::shared_ptr<TableViewCell> DMTestViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                    const IndexPath& indexPath) {
    auto record = headerAtRow(indexPath.row);
    auto root = getRootTestHeader();
    // Worked out when the row is built and carried into the block below, whereas the stopping
    // status is read when that block runs.
    const bool finished = TestUtilities::isTestHeaderCompleteOrNotScheduled(root);
    auto parent = record && record->parentid() ? TestUtilities::fetchParentForChild(record) : nullptr;

    // The header's run state, from the root's status when the block runs.
    std::weak_ptr<DMTestViewController> weak = selfPointer();
    auto setRunState = [weak, root, finished] {
        auto screen = weak.lock();
        if (!screen || !screen->headerView) return;
        // Stopping is tested first so that it wins over the other two views. A root that is
        // neither stopping nor finished, for instance a running one, gets the stop view.
        if (statusOf(root) == kStatusStopping)
            screen->headerView->showStoppingView();
        else if (finished)
            screen->headerView->showStartView();
        else
            screen->headerView->showStopView();
    };

    if (indexPath.row == 0) {
        // Queued for the root's row too, so the header is kept right even for a test that has no
        // step rows.
        Queue::main()->async(setRunState);
        return std::make_shared<TableViewCell>();
    }
    // The parent must itself have a parent, which rules out the root: a step directly below the
    // root is no part of a catalogue test case. Title and description come from the group, so
    // several steps of one test case show the same text.
    if (isGroupRecord(parent) && parent->parentid()) {
        auto cell = std::dynamic_pointer_cast<DMTestCaseHeaderTableViewCell>(
            table.dequeueReusableCellWithIdentifier(DMTestCaseHeaderTableViewCell::cellIdentifier()));
        if (!cell) return std::make_shared<TableViewCell>();
        if (auto title = cell->titleLabel.lock()) title->setText(parent->name().value_or(""));
        if (auto description = cell->descriptionLabel.lock()) description->setText(parent->desc().value_or(""));
        // Section 0, row 3 gives 1003, and section 1, row 3 would give 2003. Tags stay distinct as
        // long as a section has fewer than 1000 rows.
        if (auto button = cell->resultButton.lock()) button->setTag(indexPath.section * 1000 + indexPath.row + 1000);
        cell->setAccessibilityIdentifier("Test Step " + parent->name().value_or(""));
        Queue::main()->async(setRunState);
        // On the main queue the button is set before the cell is handed back, so a reused cell
        // doesn't appear with another step's result. Otherwise the work is queued, and dropped if
        // the screen or the cell has gone by then.
        if (isOnMainQueue()) {
            updateStatusForHeader(record, *cell);
        } else {
            std::weak_ptr<DMTestCaseHeaderTableViewCell> weakCell = cell;
            Queue::main()->async([weak, record, weakCell] {
                auto screen = weak.lock();
                auto c = weakCell.lock();
                if (screen && c) screen->updateStatusForHeader(record, *c);
            });
        }
        return cell;
    }
    // The table needs a cell for every row, even for a group of no height. A step outside a
    // catalogue test case ends up here as well and keeps its full height with nothing to see.
    auto cell = table.dequeueReusableCellWithIdentifier(DMTestStepTableViewCell::cellIdentifier());
    if (!cell) cell = std::make_shared<TableViewCell>();
    cell->setHidden(true);
    return cell;
}

// Cells are reused, so each branch that shows the button sets its visibility, enabled state, title
// and colour anew and doesn't rely on what the previous step left behind.
void DMTestViewController::updateStatusForHeader(const HeaderPtr& step, DMTestCaseHeaderTableViewCell& cell) {
    auto button = cell.resultButton.lock();
    if (!button) return;
    const auto status = statusOf(step);
    if (status == kStatusRunning) {
        button->setHidden(false);
        // Disabled while the step runs, so the results can't be opened from it yet.
        button->setEnabled(false);
        button->setTitle(std::string("..."), ControlState::Normal);
        button->setBackgroundColor(TestUtilities::colorFromRunnableStatus(kStatusRunning));
    } else if (status == 2 || status == 13) {
        // Title and colour are left as they were; they can't be seen, and the other branches set
        // both before showing the button again.
        button->setHidden(true);
    } else {
        // For the remaining statuses the title comes from the step's stored results and not from
        // its status. Result 0 has a green of its own; other results take their colour from the
        // shared status colours.
        const auto r = TestUtilities::statusFromResultsForTest(step);
        button->setHidden(false);
        button->setEnabled(true);
        button->setTitle(std::string(titleForResult(r)), ControlState::Normal);
        button->setBackgroundColor(r == 0 ? Color::rgb(0.525, 0.741, 0.431)
                                          : TestUtilities::colorFromRunnableStatus(r));
        button->addTarget(selfPointer(), &DMTestViewController::showFullResults, ControlEvent::TouchUpInside);
    }
    button->setNeedsLayout();
    button->layoutIfNeeded();
}

void DMTestViewController::showFullResults(const std::shared_ptr<Control>& sender) {
    // Copied before the call, so an action that installs a new set doesn't destroy the function
    // while it is running.
    auto action = installedActions().showFullResults;
    if (action) action(*this, sender);
}

void DMTestViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto root = getRootTestHeader();
    auto record = headerAtRow(indexPath.row);
    // Details open only for a step, in the default mode, and while the root is finished or not
    // scheduled. During a run a tap does no more than clear the selection.
    if (root && TestUtilities::isTestHeaderCompleteOrNotScheduled(root) && indexPath.row != 0 &&
        testEditingMode() == kModeDefault && isStepRecord(record)) {
        StepDetailRequest request;
        request.nibName = "TestDetailsTableViewController";
        request.testHeaderIdentifier = record->identifier().value_or("");
        request.testEnums = testEnums();
        request.testCaseResults = testCaseResults;
        // Already established by the condition above, so it needn't be worked out again.
        request.isTestCompleteOrNotScheduled = true;
        auto maker = installedActions().makeStepDetail;
        // Without an installed maker, or when the maker answers nothing, no screen is presented.
        if (auto detail = maker ? maker(*this, request) : nullptr)
            presentViewController(std::make_shared<NavigationController>(detail), true, nullptr);
    }
    // Done for every tap, whether or not a screen was opened, so that no row stays highlighted.
    table.deselectRowAtIndexPath(indexPath, false);
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setSelected(false, false);
}

// A swipe deletes the whole catalogue test case: its group and every record below it (deleting
// only the swiped row and the row above it would leave part of a test case of several steps); a
// record outside a catalogue test case goes alone.  The rest of the tree is renumbered.
void DMTestViewController::tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle,
                                                       const IndexPath& indexPath) {
    auto controller = fetchedResultsController();
    auto record = headerAtRow(indexPath.row);
    // Row 0 is the root and can't be removed this way; that would take the whole test with it.
    if (!controller || !record || indexPath.row == 0) return;
    auto parent = record->parentid() ? TestUtilities::fetchParentForChild(record) : nullptr;
    // The same test as in the cell builder: a group with a parent of its own is a catalogue test
    // case and is deleted as a whole. For any other row the deletion starts at the record itself.
    auto top = isGroupRecord(parent) && parent->parentid() ? parent : record;

    const auto list = listedHeaders();
    std::set<std::string> inside;
    std::vector<platform::persistence::IndexPath> rows;
    // One pass is enough only because the list has parents ahead of their children. With root R,
    // group G, its steps S1 and S2, and group H, a swipe on S2 makes G the top: G, S1 and S2 are
    // taken as rows 1, 2 and 3, while H is skipped because its parent R was never added to the
    // set.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& node = list[i];
        if (!node) continue;
        // Compared by object ID because the parent was fetched separately and need not be the same
        // object as the one in the list.
        const bool isTop = node->objectID() == top->objectID();
        const bool below = node->parentid() && inside.count(*node->parentid());
        if (!isTop && !below) continue;
        // Only records with an identifier can draw in their children; one without is still deleted
        // itself.
        if (auto id = node->identifier()) inside.insert(*id);
        rows.push_back({static_cast<std::size_t>(indexPath.section), i});
    }
    // The rows are collected first and deleted in one call, since deleting inside the loop would
    // shift the positions still to be visited.
    TestUtilities::deleteItemsAtIndexPaths(rows, controller);
}

}  // namespace vetrix
