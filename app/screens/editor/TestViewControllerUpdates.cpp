// Live updates: the tree list's change reports turned into updates of the tree table.

#include "app/screens/editor/TestViewController.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"

namespace vetrix {

using namespace platform::ui;
namespace persistence = platform::persistence;
using trelmo::TestHeader;

namespace {

constexpr std::int64_t kStatusRunning = 4;

IndexPath toTable(const persistence::IndexPath& p) {
    return IndexPath{static_cast<std::int64_t>(p.section), static_cast<std::int64_t>(p.row)};
}

}  // namespace

void TestViewController::updateTableRows(TableView& table, RowUpdate kind, const std::vector<IndexPath>& rows,
                                         TableViewRowAnimation animation) {
    switch (kind) {
    case RowUpdate::Insert: table.insertRowsAtIndexPaths(rows, animation); break;
    case RowUpdate::Delete: table.deleteRowsAtIndexPaths(rows, animation); break;
    case RowUpdate::Reload: table.reloadRowsAtIndexPaths(rows, animation); break;
    }
}

// Relies on rowsBeforeBatch_ being current: controllerWillChangeContent sets it for a batch, and
// reloadRowsForNSManagedObject sets it for a single reload. With 5 rows counted, rows 0 to 4 are
// reloaded, while 5 or -1 is dropped and sets reloadAfterBatch_ for the caller to act on.
void TestViewController::reloadRowsThatExist(TableView& table, const std::vector<IndexPath>& rows) {
    // A reload may only name a row the table has before the batch.  One that names none (a stored
    // index mid-way through a rearrangement) is left out, and the whole table reloads once the
    // batch has ended.
    std::vector<IndexPath> valid;
    for (auto& r : rows)
        if (r.section == 0 && r.row >= 0 && r.row < rowsBeforeBatch_)
            valid.push_back(r);
        else
            reloadAfterBatch_ = true;
    if (!valid.empty()) updateTableRows(table, RowUpdate::Reload, valid, TableViewRowAnimation::None);
}

void TestViewController::controllerWillChangeContent(persistence::FetchedResultsController&) {
    auto t = table();
    if (!t) return;
    reloadAfterBatch_ = false;
    // The count is read before beginUpdates, since reloads inside the batch are checked against
    // the rows as they stood before its inserts and deletes.
    rowsBeforeBatch_ = t->numberOfRowsInSection(0);
    // Marks that beginUpdates goes with this batch, so controllerDidChangeContent calls endUpdates
    // only for a batch that was opened; with no table here, neither call is made.
    inBatch_ = true;
    t->beginUpdates();
}

void TestViewController::controllerDidChangeObject(persistence::FetchedResultsController&,
                                                   const std::shared_ptr<persistence::ManagedObject>& object,
                                                   std::optional<persistence::IndexPath> indexPath,
                                                   persistence::FetchedResultsChangeType type,
                                                   std::optional<persistence::IndexPath> newIndexPath) {
    auto t = table();
    if (!t) return;
    using Change = persistence::FetchedResultsChangeType;
    switch (type) {
    case Change::Insert:
        if (newIndexPath) updateTableRows(*t, RowUpdate::Insert, {toTable(*newIndexPath)}, TableViewRowAnimation::Fade);
        break;
    case Change::Delete:
        if (indexPath) updateTableRows(*t, RowUpdate::Delete, {toTable(*indexPath)}, TableViewRowAnimation::Fade);
        break;
    // A move is shown by reloading the rows at both ends, not by moving one: from 2 to 5 reloads
    // rows 2 and 5. In kModeEditTools only the old place is reloaded.
    case Change::Move: {
        std::vector<IndexPath> rows;
        if (indexPath) rows.push_back(toTable(*indexPath));
        if (newIndexPath && testEditingMode_ != kModeEditTools) rows.push_back(toTable(*newIndexPath));
        reloadRowsThatExist(*t, rows);
        break;
    }
    case Change::Update: reloadRowsForNSManagedObject(object, *t); break;
    }
}

void TestViewController::controllerDidChangeContent(persistence::FetchedResultsController&) {
    if (auto t = table(); t && inBatch_) {
        inBatch_ = false;
        t->endUpdates();
        // The full reload waits for endUpdates so that it does not fall inside the open batch; it
        // picks up the rows that reloadRowsThatExist had to leave out.
        if (testEditingMode_ == kModeMove || reloadAfterBatch_) reloadTable();
    }
    reloadAfterBatch_ = false;
    updateUserInterface();
}

// Finds the header behind the changed object, be it a header, a test or a test's parameter, and
// reloads the row its stored index names. Any other object, or one that leads to no header,
// changes nothing.
void TestViewController::reloadRowsForNSManagedObject(const std::shared_ptr<persistence::ManagedObject>& object,
                                                      TableView& table) {
    HeaderPtr h = trelmo::record_values::as<TestHeader>(object);
    if (!h)
        if (auto test = trelmo::record_values::as<trelmo::Test>(object)) h = test->header();
    if (!h)
        if (auto parameter = trelmo::record_values::as<trelmo::TestAPIParameter>(object))
            if (auto test = parameter->test()) h = test->header();
    if (!h) return;
    const std::int64_t type = h->type().value_or(0);
    // A header without an index gets row -1, which no table has, so it ends in a full reload
    // instead of touching a wrong row.
    const IndexPath row{0, h->index().value_or(-1)};
    // Outside a batch the table's present rows are the ones a reload may name, and a reload that
    // names none becomes a full reload at once.
    auto reload = [&] {
        if (inBatch_) {
            reloadRowsThatExist(table, {row});
            return;
        }
        rowsBeforeBatch_ = table.numberOfRowsInSection(0);
        reloadAfterBatch_ = false;
        reloadRowsThatExist(table, {row});
        if (reloadAfterBatch_) {
            if (this->table().get() == &table)
                reloadTable();
            else
                table.reloadData();
        }
        reloadAfterBatch_ = false;
    };
    // A type with the 1 bit reloads at once, even if the 2 bit is set too. The 2 bit alone first
    // passes the check on the parent group, and with neither bit nothing is reloaded.
    if (type & 1) {
        reload();
        return;
    }
    if (!(type & 2)) return;
    if (auto parentId = h->parentid()) {
        const auto list = listedHeaders();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i] || list[i]->identifier() != parentId) continue;
            auto g = list[i];
            if (i > 0 && !headerIsExpanded(g)) {
                auto test = g->test();
                // With 10 iterations, 10 or 0 remaining lets the row reload, and 1 to 9 returns
                // without a reload. A missing count reads as 0 and so reloads.
                const auto remaining = g->remainingIterations().value_or(0);
                // A collapsed running group shows its steps only at the start and end of a run.
                if (test && test->result().value_or(0) == kStatusRunning && remaining != 0 &&
                    remaining != g->iterations().value_or(0))
                    return;
            }
            break;
        }
    }
    reload();
}

}  // namespace vetrix
