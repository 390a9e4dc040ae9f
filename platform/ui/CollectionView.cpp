/*
 * Shows sections of items as cells laid out in rows, with a cell for each item whether or not it
 * is scrolled into view. Changes of data source only mark the content as stale; ensureLoaded()
 * then rebuilds sections_ from the data source when a query or layout pass needs it, and
 * layoutItems() places the cells. Inserts and deletes edit sections_ and selected_ together so
 * that selected paths keep following their items. Cells that leave go to cells_, which also serves
 * the dequeue calls.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/ui/Log.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

// A null layout is replaced by a default one, here and in setCollectionViewLayout, because the
// layout code dereferences layout_ without a check.
CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
    initialFrame(frame);
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::setCollectionViewLayout");
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    // With a reload pending there is no need to lay out now, as ensureLoaded() ends with a layout.
    if (!needsReload_) layoutItems();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::setDataSource");
    dataSource_ = dataSource;
    // Nothing is asked of the new data source yet; the next query or layout pass does that.
    needsReload_ = true;
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::setDelegate");
    delegate_ = delegate;
    // The delegate may supply item sizes, so a new one can move the items.
    if (!needsReload_) layoutItems();
}

void CollectionView::registerClass(const std::string& reuseIdentifier, CellFactory factory) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::registerClass");
    // An empty factory is passed on as null. Wrapped in the lambda below it would look like a
    // usable factory and throw when called.
    if (!factory) {
        cells_.registerFactory(reuseIdentifier, nullptr);
        return;
    }
    cells_.registerFactory(reuseIdentifier, [factory = std::move(factory)](const std::string&) { return factory(); });
}

void CollectionView::registerNib(const std::shared_ptr<InterfaceDescription>& description,
                                 const std::string& reuseIdentifier) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::registerNib");
    cells_.registerDescription(description, reuseIdentifier);
}

// The index path serves only the error message. An identifier that yields no cell is logged and
// asserted; if execution goes on, the caller gets a plain cell carrying that identifier instead of
// null.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, const IndexPath& indexPath) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::dequeueReusableCellWithReuseIdentifier");
    auto cell = cells_.dequeue(reuseIdentifier);
    if (!cell) {
        const std::string message = "unable to dequeue a collection cell with identifier \"" + reuseIdentifier +
                                    "\" for item " + indexPath.description() + ": nothing is registered for it";
        logError(message);
        PLATFORM_DEBUG_ASSERT(false, message);
        cell = std::make_shared<CollectionViewCell>();
        cell->reuseIdentifier_ = reuseIdentifier;
    }
    return cell;
}

void CollectionView::reloadData() {
    PLATFORM_UI_MAIN_ONLY("CollectionView::reloadData");
    needsReload_ = true;
    ensureLoaded();
}

// Does nothing when the content is current or a load is already running, so a data source may ask
// for counts from inside its callbacks without starting a second load.
void CollectionView::ensureLoaded() {
    if (!needsReload_ || loading_) return;
    loading_ = true;
    // Keeps the view alive should a data source callback drop the last other reference to it.
    auto keep = shared_from_this();
    // Old cells are handed back before new ones are requested, so the data source's dequeue calls
    // can draw on them.
    for (auto& s : sections_)
        for (auto& item : s) {
            item.cell->removeFromSuperview();
            cells_.enqueue(item.cell);
        }
    sections_.clear();
    selected_.clear();
    // Cleared before the callbacks, so that a reloadData() made by one of them sets it again and
    // leads to another load later.
    needsReload_ = false;
    auto ds = dataSource();
    // Negative counts become zero; cast to an unsigned size they would turn into huge ones.
    // Without a data source the count is zero as well, so the loops below never touch the null
    // pointer.
    const int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int64_t s = 0; s < count; ++s) {
        const int64_t items = std::max<int64_t>(0, ds->collectionViewNumberOfItemsInSection(*this, s));
        sections_.emplace_back(static_cast<std::size_t>(items));
    }
    // Runs after the counts for all sections are in, so the data source sees the full counts while
    // it makes cells. An item's cell stays null until its turn comes here.
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t i = 0; i < sections_[s].size(); ++i) {
            const IndexPath ip{static_cast<int64_t>(s), static_cast<int64_t>(i)};
            auto cell = ds->collectionViewCellForItemAtIndexPath(*this, ip);
            if (!cell) {
                const std::string message = "the data source gave no cell for item " + ip.description();
                logError(message);
                PLATFORM_DEBUG_ASSERT(false, message);
                cell = std::make_shared<CollectionViewCell>();
            }
            addSubview(cell);
            sections_[s][i].cell = cell;
        }
    // Must come before layoutItems(), which returns at once while loading_ is set.
    loading_ = false;
    layoutItems();
}

// The paths are positions after the update, hence the ascending order: inserting rows 1 and 3 into
// A B C gives A x B C and then A x B y C. A row equal to the item count appends; paths beyond that
// are skipped.
void CollectionView::insertItemsAtIndexPaths(std::vector<IndexPath> indexPaths) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::insertItemsAtIndexPaths");
    // The pending load will read the data source's updated content, so inserting here too would
    // count the new items twice.
    if (needsReload_) return ensureLoaded();
    auto keep = shared_from_this();
    auto ds = dataSource();
    std::sort(indexPaths.begin(), indexPaths.end());
    for (const auto& ip : indexPaths) {
        if (ip.section < 0 || ip.section >= static_cast<int64_t>(sections_.size())) continue;
        auto& items = sections_[static_cast<std::size_t>(ip.section)];
        if (ip.row < 0 || ip.row > static_cast<int64_t>(items.size())) continue;
        auto cell = ds ? ds->collectionViewCellForItemAtIndexPath(*this, ip) : nullptr;
        if (!cell) cell = std::make_shared<CollectionViewCell>();
        addSubview(cell);
        items.insert(items.begin() + ip.row, Item{cell, Rect{}});
        // Selected rows at or after the new one move down by one: with row 1 selected, an insert
        // at row 1 makes it row 2. A fresh set is built because the elements of a std::set cannot
        // be changed in place.
        std::set<IndexPath> moved;
        for (const auto& s : selected_)
            moved.insert(s.section == ip.section && s.row >= ip.row ? IndexPath{s.section, s.row + 1} : s);
        selected_ = std::move(moved);
    }
    layoutItems();
}

// The paths are positions before the update, so deletion runs from the highest down: removing rows
// 1 and 3 from A B C D takes D, then B, and leaves A C. In ascending order row 3 would no longer
// exist by its turn.
void CollectionView::deleteItemsAtIndexPaths(std::vector<IndexPath> indexPaths) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::deleteItemsAtIndexPaths");
    if (needsReload_) return ensureLoaded();
    auto keep = shared_from_this();
    std::sort(indexPaths.rbegin(), indexPaths.rend());
    for (const auto& ip : indexPaths) {
        if (!validPath(ip)) continue;
        auto& items = sections_[static_cast<std::size_t>(ip.section)];
        auto cell = items[static_cast<std::size_t>(ip.row)].cell;
        cell->removeFromSuperview();
        cells_.enqueue(cell);
        items.erase(items.begin() + ip.row);
        // The deleted item drops out of the selection, and later rows in its section move up by
        // one, so selected row 3 becomes 2 when row 1 goes.
        std::set<IndexPath> moved;
        for (const auto& s : selected_) {
            if (s == ip) continue;
            moved.insert(s.section == ip.section && s.row > ip.row ? IndexPath{s.section, s.row - 1} : s);
        }
        selected_ = std::move(moved);
    }
    layoutItems();
}

// The delegate's size wins; when it gives none, or there is no delegate, the layout's common item
// size applies.
Size CollectionView::sizeForItemAtIndexPath(const IndexPath& ip) {
    if (auto d = delegate())
        if (auto s = d->collectionViewLayoutSizeForItemAtIndexPath(*this, *layout_, ip)) return *s;
    return layout_->itemSize();
}

// Fills rows from left to right and stacks sections downwards, in either scroll direction. With
// width 320, side insets and spacing of 10 and items 100 wide, items start at x 10 and 120; a
// third at 230 would end at 330, past the limit of 310, so it starts a new row.
void CollectionView::layoutItems() {
    // During a load some items have no cell yet, and the loop below dereferences each one.
    if (loading_) return;
    const EdgeInsets inset = layout_->sectionInset();
    const double width = frame().width();
    double y = 0;
    double contentWidth = width;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        y += inset.top;
        double x = inset.left;
        double lineHeight = 0;
        for (std::size_t i = 0; i < sections_[s].size(); ++i) {
            const Size size = sizeForItemAtIndexPath(IndexPath{static_cast<int64_t>(s), static_cast<int64_t>(i)});
            // Only vertical scrolling wraps. An item at the start of a row stays there even when
            // it is too wide, which avoids an empty row before it.
            if (layout_->scrollDirection() == ScrollDirection::Vertical && x > inset.left &&
                x + size.width > width - inset.right) {
                y += lineHeight + layout_->minimumLineSpacing();
                x = inset.left;
                lineHeight = 0;
            }
            auto& item = sections_[s][i];
            item.frame = Rect(x, y, size.width, size.height);
            item.cell->setFrame(item.frame);
            if (item.cell->contentView_) item.cell->contentView_->setFrame(item.cell->bounds());
            x += size.width + layout_->minimumInteritemSpacing();
            // A row is as high as its tallest item, and the next row starts below that.
            lineHeight = std::max(lineHeight, size.height);
            contentWidth = std::max(contentWidth, x);
        }
        // A section without items still takes up its top and bottom insets.
        y += lineHeight + inset.bottom;
    }
    setContentSize(Size{contentWidth, y});
}

bool CollectionView::validPath(const IndexPath& ip) const {
    return ip.section >= 0 && ip.section < static_cast<int64_t>(sections_.size()) && ip.row >= 0 &&
           ip.row < static_cast<int64_t>(sections_[static_cast<std::size_t>(ip.section)].size());
}

int64_t CollectionView::numberOfSections() {
    ensureLoaded();
    return static_cast<int64_t>(sections_.size());
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return 0;
    return static_cast<int64_t>(sections_[static_cast<std::size_t>(section)].size());
}

// Null for a path outside the loaded content.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    return validPath(ip) ? sections_[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)].cell
                         : nullptr;
}

// Compares addresses across all items, so the cost grows with the item count.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) {
    ensureLoaded();
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t i = 0; i < sections_[s].size(); ++i)
            if (sections_[s][i].cell.get() == cell) return IndexPath{static_cast<int64_t>(s), static_cast<int64_t>(i)};
    return std::nullopt;
}

// Goes by the hidden flag alone: cells scrolled out of view are included.
std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (const auto& s : sections_)
        for (const auto& item : s)
            if (!item.cell->isHidden()) out.push_back(item.cell);
    return out;
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    return validPath(ip) ? sections_[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)].frame
                         : Rect{};
}

// Sends the delegate nothing, unlike userSelectItem(). No path clears the selection even when
// several items may be selected; in single selection an invalid path also clears it and selects
// nothing.
void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& ip, bool) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::selectItemAtIndexPath");
    // Loading clears selected_, so it has to happen before the new selection is recorded.
    ensureLoaded();
    if (!ip || !allowsMultipleSelection_) {
        for (const auto& old : selected_)
            if (auto c = cellForItemAtIndexPath(old)) c->setSelected(false);
        selected_.clear();
    }
    if (!ip || !validPath(*ip)) return;
    selected_.insert(*ip);
    cellForItemAtIndexPath(*ip)->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::deselectItemAtIndexPath");
    // erase() reports whether the path was selected, so other cells are left untouched.
    if (selected_.erase(ip))
        if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

// The path of a user's tap: the delegate may refuse it, and in single selection it hears of each
// deselected item before the new selection. Returns false, with the selection unchanged, when the
// tap is refused.
bool CollectionView::userSelectItem(const IndexPath& ip) {
    PLATFORM_UI_MAIN_ONLY("CollectionView::userSelectItem");
    auto keep = shared_from_this();
    ensureLoaded();
    if (!validPath(ip) || !allowsSelection_ || !acceptsTouches()) return false;
    auto d = delegate();
    if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return false;
    // Loops over a copy, because deselectItemAtIndexPath() erases from selected_ and would
    // invalidate the iterator.
    if (!allowsMultipleSelection_)
        for (const auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (old != ip) {
                deselectItemAtIndexPath(old, false);
                if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, old);
            }
    selected_.insert(ip);
    cellForItemAtIndexPath(ip)->setSelected(true);
    // Fetched again, since the earlier callbacks may have replaced or removed the delegate.
    if ((d = delegate())) d->collectionViewDidSelectItemAtIndexPath(*this, ip);
    return true;
}

void CollectionView::layoutSubviews() { ensureLoaded(); }

// Counts what is loaded now and does not trigger a pending reload, so the number can lag behind
// the data source.
void CollectionView::describeProperties(Properties& out) const {
    std::size_t items = 0;
    for (const auto& s : sections_) items += s.size();
    out.emplace_back("items", std::to_string(items));
    ScrollView::describeProperties(out);
}

}  // namespace platform::ui
