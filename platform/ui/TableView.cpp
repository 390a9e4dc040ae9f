/*
 * Fills a table from its data source, requesting a cell for each row at load time rather than when
 * it scrolls into view. A full load is put off through needsReload_ until a layout pass or a query
 * needs the rows. Row and section changes gather in pending_ until the outermost endUpdates, where
 * applyPending checks them against the data source's new counts and carries the surviving cells
 * over. Both ways end in layoutRows, which stacks everything from the top down. The user methods
 * stand for touches: they test the flags and the row, consult the delegate or data source, and
 * return whether the action was taken.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RefreshControl.h"

namespace platform::ui {

namespace {
std::string str(int64_t v) { return std::to_string(v); }
}  // namespace

// These heights serve sections for which the delegate gives none; readSectionDecorations decides
// when they apply.
TableView::TableView(TableViewStyle style)
    : style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? 28 : 35),
      sectionFooterHeight_(style == TableViewStyle::Plain ? 28 : 35) {}

TableView::TableView(Rect frame, TableViewStyle style) : TableView(style) { initialFrame(frame); }

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    PLATFORM_UI_MAIN_ONLY("TableView::setDataSource");
    dataSource_ = dataSource;
    // Only the flag is set, so the rows of the former source stay until the next layout pass or
    // query loads the new ones.
    needsReload_ = true;
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("TableView::setDelegate");
    delegate_ = delegate;
    // Heights and section views come from the delegate, so they are asked for again. With a reload
    // due this is skipped, since the load ends with a layout.
    if (!needsReload_) layoutRows();
}

void TableView::setRowHeight(double height) {
    PLATFORM_UI_MAIN_ONLY("TableView::setRowHeight");
    rowHeight_ = height;
    if (!needsReload_) layoutRows();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("TableView::setTableHeaderView");
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    // The layout sets the header's width but keeps the height of its frame, so give the view its
    // height before handing it over. The footer view is treated the same way.
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (!needsReload_) layoutRows();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("TableView::setTableFooterView");
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (!needsReload_) layoutRows();
}

void TableView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    PLATFORM_UI_MAIN_ONLY("TableView::setRefreshControl");
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    // Behind the rows.
    if (refreshControl_) insertSubview(refreshControl_, 0);
}

void TableView::setEditing(bool editing, bool animated) {
    PLATFORM_UI_MAIN_ONLY("TableView::setEditing");
    if (editing == editing_) return;
    editing_ = editing;
    // The selection doesn't survive a change of mode. The cells are unmarked while their paths are
    // still known, and only then is the set cleared; the delegate isn't told.
    for (const auto& ip : std::vector<IndexPath>(selected_.begin(), selected_.end())) setCellSelected(ip, false);
    selected_.clear();
    for (auto& s : sections_)
        for (auto& r : s.rows) r.cell->setEditing(editing, animated);
}

// ---- cells ----

void TableView::registerClass(const std::string& reuseIdentifier, CellFactory factory) {
    PLATFORM_UI_MAIN_ONLY("TableView::registerClass");
    cells_.registerFactory(reuseIdentifier, std::move(factory));
}

void TableView::registerNib(const std::shared_ptr<InterfaceDescription>& description,
                            const std::string& reuseIdentifier) {
    PLATFORM_UI_MAIN_ONLY("TableView::registerNib");
    cells_.registerDescription(description, reuseIdentifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
    PLATFORM_UI_MAIN_ONLY("TableView::dequeueReusableCellWithIdentifier");
    return cells_.dequeue(reuseIdentifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifierForIndexPath(
    const std::string& reuseIdentifier, const IndexPath& indexPath) {
    auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier);
    if (!cell) {
        const std::string message = "unable to dequeue a cell with identifier \"" + reuseIdentifier + "\" for row " +
                                    indexPath.description() +
                                    ": no class or interface description is registered for it";
        // Where the assertion lets the program go on, a plain cell takes the place of the one
        // asked for, so this method never returns nullptr, unlike the dequeue without an index
        // path.
        logError(message);
        PLATFORM_DEBUG_ASSERT(false, message);
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
    }
    return cell;
}

// Detaches a cell before it goes to the reuse pool: text editing inside it ends while it is still
// in the view tree, then it leaves the table's views and loses its link to the table. A row
// without a cell passes nullptr and is skipped.
void TableView::enqueueForReuse(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) return;
    cell->endEditing(true);
    cell->removeFromSuperview();
    cell->tableView_.reset();
    cells_.enqueue(cell);
}

// Gets one row's cell from the data source and ties it to this table. No data source, or a null
// answer, is logged and asserted, then covered by an empty cell, so callers can use the result
// unchecked.
std::shared_ptr<TableViewCell> TableView::requestCell(const IndexPath& indexPath) {
    auto ds = dataSource();
    std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, indexPath) : nullptr;
    if (!cell) {
        const std::string message = "the data source gave no cell for row " + indexPath.description();
        logError(message);
        PLATFORM_DEBUG_ASSERT(false, message);
        cell = std::make_shared<TableViewCell>();
    }
    cell->tableView_ = sharedTable();
    // A cell from the pool may still carry the editing state it had when it was put there, so the
    // table's state is set each time.
    cell->setEditing(editing_, false);
    if (cell->superviewPointer() != this) addSubview(cell);
    return cell;
}

// ---- loading ----

bool TableView::validPath(const IndexPath& ip) const {
    // The section is tested first, because the row test indexes sections_ with it. Negative values
    // are turned away before the casts, which would make them huge.
    return ip.section >= 0 && ip.section < static_cast<int64_t>(sections_.size()) && ip.row >= 0 &&
           ip.row < static_cast<int64_t>(sections_[static_cast<std::size_t>(ip.section)].rows.size());
}

void TableView::ensureLoaded() {
    // During a load, queries made by the data source see the rows built so far instead of starting
    // a second load.
    if (needsReload_ && !loading_) loadAll();
}

void TableView::readSectionDecorations(Section& s, int64_t section) {
    auto ds = dataSource();
    auto d = delegate();
    s.headerTitle = ds ? ds->tableViewTitleForHeaderInSection(*this, section) : std::nullopt;
    s.footerTitle = ds ? ds->tableViewTitleForFooterInSection(*this, section) : std::nullopt;
    s.headerView = d ? d->tableViewViewForHeaderInSection(*this, section) : nullptr;
    s.footerView = d ? d->tableViewViewForFooterInSection(*this, section) : nullptr;
    auto hh = d ? d->tableViewHeightForHeaderInSection(*this, section) : std::nullopt;
    auto fh = d ? d->tableViewHeightForFooterInSection(*this, section) : std::nullopt;
    const bool plain = style_ == TableViewStyle::Plain;
    // The delegate's height comes first. Without one, a plain section needs a title or a view to
    // get the default height, while the other styles get it in any case. With the constructor's
    // values, a bare plain section takes 0, a titled one 28, and a bare section of another style
    // 35. The footer follows the same rule.
    s.headerHeight = hh ? *hh : ((s.headerTitle || s.headerView || !plain) ? sectionHeaderHeight_ : 0);
    s.footerHeight = fh ? *fh : ((s.footerTitle || s.footerView || !plain) ? sectionFooterHeight_ : 0);
}

TableView::Section TableView::makeSection(int64_t section) {
    Section s;
    auto ds = dataSource();
    // A negative count is taken as zero, since the cast for resize would turn it into a huge
    // number.
    const int64_t rows = ds ? std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, section)) : 0;
    s.rows.resize(static_cast<std::size_t>(rows));
    return s;
}

// Discards the rows and builds them anew in two passes: first the row counts of all sections, then
// the cells. A data source that queries the table while it makes a cell therefore sees the full
// counts. Old cells go to the reuse pool first, so this same load can take them out again.
void TableView::loadAll() {
    PLATFORM_UI_MAIN_ONLY("TableView reload");
    loading_ = true;
    // Keeps the table alive through the data source's calls, one of which may release the last
    // other reference. The table must be owned by a shared_ptr for this.
    auto keep = shared_from_this();
    for (auto& s : sections_) {
        for (auto& r : s.rows) enqueueForReuse(r.cell);
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    // Selected paths and recorded changes refer to the old rows, so neither outlives a full load.
    selected_.clear();
    pending_ = Pending{};
    // Cleared before the data source is asked, so that a reloadData made during the load is
    // noticed below.
    needsReload_ = false;
    auto ds = dataSource();
    const int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int64_t i = 0; i < count; ++i) sections_.push_back(makeSection(i));
    for (std::size_t i = 0; i < sections_.size(); ++i)
        for (std::size_t r = 0; r < sections_[i].rows.size(); ++r)
            sections_[i].rows[r].cell = requestCell(IndexPath{static_cast<int64_t>(i), static_cast<int64_t>(r)});
    loading_ = false;
    // One restart is allowed. The first load raises the counter to 1 and loads again; if that
    // second load is interrupted too, the counter reaches 2, the request is dropped and the rows
    // just loaded are laid out. Each level takes back its own increment, so the counter returns to
    // 0.
    if (needsReload_) {
        if (++reloadsInARow_ < 2) {
            loadAll();
            --reloadsInARow_;
            return;
        }
        needsReload_ = false;
        --reloadsInARow_;
    }
    layoutRows();
}

// Tries the sources in order: the delegate's height, rowHeight_ unless negative, the delegate's
// estimate, the table's estimate, the cell's own fitting height, and last 44. A negative
// rowHeight_ thus means that no fixed height is set. A positive estimate is used as the height
// itself, so cells are measured only where there is none.
double TableView::heightForRowAtIndexPath(const IndexPath& ip) {
    if (auto d = delegate())
        if (auto h = d->tableViewHeightForRowAtIndexPath(*this, ip)) return std::max(0.0, *h);
    if (rowHeight_ >= 0) return rowHeight_;
    if (auto d = delegate())
        if (auto h = d->tableViewEstimatedHeightForRowAtIndexPath(*this, ip); h && *h > 0) return *h;
    if (estimatedRowHeight_ > 0) return estimatedRowHeight_;
    if (validPath(ip)) {
        auto& cell = sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)].cell;
        if (cell) return cell->sizeThatFits(Size{frame().width(), 0}).height;
    }
    return 44;
}

void TableView::layoutRows() {
    // Some rows may have no cell yet; loadAll does the layout itself once they are there.
    if (loading_) return;
    const double width = frame().width();
    // The running bottom edge of what has been placed. In a plain table with one titled section, a
    // header of 28 and two rows of 44 put the rows at 28 and 72 and end the content at 116.
    double y = 0;
    if (tableHeaderView_) {
        tableHeaderView_->setFrame(Rect(0, 0, width, tableHeaderView_->frame().height()));
        y += tableHeaderView_->frame().height();
    }
    for (std::size_t si = 0; si < sections_.size(); ++si) {
        auto& s = sections_[si];
        const auto section = static_cast<int64_t>(si);
        // The delegate is asked for these views at each layout and may hand over different ones,
        // so the former views are taken out before the fields are overwritten.
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
        readSectionDecorations(s, section);
        if (s.headerView) {
            s.headerView->setFrame(Rect(0, y, width, s.headerHeight));
            addSubview(s.headerView);
        }
        y += s.headerHeight;
        for (std::size_t ri = 0; ri < s.rows.size(); ++ri) {
            auto& row = s.rows[ri];
            const IndexPath ip{section, static_cast<int64_t>(ri)};
            row.height = heightForRowAtIndexPath(ip);
            row.frame = Rect(0, y, width, row.height);
            if (row.cell) {
                row.cell->setFrame(row.frame);
                if (row.cell->contentView_) row.cell->contentView_->setFrame(row.cell->bounds());
                // Sent at every layout for each row with a cell, on screen or not, so the delegate
                // has to cope with hearing of the same cell again.
                if (auto d = delegate()) d->tableViewWillDisplayCell(*this, *row.cell, ip);
            }
            y += row.height;
        }
        if (s.footerView) {
            s.footerView->setFrame(Rect(0, y, width, s.footerHeight));
            addSubview(s.footerView);
        }
        y += s.footerHeight;
    }
    if (tableFooterView_) {
        tableFooterView_->setFrame(Rect(0, y, width, tableFooterView_->frame().height()));
        y += tableFooterView_->frame().height();
    }
    setContentSize(Size{width, y});
}

void TableView::layoutSubviews() { ensureLoaded(); }

const std::vector<TableView::Section>& TableView::loadedSections() {
    ensureLoaded();
    return sections_;
}

// ---- updates ----

void TableView::reloadData() {
    PLATFORM_UI_MAIN_ONLY("TableView::reloadData");
    needsReload_ = true;
    // Asked while the table is loading (from the data source itself): the load starts over once.
    if (updateDepth_ == 0 && !loading_) loadAll();
}

void TableView::beginUpdates() {
    PLATFORM_UI_MAIN_ONLY("TableView::beginUpdates");
    // sections_ must hold the state from before the update, as the batch is measured against it.
    // If the model changes before the first load, that load already counts the change.
    ensureLoaded();
    ++updateDepth_;
}

void TableView::endUpdates() {
    PLATFORM_UI_MAIN_ONLY("TableView::endUpdates");
    if (updateDepth_ == 0) {
        logError("endUpdates without beginUpdates");
        return;
    }
    // Inner batches only lower the depth, so nested batches are checked and applied as one.
    if (--updateDepth_ > 0) return;
    // A reloadData made inside the batch overrides the recorded changes, which loadAll throws
    // away.
    if (needsReload_) {
        loadAll();
        return;
    }
    applyPending();
}

void TableView::performBatchUpdates(const std::function<void()>& updates, const std::function<void(bool)>& completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    // Runs before this method returns, and gets true even when the update was rejected and the
    // table reloaded.
    if (completion) completion(true);
}

// Lets one change work inside and outside a batch. With no batch open, it opens its own, records
// the change and closes it, so the change is checked and applied at once and the data source must
// already show the new state. Within an open batch the change is only recorded.
template <class F>
void TableView::implicitBatch(F&& record) {
    PLATFORM_UI_MAIN_ONLY("TableView update");
    const bool own = updateDepth_ == 0;
    if (own) beginUpdates();
    record();
    if (own) endUpdates();
}

// Inserted paths count in the numbering after the update, while deleted and reloaded paths count
// in the one before it. The animation argument is unused here and in the calls below.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    implicitBatch([&] { pending_.insertRows.insert(ips.begin(), ips.end()); });
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    implicitBatch([&] { pending_.deleteRows.insert(ips.begin(), ips.end()); });
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    implicitBatch([&] { pending_.reloadRows.insert(ips.begin(), ips.end()); });
}
// Mixes the two numberings: `from` is a place before the update, `to` a place after it.
void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    implicitBatch([&] { pending_.moves.emplace_back(from, to); });
}
void TableView::insertSections(const std::set<int64_t>& s, TableViewRowAnimation) {
    implicitBatch([&] { pending_.insertSections.insert(s.begin(), s.end()); });
}
void TableView::deleteSections(const std::set<int64_t>& s, TableViewRowAnimation) {
    implicitBatch([&] { pending_.deleteSections.insert(s.begin(), s.end()); });
}
void TableView::reloadSections(const std::set<int64_t>& s, TableViewRowAnimation) {
    implicitBatch([&] { pending_.reloadSections.insert(s.begin(), s.end()); });
}

// Reports a batch that doesn't fit the data source. If the program goes on after the assertion,
// the whole table is loaded again, which also drops the selection.
void TableView::failUpdate(const std::string& message) {
    const std::string text = "invalid table view update: " + message;
    logError(text);
    PLATFORM_DEBUG_ASSERT(false, text);
    // Recover with what the data source says now.
    loadAll();
}

// Turns the recorded batch into new sections in stages: check the changes against the old and new
// counts, assign to each new row the old row it shows, carry over cells and selection, release the
// leftover cells, and then request cells for the rest. The checks all come before sections_ is
// changed, so a rejected batch leaves no half-updated table behind for failUpdate.
void TableView::applyPending() {
    auto keep = shared_from_this();
    // Taken out first, so changes recorded by callbacks during this update don't mix with the
    // batch being applied.
    Pending p = std::move(pending_);
    pending_ = Pending{};
    if (p.empty()) {
        // A batch without changes asks the rows' heights again (and keeps the selection).
        layoutRows();
        return;
    }
    auto ds = dataSource();
    const auto oldCount = static_cast<int64_t>(sections_.size());
    const int64_t newCount = ds ? std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;

    // Deletes and reloads name sections from before the update and inserts name sections after it,
    // hence the two limits.
    for (int64_t s : p.deleteSections)
        if (s < 0 || s >= oldCount)
            return failUpdate("attempt to delete section " + str(s) + ", but there are only " + str(oldCount) +
                              " sections before the update");
    for (int64_t s : p.reloadSections)
        if (s < 0 || s >= oldCount)
            return failUpdate("attempt to reload section " + str(s) + ", but there are only " + str(oldCount) +
                              " sections before the update");
    for (int64_t s : p.insertSections)
        if (s < 0 || s >= newCount)
            return failUpdate("attempt to insert section " + str(s) + ", but there are only " + str(newCount) +
                              " sections after the update");
    // With 4 sections, 1 deleted and 2 inserted, the data source must now report 5.
    const int64_t expectedSections =
        oldCount - static_cast<int64_t>(p.deleteSections.size()) + static_cast<int64_t>(p.insertSections.size());
    if (newCount != expectedSections)
        return failUpdate("invalid number of sections: the table has " + str(newCount) +
                          " sections after the update, but had " + str(oldCount) +
                          " before, plus or minus the sections inserted or deleted (" + str(p.insertSections.size()) +
                          " inserted, " + str(p.deleteSections.size()) + " deleted)");

    // Where each new section comes from (-1: inserted).
    std::vector<int64_t> newToOld(static_cast<std::size_t>(newCount), -1);
    std::vector<int64_t> oldToNew(static_cast<std::size_t>(oldCount), -1);
    // Walks both numberings side by side: inserted sections stay at -1, deleted ones are stepped
    // over, and the others pair up in order. With three old sections, deleting 0 and inserting 1
    // gives new 0 from old 1, new 1 from nowhere and new 2 from old 2. The count check above
    // guarantees an old section for each new one that wasn't inserted.
    for (int64_t ns = 0, os = 0; ns < newCount; ++ns) {
        if (p.insertSections.count(ns)) continue;
        while (os < oldCount && p.deleteSections.count(os)) ++os;
        newToOld[static_cast<std::size_t>(ns)] = os;
        oldToNew[static_cast<std::size_t>(os)] = ns;
        ++os;
    }
    // Reads the old counts, so it holds only until sections_ is replaced further down.
    auto oldRows = [&](int64_t os) {
        return static_cast<int64_t>(sections_[static_cast<std::size_t>(os)].rows.size());
    };
    for (const auto& ip : p.deleteRows)
        if (ip.section < 0 || ip.section >= oldCount || ip.row < 0 || ip.row >= oldRows(ip.section))
            return failUpdate("attempt to delete row " + ip.description() + ", which does not exist before the update");
    for (const auto& ip : p.reloadRows)
        if (ip.section < 0 || ip.section >= oldCount || ip.row < 0 || ip.row >= oldRows(ip.section))
            return failUpdate("attempt to reload row " + ip.description() + ", which does not exist before the update");
    // The source is held against the old sections and the target against the new ones.
    for (const auto& [from, to] : p.moves) {
        if (from.section < 0 || from.section >= oldCount || from.row < 0 || from.row >= oldRows(from.section))
            return failUpdate("attempt to move row " + from.description() + ", which does not exist before the update");
        if (to.section < 0 || to.section >= newCount)
            return failUpdate("attempt to move a row to " + to.description() +
                              ", which does not exist after the update");
    }

    std::vector<int64_t> newRowCounts(static_cast<std::size_t>(newCount));
    for (int64_t ns = 0; ns < newCount; ++ns) {
        // ds isn't null in this loop, since without a data source newCount is 0. Each count is
        // asked for once and kept, so the checks and the rows built later agree.
        const int64_t rows = std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, ns));
        newRowCounts[static_cast<std::size_t>(ns)] = rows;
        for (const auto& ip : p.insertRows)
            if (ip.section == ns && (ip.row < 0 || ip.row >= rows))
                return failUpdate("attempt to insert row " + ip.description() + ", but there are only " + str(rows) +
                                  " rows in section " + str(ns) + " after the update");
        const int64_t os = newToOld[static_cast<std::size_t>(ns)];
        // Inserted and reloaded sections are filled afresh whatever their former size, so there is
        // no balance to check.
        if (os < 0 || p.reloadSections.count(os)) continue;
        // Takes a collection and a test as one pair and counts the elements that pass.
        auto countIf = [&](auto&& pred) {
            int64_t n = 0;
            for (const auto& x : pred.first) n += pred.second(x) ? 1 : 0;
            return n;
        };
        const int64_t deleted = countIf(std::pair{p.deleteRows, [&](const IndexPath& ip) { return ip.section == os; }});
        const int64_t inserted =
            countIf(std::pair{p.insertRows, [&](const IndexPath& ip) { return ip.section == ns; }});
        int64_t movedOut = 0, movedIn = 0;
        for (const auto& [from, to] : p.moves) {
            movedOut += from.section == os ? 1 : 0;
            movedIn += to.section == ns ? 1 : 0;
        }
        const int64_t before = oldRows(os);
        // With 5 rows before, 2 deleted, 1 inserted and 1 moved in from another section, the data
        // source must report 5. A move within the section counts once out and once in, so it
        // cancels itself.
        const int64_t expected = before - deleted - movedOut + inserted + movedIn;
        if (rows != expected)
            return failUpdate("invalid number of rows in section " + str(ns) + ": the section has " + str(rows) +
                              " rows after the update, but had " + str(before) +
                              " before, plus or minus the rows inserted or deleted (" + str(inserted) + " inserted, " +
                              str(deleted) + " deleted) and moved in or out (" + str(movedIn) + " moved in, " +
                              str(movedOut) + " moved out)");
    }

    // Build the new sections.  A slot holds the old row it shows, or nothing for a new row.
    struct Slot {
        bool fromOld = false;
        IndexPath old;
        // Tells that the row needs a newly requested cell. This holds for inserted rows and for
        // reloaded ones, which still have an old row.
        bool fresh = true;
    };
    std::set<IndexPath> kept;  // old rows whose cells live on
    std::vector<std::vector<Slot>> slots(static_cast<std::size_t>(newCount));
    for (int64_t ns = 0; ns < newCount; ++ns) {
        auto& sl = slots[static_cast<std::size_t>(ns)];
        sl.resize(static_cast<std::size_t>(newRowCounts[static_cast<std::size_t>(ns)]));
        // Marks the places already taken by an insert or a move; the surviving rows fill the gaps
        // between them.
        std::vector<bool> fixed(sl.size(), false);
        const int64_t os = newToOld[static_cast<std::size_t>(ns)];
        // Leaves each slot fresh, so the whole section gets newly requested cells.
        if (os < 0 || p.reloadSections.count(os)) continue;
        for (const auto& ip : p.insertRows)
            if (ip.section == ns) fixed[static_cast<std::size_t>(ip.row)] = true;
        for (const auto& [from, to] : p.moves)
            if (to.section == ns && to.row >= 0 && to.row < static_cast<int64_t>(sl.size())) {
                sl[static_cast<std::size_t>(to.row)] = Slot{true, from, false};
                fixed[static_cast<std::size_t>(to.row)] = true;
            }
        // Surviving rows keep their old order and skip fixed places. If B is deleted from A B C D
        // and a row is inserted at 1, then A goes to 0, C to 2 and D to 3.
        std::size_t next = 0;
        for (int64_t r = 0; r < oldRows(os); ++r) {
            const IndexPath ip{os, r};
            if (p.deleteRows.count(ip)) continue;
            bool movedAway = false;
            for (const auto& m : p.moves) movedAway = movedAway || m.first == ip;
            if (movedAway) continue;
            while (next < sl.size() && fixed[next]) ++next;
            if (next >= sl.size()) break;
            // A reloaded row holds its place but counts as fresh, so its old cell is released and
            // another one requested.
            sl[next] = Slot{true, ip, p.reloadRows.count(ip) > 0};
            fixed[next] = true;
        }
    }
    // Built beside sections_, because the surviving cells are still read from their old positions.
    std::vector<Section> fresh(static_cast<std::size_t>(newCount));
    for (int64_t ns = 0; ns < newCount; ++ns) {
        auto& section = fresh[static_cast<std::size_t>(ns)];
        const auto& sl = slots[static_cast<std::size_t>(ns)];
        section.rows.resize(sl.size());
        for (std::size_t r = 0; r < sl.size(); ++r)
            if (sl[r].fromOld && !sl[r].fresh) {
                section.rows[r].cell = sections_[static_cast<std::size_t>(sl[r].old.section)]
                                           .rows[static_cast<std::size_t>(sl[r].old.row)]
                                           .cell;
                kept.insert(sl[r].old);
            }
    }
    // Selection follows the rows that stay.
    std::set<IndexPath> newSelected;
    // A selected row 3 becomes row 2 when row 0 is deleted. Deleted and reloaded rows drop out of
    // the selection, without a call to the delegate.
    for (int64_t ns = 0; ns < newCount; ++ns) {
        const auto& sl = slots[static_cast<std::size_t>(ns)];
        for (std::size_t r = 0; r < sl.size(); ++r)
            if (sl[r].fromOld && !sl[r].fresh && selected_.count(sl[r].old))
                newSelected.insert(IndexPath{ns, static_cast<int64_t>(r)});
    }
    // Cells of rows that go (or are reloaded) become reusable before new cells are asked for.
    for (int64_t os = 0; os < oldCount; ++os) {
        auto& s = sections_[static_cast<std::size_t>(os)];
        for (int64_t r = 0; r < oldRows(os); ++r)
            if (!kept.count(IndexPath{os, r})) enqueueForReuse(s.rows[static_cast<std::size_t>(r)].cell);
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    // Replaced before any cell is requested, so a data source that queries the table from here on
    // sees the new numbering.
    sections_ = std::move(fresh);
    selected_ = std::move(newSelected);
    for (std::size_t ns = 0; ns < sections_.size(); ++ns)
        for (std::size_t r = 0; r < sections_[ns].rows.size(); ++r) {
            auto& row = sections_[ns].rows[r];
            const IndexPath ip{static_cast<int64_t>(ns), static_cast<int64_t>(r)};
            // Cells carried over aren't requested again, so new content for a surviving row
            // appears only if the row is reloaded or its cell changed directly.
            if (!row.cell) row.cell = requestCell(ip);
            // Set on each cell, since one from the reuse pool may still be marked from its former
            // row.
            row.cell->setSelected(selected_.count(ip) > 0, false);
        }
    layoutRows();
}

// ---- queries ----

int64_t TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int64_t>(sections_.size());
}

int64_t TableView::numberOfRowsInSection(int64_t section) {
    ensureLoaded();
    // An unknown section counts as empty instead of being an error.
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return 0;
    return static_cast<int64_t>(sections_[static_cast<std::size_t>(section)].rows.size());
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    // Rows scrolled out of sight have cells too, so once the table is loaded nullptr means that
    // the row doesn't exist.
    if (!validPath(ip)) return nullptr;
    return sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)].cell;
}

// Looks for the same cell object row by row, so the cost grows with the table. A cell waiting in
// the reuse pool isn't found.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
    ensureLoaded();
    if (!cell) return std::nullopt;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].rows.size(); ++r)
            if (sections_[s].rows[r].cell.get() == cell)
                return IndexPath{static_cast<int64_t>(s), static_cast<int64_t>(r)};
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowContainingView(const View* view) {
    // Climbs from the view to the nearest enclosing cell, beginning with the view itself, so a
    // cell can be passed too. A cell of another table ends in nullopt.
    for (const View* v = view; v; v = v->superviewPointer())
        if (auto cell = dynamic_cast<const TableViewCell*>(v)) return indexPathForCell(cell);
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    std::vector<std::shared_ptr<TableViewCell>> out;
    // Inherits the meaning of visible from isRowShown, so cells outside the scrolled area are
    // included.
    for (const auto& ip : indexPathsForVisibleRows()) out.push_back(cellForRowAtIndexPath(ip));
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLoaded();
    std::vector<IndexPath> out;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].rows.size(); ++r) {
            const IndexPath ip{static_cast<int64_t>(s), static_cast<int64_t>(r)};
            if (isRowShown(ip)) out.push_back(ip);
        }
    return out;
}

bool TableView::isRowShown(const IndexPath& ip) {
    ensureLoaded();
    if (!validPath(ip)) return false;
    const auto& row = sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)];
    // The scroll position plays no part. A row counts as shown if it has a height and its cell is
    // neither hidden nor nearly transparent, so a delegate that gives a row height 0 also puts it
    // out of reach of the user methods.
    return row.height > 0 && row.cell && !row.cell->isHidden() && row.cell->alpha() > 0.01;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    // An unknown row gives an empty rectangle; a known one gives the frame from the last layout.
    if (!validPath(ip)) return Rect{};
    return sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)].frame;
}

std::optional<std::string> TableView::headerTitleForSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return std::nullopt;
    return sections_[static_cast<std::size_t>(section)].headerTitle;
}

std::optional<std::string> TableView::footerTitleForSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return std::nullopt;
    return sections_[static_cast<std::size_t>(section)].footerTitle;
}

std::shared_ptr<View> TableView::headerViewForSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return nullptr;
    return sections_[static_cast<std::size_t>(section)].headerView;
}

// ---- selection ----

void TableView::setCellSelected(const IndexPath& ip, bool selected) {
    // Changes the cell alone. Keeping selected_ in step is left to the caller.
    if (!validPath(ip)) return;
    auto& cell = sections_[static_cast<std::size_t>(ip.section)].rows[static_cast<std::size_t>(ip.row)].cell;
    if (cell) cell->setSelected(selected, false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() {
    ensureLoaded();
    if (selected_.empty()) return std::nullopt;
    // With several rows selected, this is the lowest path in the set, not the row selected last.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() {
    ensureLoaded();
    return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool, TableViewScrollPosition position) {
    PLATFORM_UI_MAIN_ONLY("TableView::selectRowAtIndexPath");
    ensureLoaded();
    const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
    // Without multiple selection the old selection is cleared even if the new path turns out not
    // to exist. Passing nullopt clears it in both modes. Selecting in code sends nothing to the
    // delegate, unlike userSelectRow.
    if (!ip || !multiple) {
        for (const auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end())) setCellSelected(old, false);
        selected_.clear();
    }
    if (!ip || !validPath(*ip)) return;
    selected_.insert(*ip);
    setCellSelected(*ip, true);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, false);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool) {
    PLATFORM_UI_MAIN_ONLY("TableView::deselectRowAtIndexPath");
    ensureLoaded();
    // Only a row that was in the set has its cell changed.
    if (selected_.erase(ip)) setCellSelected(ip, false);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    PLATFORM_UI_MAIN_ONLY("TableView::scrollToRowAtIndexPath");
    ensureLoaded();
    if (!validPath(ip)) {
        logError("scrollToRowAtIndexPath: row " + ip.description() + " does not exist");
        return;
    }
    lastScrolled_ = ip;
    const Rect r = rectForRowAtIndexPath(ip);
    const double h = frame().height();
    double y = contentOffset().y;
    // For a row from 1000 to 1044 in a table 600 high, Top gives 1000, Middle 722 and Bottom 444.
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            // Without a fixed place, the offset is left to the scroll view.
            scrollRectToVisible(r, animated);
            return;
    }
    // Middle and Bottom can come out negative near the top: a row ending at 44 in a table 600 high
    // would ask for -556, so 0 is used.
    setContentOffset(Point{0, std::max(0.0, y)}, animated);
}

// ---- the user's actions ----

bool TableView::userSelectRow(const IndexPath& ip) {
    PLATFORM_UI_MAIN_ONLY("TableView::userSelectRow");
    // The delegate may release the table from one of the calls below; this keeps it alive to the
    // end of the method.
    auto keep = shared_from_this();
    if (!isRowShown(ip) || !acceptsTouches()) return false;
    const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
    // Multiple selection while editing makes rows selectable whatever the single-selection flag.
    const bool allowed = editing_ ? allowsSelectionDuringEditing_ || multiple : allowsSelection_;
    if (!allowed) return false;
    auto d = delegate();
    // With multiple selection, a tap on a selected row takes it out again, and the delegate is
    // told without being asked first.
    if (multiple && selected_.count(ip)) {
        selected_.erase(ip);
        setCellSelected(ip, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, ip);
        return true;
    }
    // The delegate can refuse with nullopt or send the selection to another row. Its answer is
    // checked, as it may name a row that doesn't exist or no longer does.
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || !validPath(*target)) return false;
    if (!multiple) {
        // Walks a copy, since the loop and the delegate's calls may change the set. A second tap
        // on the only selected row deselects nothing, yet it is reported as selected again below.
        for (const auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (old == *target) continue;
            selected_.erase(old);
            setCellSelected(old, false);
            if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
        }
    }
    selected_.insert(*target);
    setCellSelected(*target, true);
    // Fetched again, because the calls above may have replaced the delegate.
    if ((d = delegate())) d->tableViewDidSelectRowAtIndexPath(*this, *target);
    return true;
}

// The data source has the first word: a row that it won't let be edited gets None whatever the
// delegate says. Editable rows default to Delete.
TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& ip) {
    auto ds = dataSource();
    if (!ds || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return TableViewCellEditingStyle::None;
    if (auto d = delegate())
        if (auto s = d->tableViewEditingStyleForRowAtIndexPath(*this, ip)) return *s;
    return TableViewCellEditingStyle::Delete;
}

std::vector<std::shared_ptr<TableViewRowAction>> TableView::swipeActionsForRow(const IndexPath& ip) {
    PLATFORM_UI_MAIN_ONLY("TableView::swipeActionsForRow");
    if (!isRowShown(ip)) return {};
    auto ds = dataSource();
    if (!ds || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return {};
    auto d = delegate();
    // A list with entries from the delegate replaces the standard action, whatever the row's
    // editing style. Nullopt or an empty list falls through to a single delete action, offered
    // only for the Delete style.
    if (d)
        if (auto actions = d->tableViewEditActionsForRowAtIndexPath(*this, ip); actions && !actions->empty())
            return *actions;
    if (editingStyleFor(ip) != TableViewCellEditingStyle::Delete) return {};
    std::string title = "Delete";
    if (d)
        if (auto t = d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip)) title = *t;
    // The action may outlive the table, so it holds the table weakly and does nothing once the
    // table is gone. The row comes from the call to perform, not from the moment the action was
    // made.
    std::weak_ptr<TableView> weak = sharedTable();
    return {TableViewRowAction::make(TableViewRowActionStyle::Destructive, title,
                                     [weak](const std::shared_ptr<TableViewRowAction>&, const IndexPath& at) {
                                         auto table = weak.lock();
                                         if (!table) return;
                                         if (auto source = table->dataSource())
                                             source->tableViewCommitEditingStyle(*table,
                                                                                 TableViewCellEditingStyle::Delete, at);
                                     })};
}

bool TableView::userTapRowAction(const IndexPath& ip, const std::string& title) {
    auto keep = shared_from_this();
    // The actions are built anew for each tap, so the title is compared with what the delegate
    // offers now; the first match wins.
    for (const auto& action : swipeActionsForRow(ip))
        if (action->title() == title) {
            action->perform(ip);
            return true;
        }
    return false;
}

bool TableView::userSwipeToDelete(const IndexPath& ip) {
    auto keep = shared_from_this();
    auto actions = swipeActionsForRow(ip);
    if (actions.empty()) return false;
    // The standard delete action, or a custom one titled "Delete".
    for (const auto& action : actions)
        if (action->title() == "Delete" || actions.size() == 1) {
            // An only action is performed whatever its title, so a row offering just "Archive" has
            // that one performed here.
            action->perform(ip);
            return true;
        }
    return false;
}

bool TableView::userCommitEditing(const IndexPath& ip) {
    PLATFORM_UI_MAIN_ONLY("TableView::userCommitEditing");
    auto keep = shared_from_this();
    if (!editing_ || !isRowShown(ip)) return false;
    const auto style = editingStyleFor(ip);
    if (style == TableViewCellEditingStyle::None) return false;
    // editingStyleFor answers None without a data source, so this line is reached only after one
    // was found. The table leaves its rows alone: the data source changes its model and then
    // reports the inserts or deletes.
    dataSource()->tableViewCommitEditingStyle(*this, style, ip);
    return true;
}

bool TableView::userMoveRow(const IndexPath& from, const IndexPath& proposed, IndexPath* landed) {
    PLATFORM_UI_MAIN_ONLY("TableView::userMoveRow");
    auto keep = shared_from_this();
    auto ds = dataSource();
    if (!editing_ || !ds || !isRowShown(from) || !ds->tableViewCanMoveRowAtIndexPath(*this, from)) return false;
    auto d = delegate();
    if (d) d->tableViewWillBeginReorderingRowAtIndexPath(*this, from);
    // The delegate may redirect the drop, so the checks below look at its answer and not at the
    // proposed place.
    IndexPath to = d ? d->tableViewTargetIndexPathForMoveFromRowAtIndexPath(*this, from, proposed) : proposed;
    // The destination must be a place in the table once the row is lifted out.
    if (to.section < 0 || to.section >= static_cast<int64_t>(sections_.size())) return false;
    auto& target = sections_[static_cast<std::size_t>(to.section)].rows;
    // Within its own section the lifted row leaves one place fewer: 3 rows accept 0 to 2, while
    // another section with 3 rows accepts 0 to 3, where 3 appends.
    const int64_t limit = static_cast<int64_t>(target.size()) - (to.section == from.section ? 1 : 0);
    if (to.row < 0 || to.row > limit) return false;
    // Also filled when the row lands where it started; the data source then isn't called.
    if (landed) *landed = to;
    if (to != from) {
        // The table moves its own row; the data source is told to do the same to its model.
        auto& source = sections_[static_cast<std::size_t>(from.section)].rows;
        // Copied before the erase. The target index counts without the lifted row, so moving row 0
        // of A B C to 2 gives B C A.
        Row row = source[static_cast<std::size_t>(from.row)];
        const bool wasSelected = selected_.erase(from) > 0;
        source.erase(source.begin() + from.row);
        target.insert(target.begin() + to.row, row);
        if (wasSelected) selected_.insert(to);
        ds->tableViewMoveRowAtIndexPath(*this, from, to);
        // Comes after the data source's call, so heights are asked for with the model already in
        // its new order.
        layoutRows();
    }
    return true;
}

bool TableView::userTapAccessory(const IndexPath& ip) {
    PLATFORM_UI_MAIN_ONLY("TableView::userTapAccessory");
    auto keep = shared_from_this();
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell || !isRowShown(ip)) return false;
    const auto type = cell->accessoryType();
    // The two detail types are the ones that respond to a tap; for others the delegate hears
    // nothing. A tap on a detail button returns true even if no delegate is set.
    if (type != TableViewCellAccessoryType::DetailButton && type != TableViewCellAccessoryType::DetailDisclosureButton)
        return false;
    if (auto d = delegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, ip);
    return true;
}

void TableView::describeProperties(Properties& out) const {
    // Counts only what is loaded, because a const method can't call ensureLoaded. A table that was
    // never loaded therefore reports 0 sections and 0 rows, whatever its data source holds.
    std::size_t rows = 0;
    for (const auto& s : sections_) rows += s.rows.size();
    out.emplace_back("sections", std::to_string(sections_.size()));
    out.emplace_back("rows", std::to_string(rows));
    if (editing_) out.emplace_back("editing", "yes");
    ScrollView::describeProperties(out);
}

}  // namespace platform::ui
