// The test tree screen: grouping, duplicating and deleting the selected nodes, the subtree walks
// grouping rests on, and writing a finished drag back to the tree.

#include <algorithm>
#include <map>
#include <set>

#include "app/screens/editor/TestViewController.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"

namespace vetrix {

using namespace platform::ui;
namespace persistence = platform::persistence;
using trelmo::DataManager;
using trelmo::TestUtilities;

namespace {

// The subtree of `node` as grouping sees it: the list scanned from the position the node's index
// names plus one, the node itself skipped, up to the first row whose parent lies outside the
// subtree.  `visit` gets each member and its place in the subtree (0, 1, ...).
template <typename Visit>
std::int64_t scanSubtreeByIndex(const std::vector<TestViewController::HeaderPtr>& list,
                                const TestViewController::HeaderPtr& node, Visit&& visit) {
    if (!node) return 0;
    std::set<std::string> parents;
    if (auto id = node->identifier()) parents.insert(*id);
    std::int64_t count = 0;
    const auto start = std::max<std::int64_t>(0, node->index().value_or(0) + 1);
    for (auto p = static_cast<std::size_t>(start); p < list.size(); ++p) {
        const auto& row = list[p];
        if (!row) break;
        if (row->objectID() == node->objectID()) continue;
        const auto parent = row->parentid();
        if (!parent || !parents.count(*parent)) break;
        if (row->isGroup())
            if (auto id = row->identifier()) parents.insert(*id);
        visit(row, count);
        ++count;
    }
    return count;
}

}  // namespace

std::int64_t TestViewController::numberOfChildrenForNode(const HeaderPtr& node) const {
    return scanSubtreeByIndex(listedHeaders(), node, [](const HeaderPtr&, std::int64_t) {});
}

void TestViewController::moveChildrenOfHeader(const HeaderPtr& node, std::int64_t firstIndex) const {
    (void)scanSubtreeByIndex(listedHeaders(), node,
                             [firstIndex](const HeaderPtr& row, std::int64_t k) { row->setIndex(firstIndex + k); });
}

std::vector<TestViewController::HeaderPtr> TestViewController::selectedTopmostNodes() const {
    auto t = table();
    if (!t || !frc_) return {};
    const auto list = listedHeaders();
    std::vector<std::int64_t> rows;
    for (const auto& p : t->indexPathsForSelectedRows())
        if (p.section == 0 && p.row > 0 && p.row < static_cast<std::int64_t>(list.size())) rows.push_back(p.row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::set<std::string> selected;
    for (auto r : rows)
        if (auto id = list[static_cast<std::size_t>(r)]->identifier()) selected.insert(*id);
    std::map<std::string, std::string> parentOf;
    for (const auto& h : list)
        if (auto id = h->identifier(); id && h->parentid()) parentOf[*id] = *h->parentid();
    std::vector<HeaderPtr> out;
    for (auto r : rows) {
        const auto& node = list[static_cast<std::size_t>(r)];
        // A node moves with a selected ancestor; the walk up ends at the root or after as many
        // steps as there are nodes (a parent chain that loops).
        bool ancestorSelected = false;
        auto parent = node->parentid();
        for (std::size_t steps = 0; parent && parent != rootIdentifier_ && steps < list.size(); ++steps) {
            if (selected.count(*parent)) {
                ancestorSelected = true;
                break;
            }
            auto up = parentOf.find(*parent);
            parent = up == parentOf.end() ? std::nullopt : std::optional<std::string>(up->second);
        }
        if (!ancestorSelected) out.push_back(node);
    }
    return out;
}

void TestViewController::groupSelectedTests(const std::shared_ptr<void>&) {
    if (!rootIdentifier_ || !frc_) {
        log("No test is open: no group is made");
        return;
    }
    // The selection is read before the group arrives: the nodes, not their rows, are what moves.
    const auto members = selectedTopmostNodes();
    auto group = TestUtilities::createGroupHeaderNode();
    if (!group) return;
    group->setRootIdentifier(rootIdentifier_);
    group->setParentid(rootIdentifier_);
    auto& store = DataManager::sharedInstance();
    store.save();
    auto list = listedHeaders();
    if (list.size() < 2 || list[1]->objectID() != group->objectID()) {
        log("The new group is not listed right after the root: the selection is not moved into it");
        reloadTable();
        return;
    }
    if (members.empty()) {
        // An empty group.  The nodes behind it take the indexes after it, so that each node's
        // index is its row again (copies and walks read rows by index).
        for (std::size_t p = 2; p < list.size(); ++p) list[p]->setIndex(static_cast<std::int64_t>(p));
        saveListContext();
        return;
    }

    // The index the first node outside the new group takes.
    std::int64_t next = static_cast<std::int64_t>(members.size()) + 2;
    std::set<std::string> inGroup;
    std::set<persistence::ObjectID> chosen;
    for (const auto& node : members) {
        if (auto id = node->identifier()) inGroup.insert(*id);
        chosen.insert(node->objectID());
        next += numberOfChildrenForNode(node);
    }
    // Everything else keeps its order behind the group.
    for (std::size_t p = 2; p < list.size(); ++p) {
        const auto& node = list[p];
        const auto parent = node->parentid();
        if (chosen.count(node->objectID()) || (parent && inGroup.count(*parent))) {
            if (auto id = node->identifier()) inGroup.insert(*id);
            continue;
        }
        node->setIndex(next++);
    }
    // The chosen nodes move under the group in their order, each followed by its subtree; a
    // subtree is counted and moved while its node's index still names its old place.
    std::int64_t pos = group->index().value_or(1) + 1;
    for (const auto& node : members) {
        node->setParentid(group->identifier());
        const auto k = numberOfChildrenForNode(node);
        if (k > 0) moveChildrenOfHeader(node, pos + 1);
        node->setIndex(pos);
        closeHeaderWithIdentifier(node->identifier().value_or(""), static_cast<std::uint64_t>(pos));
        pos += 1 + k;
    }
    saveListContext();
    reloadTable();
}

void TestViewController::duplicateSelectedTests(const std::shared_ptr<void>&) {
    auto t = table();
    std::vector<persistence::IndexPath> paths;
    if (t && frc_)
        for (const auto& p : t->indexPathsForSelectedRows())
            paths.push_back({static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)});
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    if (!paths.empty()) TestUtilities::cloneAndAddHeadersAtIndexPaths(paths, frc_);
    reloadTable();
}

void TestViewController::deleteSelectedTests(const std::shared_ptr<void>&) { deleteSelectedTestsForIndexPath({}); }

// A finished drag.  The table has already moved its row from `from` to `to`; the tree follows:
// the node and its subtree take the place below the row now shown above it ("above").  The node's
// parent becomes above's parent, or above itself when above is the root or a group that counts
// as expanded (the node then leads above's children).  Below a node of the same level the block
// goes after that node's whole subtree, so every subtree still follows its parent.  The nodes
// after the root are numbered 1, 2, 3 ... in the new order and the list's context is saved; the
// table then shows the stored tree.
void TestViewController::tableViewMoveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {
    const auto list = listedHeaders();
    const auto count = static_cast<std::int64_t>(list.size());
    if (from.row < 1 || to.row < 1 || from.row >= count || to.row >= count || from == to || !rootIsEditable()) {
        reloadTable();
        return;
    }
    const auto moved = list[static_cast<std::size_t>(from.row)];
    std::vector<HeaderPtr> block{moved};
    for (auto& d : subtreeOf(moved)) block.push_back(d);
    std::set<persistence::ObjectID> inBlock;
    for (const auto& h : block) inBlock.insert(h->objectID());

    auto without = list;
    without.erase(without.begin() + from.row);
    const auto above = without[static_cast<std::size_t>(to.row - 1)];
    if (inBlock.count(above->objectID())) {
        // A drop inside the node's own subtree (the drag rule refuses it before it gets here).
        reloadTable();
        return;
    }
    const bool aboveIsRoot = above->objectID() == list.front()->objectID();
    const bool leadsAbove = aboveIsRoot || (above->isGroup() && headerIsExpanded(above));
    const auto parent = leadsAbove ? above->identifier() : above->parentid();

    std::vector<HeaderPtr> rest;
    for (const auto& h : list)
        if (!inBlock.count(h->objectID())) rest.push_back(h);
    std::size_t at = 0;
    while (at < rest.size() && rest[at]->objectID() != above->objectID()) ++at;
    std::size_t insertion = at + 1;
    if (!leadsAbove) {
        std::set<std::string> parents;
        if (auto id = above->identifier()) parents.insert(*id);
        while (insertion < rest.size()) {
            const auto p = rest[insertion]->parentid();
            if (!p || !parents.count(*p)) break;
            if (rest[insertion]->isGroup())
                if (auto id = rest[insertion]->identifier()) parents.insert(*id);
            ++insertion;
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(std::min(insertion, rest.size())), block.begin(),
                block.end());
    moved->setParentid(parent);
    for (std::size_t i = 1; i < rest.size(); ++i) rest[i]->setIndex(static_cast<std::int64_t>(i));
    saveListContext();
    reloadTable();
}

}  // namespace vetrix
