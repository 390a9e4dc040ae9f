#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewDataSource.h"
#include "platform/ui/CollectionViewDelegate.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/ReusableCells.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

// Items in sections laid out by a flow layout.  Like the table, it asks its data source lazily
// (first use, reloadData) and gives every item a cell.
class CollectionView : public ScrollView {
public:
    explicit CollectionView(Rect frame = Rect{}, std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);
    std::string className() const override { return "CollectionView"; }

    std::shared_ptr<CollectionViewFlowLayout> collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    void registerClass(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerClass(reuseIdentifier, [] { return std::make_shared<Cell>(); });
    }
    void registerNib(const std::shared_ptr<InterfaceDescription>& description, const std::string& reuseIdentifier);
    // An identifier with no registration is a programming error (logged, asserted in debug
    // builds; a blank cell is returned).
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                               const IndexPath& indexPath);

    void reloadData();
    // Items added or removed in place: the other items keep their cells (and what the page shows
    // of them); only the new items ask the data source.  The data source already counts them.
    void insertItemsAtIndexPaths(std::vector<IndexPath> indexPaths);
    void deleteItemsAtIndexPaths(std::vector<IndexPath> indexPaths);
    int64_t numberOfSections();
    int64_t numberOfItemsInSection(int64_t section);
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell);
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    // The item's size: the delegate's answer, else the layout's item size.
    Size sizeForItemAtIndexPath(const IndexPath& indexPath);
    Rect frameForItemAtIndexPath(const IndexPath& indexPath);

    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    void selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated);
    void deselectItemAtIndexPath(const IndexPath& indexPath, bool animated);
    bool userSelectItem(const IndexPath& indexPath);

    void layoutSubviews() override;
    void describeProperties(Properties& out) const override;

private:
    struct Item {
        std::shared_ptr<CollectionViewCell> cell;
        Rect frame;
    };
    void ensureLoaded();
    void layoutItems();
    bool validPath(const IndexPath& ip) const;

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    ReusableCells<CollectionViewCell> cells_{"collection cell"};
    bool needsReload_ = true;
    bool loading_ = false;
    std::vector<std::vector<Item>> sections_;
    std::set<IndexPath> selected_;
};

}  // namespace platform::ui
