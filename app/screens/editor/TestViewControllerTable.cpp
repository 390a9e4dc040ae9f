// The test tree screen as data source and delegate of its tree table: rows, heights, editing
// permissions, taps, report marking, the drag rule and swipe deletion.

#include <algorithm>
#include <set>

#include "app/screens/editor/StepEditorFactory.h"
#include "app/screens/editor/TestViewController.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using namespace platform::ui;
namespace persistence = platform::persistence;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestHeader;
using trelmo::TestUtilities;

namespace {

// The type is a set of bits: bit 1 marks a group and bit 2 a step, tested separately. A null
// header or an absent type counts as neither.
bool isGroupNode(const TestViewController::HeaderPtr& h) { return h && (h->type().value_or(0) & 1) != 0; }
bool isStepNode(const TestViewController::HeaderPtr& h) { return h && (h->type().value_or(0) & 2) != 0; }

// A null header, or one without a test, is passed over silently, so callers needn't check first.
void setInReport(const TestViewController::HeaderPtr& h, bool on) {
    if (auto test = h ? h->test() : nullptr) test->setInReport(on);
}

// The last header (by index) that the predicate matches, from the store's main context.
TestViewController::HeaderPtr lastHeaderWhere(const char* format, const std::string& argument) {
    auto predicate = persistence::Predicate::parse(format, {Value(argument)});
    if (!predicate) return nullptr;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(TestHeader::kEntityName, predicate.value(), std::string(TestHeader::kIndex),
                                        nullptr, false, store.managedObjectContext());
    if (!found || found->empty()) return nullptr;
    return trelmo::record_values::as<TestHeader>(found->back());
}

std::vector<TestViewController::HeaderPtr> headersWhere(const char* format, const std::string& argument) {
    auto predicate = persistence::Predicate::parse(format, {Value(argument)});
    if (!predicate) return {};
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(TestHeader::kEntityName, predicate.value(), std::string(TestHeader::kIndex),
                                        nullptr, false, store.managedObjectContext());
    // A failed fetch gives an empty list, as a failed parse does, so a caller's loop simply has
    // nothing to visit.
    return found ? trelmo::record_values::asList<TestHeader>(*found) : std::vector<TestViewController::HeaderPtr>{};
}

}  // namespace

// Collects the nodes below `header`, without `header` itself, in one pass over the rows after it.
// This relies on the list being in tree order, with descendants directly after their ancestor.
// Take group A at row 1, its step at 2, its group B at 3, B's step at 4 and a child of the root at
// 5: the result for A is rows 2 to 4. A header that isn't listed gives an empty result.
std::vector<TestViewController::HeaderPtr> TestViewController::subtreeOf(
    const HeaderPtr& header, const std::function<bool(const HeaderPtr&)>& stopBefore) const {
    std::vector<HeaderPtr> out;
    if (!header || !frc_) return out;
    auto position = frc_->indexPathForObject(header);
    if (!position) return out;
    auto list = listedHeaders();
    std::set<std::string> parents;
    if (auto id = header->identifier()) parents.insert(*id);
    for (std::size_t i = position->row + 1; i < list.size(); ++i) {
        auto& node = list[i];
        // The first node whose parent hasn't been gathered ends the subtree. An absent parent is
        // looked up as the empty string.
        if (!node || !parents.count(node->parentid().value_or(""))) break;
        // The callback ends the walk before the node is added, so the node it stops at is not part
        // of the result.
        if (stopBefore && stopBefore(node)) break;
        out.push_back(node);
        // Only groups become possible parents, and they must be added before the next row is
        // tested, or their members would end the walk.
        if (isGroupNode(node))
            if (auto id = node->identifier()) parents.insert(*id);
    }
    return out;
}

// `lastIndex()` serves as the row count, so the highest valid row is one below it.
std::int64_t TestViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return lastIndex(); }

std::shared_ptr<TableViewCell> TestViewController::tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) {
    return nullptr;
}

// Collapsed nodes stay in the table and are hidden by a height of 0, so row numbers keep matching
// list positions. In default mode, a collapsed group of status 2 directly under the root gets 125
// and, once expanded, 315; its step gets 150 while expanded and 0 while collapsed.
std::optional<double> TestViewController::tableViewHeightForRowAtIndexPath(TableView& table,
                                                                           const IndexPath& indexPath) {
    auto own = this->table();
    if (indexPath.row == 0 && frc_) return headerIsExpanded(getRootTestHeader()) ? 315 : 107;
    if (indexPath.row < 1 || !own || own.get() != &table) return 45;
    auto n = headerAtRow(indexPath.row);
    if (!n) return 45;
    const auto parent = n->parentid();
    const bool expanded = headerIsExpanded(n);
    const bool parentExpanded =
        parent && std::find(expandedTestHeaderIdentifiers_.begin(), expandedTestHeaderIdentifiers_.end(), *parent) !=
                      expandedTestHeaderIdentifiers_.end();
    // This precedes the mode checks, so a collapsed step stays hidden in the delete and report
    // modes too.
    if (isStepNode(n) && !expanded) return 0;
    // While deleting, a nested group is hidden as long as its parent is collapsed. Groups directly
    // under the root have no collapsible parent row and stay visible.
    if (testEditingMode_ == kModeDeleteAndGroup && isGroupNode(n) && parent != rootIdentifier_ && !parentExpanded)
        return 0;
    // These two modes use one flat height for the rows still visible, expanded or not.
    if (testEditingMode_ == kModeDeleteAndGroup || testEditingMode_ == kModeReportSelection) return 45;
    if (isGroupNode(n) && !expanded) {
        // Same rule as in delete mode: a collapsed group shows only if its parent is expanded or
        // is the root.
        if (!parentExpanded && parent != rootIdentifier_) return 0;
        const auto status = statusOf(n);
        return status == 0 || status == 1 ? 120 : 125;
    }
    return isGroupNode(n) && expanded ? 315 : 150;
}

bool TestViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) {
    return testEditingMode_ != kModeDefault;
}

bool TestViewController::tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) {
    return rootIsFinishedOrNotScheduled();
}

std::optional<TableViewCellEditingStyle> TestViewController::tableViewEditingStyleForRowAtIndexPath(
    TableView&, const IndexPath& indexPath) {
    // The root's row never offers deletion, and neither does any row in move mode, where rows are
    // dragged instead.
    if (indexPath.row == 0 || testEditingMode_ == kModeMove) return TableViewCellEditingStyle::None;
    return rootIsEditable() ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None;
}

// Only a test that may be edited is reordered: a finished drag is written to the tree, and a run's
// result copy or a running test keeps the order it ran in.
bool TestViewController::tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return testEditingMode_ == kModeMove && indexPath.row > 0 && rootIsEditable();
}

// Returning `from` refuses the drop. That happens for row 0, which belongs to the root, for rows
// past the end, and for a group dropped into its own subtree, which would make it its own
// descendant. With a group at row 3 and members at 4 to 6, a proposed row 5 gives 3, while a
// proposed row 8 is accepted.
IndexPath TestViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& from,
                                                                                const IndexPath& proposed) {
    if (proposed.row <= 0 || proposed.row >= lastIndex()) return from;
    auto moved = headerAtRow(from.row);
    auto target = headerAtRow(proposed.row);
    if (!moved || !target) return from;
    bool inside = false;
    if (isGroupNode(moved)) {
        (void)subtreeOf(moved, [&](const HeaderPtr& node) {
            inside = node->identifier() == target->identifier();
            return inside;
        });
        saveListContext();
    }
    if (inside || (target->parentid() && target->parentid() == moved->identifier())) return from;
    return proposed;
}

// Collapses an expanded group as its drag starts, so that it moves as a single row without its
// members showing.
void TestViewController::tableViewWillBeginReorderingRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    auto g = headerAtRow(indexPath.row);
    if (!isGroupNode(g) || !headerIsExpanded(g)) return;
    closeHeaderWithIdentifier(g->identifier().value_or(""), static_cast<std::uint64_t>(g->index().value_or(0)));
    // The next row is a probe for members that are still expanded. If it belongs to another
    // parent, `subtreeOf` returns nothing and no other branch is closed.
    auto next = headerAtRow(indexPath.row + 1);
    if (next && headerIsExpanded(next)) {
        for (auto& v : subtreeOf(g))
            closeHeaderWithIdentifier(v->identifier().value_or(""), static_cast<std::uint64_t>(v->index().value_or(0)));
        saveListContext();
    }
}

// The mode decides what a tap means. In default mode a step opens its editor and a group toggles;
// in report mode the node is marked; in delete mode the button's count is refreshed and an
// expanded group is collapsed. Move mode toggles groups but doesn't open steps. Taps on the root's
// row are ignored.
void TestViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.row < 1) return;
    auto n = headerAtRow(indexPath.row);
    if (!n) return;
    if (testEditingMode_ == kModeDefault && isStepNode(n)) {
        openStepEditor(n, indexPath);
    } else if (testEditingMode_ == kModeDeleteAndGroup) {
        if (auto b = deleteButton.lock())
            b->setTitle("Delete(" + std::to_string(table.indexPathsForSelectedRows().size()) + ")");
        updateUserInterface();
    } else if (testEditingMode_ == kModeReportSelection) {
        markInReport(n);
    }
    if (testEditingMode_ != kModeDeleteAndGroup && testEditingMode_ != kModeReportSelection && isGroupNode(n))
        toggleWalk(n);
    else if (testEditingMode_ == kModeDeleteAndGroup && isGroupNode(n) && headerIsExpanded(n))
        collapseWalk(n);
}

void TestViewController::tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (testEditingMode_ == kModeDeleteAndGroup) {
        updateUserInterface();
        return;
    }
    if (testEditingMode_ != kModeReportSelection) return;
    if (auto n = headerAtRow(indexPath.row)) unmarkInReport(n);
}

void TestViewController::openStepEditor(const HeaderPtr& step, const IndexPath& indexPath) {
    StepEditorRequest request;
    request.nibName = StepEditorFactory::kDescriptionName;
    request.testHeaderIdentifier = step->identifier().value_or("");
    request.testEnums = testEnums_;
    request.isTestCompleteOrNotScheduled = rootIsFinishedOrNotScheduled();
    request.isTestReadOnly = !rootIsEditable();
    auto editor = StepEditorFactory::make(request);
    if (!editor) return;
    auto navigation = std::make_shared<NavigationController>(editor);
    // The table is held weakly by the callback, which clears the row's highlight once the editor
    // has been presented.
    std::weak_ptr<TableView> weakTable = testTableView;
    presentViewController(navigation, true, [weakTable, indexPath] {
        if (auto t = weakTable.lock()) t->deselectRowAtIndexPath(indexPath, true);
    });
}

// Marks the node, the direct children of a group, and the immediate parent unless that is the
// root. Deeper descendants and higher ancestors aren't touched.
void TestViewController::markInReport(const HeaderPtr& n) {
    setInReport(n, true);
    if (isGroupNode(n)) {
        auto list = listedHeaders();
        auto position = frc_ ? frc_->indexPathForObject(n) : std::nullopt;
        // An unlisted node starts the loop at the end, so it does nothing. The scan runs through
        // the rest of the list instead of stopping at the first other parent, because a nested
        // group's members can lie between two direct children.
        for (std::size_t i = position ? position->row + 1 : list.size(); i < list.size(); ++i)
            if (list[i] && list[i]->parentid() && list[i]->parentid() == n->identifier()) setInReport(list[i], true);
        saveListContext();
    }
    if (auto parent = n->parentid(); parent && parent != rootIdentifier_)
        if (auto p = lastHeaderWhere("identifier == %@", *parent)) setInReport(p, true);
    saveListContext();
    reloadTable();
}

// For a group, clears its direct children as well. For a step, works out the parent's mark again
// from the steps that remain. The node's own mark must be cleared first, since the node is among
// the children looked at below.
void TestViewController::unmarkInReport(const HeaderPtr& n) {
    setInReport(n, false);
    saveListContext();
    if (isGroupNode(n)) {
        auto list = listedHeaders();
        auto position = frc_ ? frc_->indexPathForObject(n) : std::nullopt;
        for (std::size_t i = position ? position->row + 1 : list.size(); i < list.size(); ++i)
            if (list[i] && list[i]->parentid() && list[i]->parentid() == n->identifier()) setInReport(list[i], false);
        saveListContext();
    } else if (auto parent = n->parentid(); isStepNode(n) && parent && parent != rootIdentifier_) {
        if (auto p = lastHeaderWhere("identifier == %@", *parent)) {
            // The parent starts cleared and is set again at the first child still in the report.
            // With two marked steps, unmarking one leaves the parent marked; unmarking the second
            // leaves it cleared.
            setInReport(p, false);
            for (auto& sibling : headersWhere("parentid == %@", *parent)) {
                auto test = sibling ? sibling->test() : nullptr;
                if (test && test->inReport().value_or(false)) {
                    setInReport(p, true);
                    break;
                }
            }
        }
    }
    saveListContext();
    reloadTable();
}

void TestViewController::toggleWalk(const HeaderPtr& g) {
    // Read before the change, because the same question asked afterwards would give the opposite
    // answer and the loop below would treat the members wrongly.
    const bool closing = headerIsExpanded(g);
    const auto id = g->identifier().value_or("");
    const auto index = static_cast<std::uint64_t>(g->index().value_or(0));
    if (closing)
        closeHeaderWithIdentifier(id, index);
    else
        expandHeaderWithIdentifier(id, index);
    for (auto& v : subtreeOf(g)) {
        const auto vid = v->identifier().value_or("");
        const auto vindex = static_cast<std::uint64_t>(v->index().value_or(0));
        // Opening goes one level deep: the group's own steps expand, while nested groups and
        // whatever lies in them are closed. For group A with step s and group B, opening A shows s
        // in full and B as a collapsed row. When closing, the whole subtree is closed.
        if (!closing && isStepNode(v) && v->parentid() == g->identifier())
            expandHeaderWithIdentifier(vid, vindex);
        else
            closeHeaderWithIdentifier(vid, vindex);
    }
    saveListContext();
}

// Closes a group and its whole subtree without ever opening anything, unlike `toggleWalk`; a tap
// in delete mode on an expanded group comes here.
void TestViewController::collapseWalk(const HeaderPtr& g) {
    for (auto& v : subtreeOf(g))
        closeHeaderWithIdentifier(v->identifier().value_or(""), static_cast<std::uint64_t>(v->index().value_or(0)));
    closeHeaderWithIdentifier(g->identifier().value_or(""), static_cast<std::uint64_t>(g->index().value_or(0)));
    saveListContext();
}

void TestViewController::tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle style,
                                                     const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete) return;
    auto root = getRootTestHeader();
    // An internal install may delete even from a read-only test. Elsewhere the root's read-only
    // flag forbids it; a missing root or an absent flag counts as not read-only.
    const bool permitted =
        trelmo::GlobalSettings::sharedSettings().isInternalInstall() || !(root && root->readOnly().value_or(false));
    if (!permitted) return;
    swipeDelete(headerAtRow(indexPath.row), indexPath);
}

// A step goes through the path-based deletion. A group is deleted here together with its
// descendants, and the rows after it are renumbered; a node that is neither is left alone.
void TestViewController::swipeDelete(const HeaderPtr& node, const IndexPath& indexPath) {
    if (isStepNode(node)) {
        deleteSelectedTestsForIndexPath(indexPath);
        return;
    }
    if (!isGroupNode(node) || !frc_) return;
    auto& store = DataManager::sharedInstance();
    // Collected before the deletion, while the list still holds the group and its members.
    auto descendants = TestUtilities::getDescendantTestHeadersForTestHeader(node, frc_);
    auto context = frc_->managedObjectContext();
    // The call waits for the block to finish, so capturing locals by reference is valid.
    context->performAndWait([&] {
        context->deleteObject(node);
        for (auto& d : descendants) context->deleteObject(d);
    });
    store.save();
    auto list = listedHeaders();
    // Rows above the deleted one keep their index, so numbering starts at its position. Deleting a
    // group at row 3 with members at 4 and 5 moves old rows 6 to 9 to 3 to 6, and they get those
    // indexes. The second save stores them.
    for (std::size_t i = indexPath.row; i < list.size(); ++i)
        if (list[i]) list[i]->setIndex(static_cast<std::int64_t>(i));
    store.save();
}

// Deletes the row at the given path, or the table's selected rows when no path is given. With
// neither a path nor a selection it does nothing.
void TestViewController::deleteSelectedTestsForIndexPath(const std::optional<IndexPath>& indexPath) {
    auto t = table();
    std::vector<persistence::IndexPath> paths;
    if (indexPath) {
        paths.push_back({static_cast<std::size_t>(indexPath->section), static_cast<std::size_t>(indexPath->row)});
    } else if (t) {
        for (auto& p : t->indexPathsForSelectedRows())
            paths.push_back({static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)});
    }
    if (paths.empty() || !frc_) return;
    // A group goes with its subtree, as a swiped one does: its members would otherwise stay in the
    // test under a parent that names no node, as rows no height shows.
    std::set<std::size_t> rows;
    // Collecting rows in a set removes duplicates and sorts them: with a group at row 2 and
    // members at 3 and 4, selecting 2 and 4 gives 2, 3, 4, each once. The subtrees must be read
    // before the deletion, while positions still match the list.
    for (const auto& p : paths) {
        rows.insert(p.row);
        auto node = p.row > 0 ? headerAtRow(static_cast<std::int64_t>(p.row)) : nullptr;
        if (!isGroupNode(node)) continue;
        for (const auto& d : subtreeOf(node))
            if (auto at = frc_->indexPathForObject(d)) rows.insert(at->row);
    }
    paths.clear();
    for (auto r : rows) paths.push_back({0, r});
    TestUtilities::deleteItemsAtIndexPaths(paths, frc_);
}

}  // namespace vetrix
