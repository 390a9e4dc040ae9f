#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/ReusableCells.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TableViewRowAction.h"

namespace platform::ui {

class RefreshControl;

enum class TableViewStyle { Plain, Grouped, InsetGrouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewSeparatorStyle { None, SingleLine };
// A row height or estimate that asks for the row's own size.
inline constexpr double kTableViewAutomaticDimension = -1;

// Rows in sections from a data source, styled by a delegate.
//
// The table asks its data source lazily: on first use after creation or reloadData (a query, a
// layout pass, a dump).  Every row then has a cell: the headless screen is as tall as the table,
// so cellForRowAtIndexPath answers for every row and cells are reused only across reloads and
// deletions.  Updates (insert, delete, reload, move; batched between beginUpdates and endUpdates)
// keep the cells of the rows that stay.  An update that does not match the data source's new
// counts is an error: it is logged, asserted in debug builds, and the table reloads everything.
class TableView : public ScrollView {
public:
    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(Rect frame, TableViewStyle style);
    std::string className() const override { return "TableView"; }
    std::shared_ptr<TableView> sharedTable() { return std::static_pointer_cast<TableView>(shared_from_this()); }

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    // Appearance.
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height) { estimatedRowHeight_ = height; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height) { sectionHeaderHeight_ = height; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height) { sectionFooterHeight_ = height; }
    std::optional<Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> color) { separatorColor_ = color; }
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle style) { separatorStyle_ = style; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets insets) { separatorInset_ = insets; }
    std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view) { backgroundView_ = std::move(view); }
    std::shared_ptr<RefreshControl> refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    // Selection and editing settings.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleSelectionDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool on) { allowsMultipleSelectionDuringEditing_ = on; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // Cells.
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
    void registerClass(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerClass(reuseIdentifier,
                      [](const std::string& id) { return std::make_shared<Cell>(TableViewCellStyle::Default, id); });
    }
    // The description's first top-level view must be a TableViewCell.
    void registerNib(const std::shared_ptr<InterfaceDescription>& description, const std::string& reuseIdentifier);
    // A cell given back for reuse, else a new one from the registration, else nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    // As above, but an identifier with no registration is a programming error (logged, asserted
    // in debug builds; a blank cell is returned).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string& reuseIdentifier,
                                                                                 const IndexPath& indexPath);

    // Data and updates.
    void reloadData();
    void beginUpdates();
    void endUpdates();
    void performBatchUpdates(const std::function<void()>& updates,
                             const std::function<void(bool)>& completion = nullptr);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);
    void insertSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);

    // Queries (these load the table when needed).
    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    // The row of the cell that contains `view` (a button inside a cell).
    std::optional<IndexPath> indexPathForRowContainingView(const View* view);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<std::string> headerTitleForSection(int64_t section);
    std::optional<std::string> footerTitleForSection(int64_t section);
    std::shared_ptr<View> headerViewForSection(int64_t section);
    double heightForRowAtIndexPath(const IndexPath& indexPath);
    // Shown: a height above zero and a cell that is not hidden.
    bool isRowShown(const IndexPath& indexPath);

    // Selection in code: tells nobody.
    std::optional<IndexPath> indexPathForSelectedRow();
    std::vector<IndexPath> indexPathsForSelectedRows();
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);
    std::optional<IndexPath> lastScrolledToRow() const { return lastScrolled_; }

    // What the user does (the test driver calls these).  Each returns whether it had an effect.
    bool userSelectRow(const IndexPath& indexPath);
    // The actions a swipe on the row reveals: the delegate's row actions, else "Delete" when the
    // row is editable with the delete style.  Empty: the row cannot be swiped.
    std::vector<std::shared_ptr<TableViewRowAction>> swipeActionsForRow(const IndexPath& indexPath);
    bool userTapRowAction(const IndexPath& indexPath, const std::string& title);
    // Swipe, then the revealed "Delete" (or the delete confirmation's own title).
    bool userSwipeToDelete(const IndexPath& indexPath);
    // In editing mode, the row's editing control (delete or insert) and its confirmation.
    bool userCommitEditing(const IndexPath& indexPath);
    // Drag a row by its reorder control to `proposed`; the delegate may retarget it.  `landed`,
    // when given, receives where the row ended (`from` when the drop was refused).
    bool userMoveRow(const IndexPath& from, const IndexPath& proposed, IndexPath* landed = nullptr);
    bool userTapAccessory(const IndexPath& indexPath);

    // The loaded model, for dumps and renderers.
    struct Row {
        std::shared_ptr<TableViewCell> cell;
        double height = 0;
        Rect frame;
    };
    struct Section {
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        std::shared_ptr<View> headerView;
        std::shared_ptr<View> footerView;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<Row> rows;
    };
    const std::vector<Section>& loadedSections();

    void layoutSubviews() override;
    void describeProperties(Properties& out) const override;

private:
    struct Pending {
        std::set<int64_t> deleteSections, insertSections, reloadSections;
        std::set<IndexPath> deleteRows, insertRows, reloadRows;
        std::vector<std::pair<IndexPath, IndexPath>> moves;
        bool empty() const {
            return deleteSections.empty() && insertSections.empty() && reloadSections.empty() && deleteRows.empty() &&
                   insertRows.empty() && reloadRows.empty() && moves.empty();
        }
    };

    void ensureLoaded();
    void loadAll();
    void applyPending();
    void failUpdate(const std::string& message);
    Section makeSection(int64_t section);
    std::shared_ptr<TableViewCell> requestCell(const IndexPath& indexPath);
    void enqueueForReuse(const std::shared_ptr<TableViewCell>& cell);
    void layoutRows();
    void readSectionDecorations(Section& s, int64_t section);
    void setCellSelected(const IndexPath& indexPath, bool selected);
    bool validPath(const IndexPath& indexPath) const;
    TableViewCellEditingStyle editingStyleFor(const IndexPath& indexPath);
    template <class F>
    void implicitBatch(F&& record);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 0;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    std::optional<Color> separatorColor_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<RefreshControl> refreshControl_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelectionDuringEditing_ = false;
    bool editing_ = false;

    ReusableCells<TableViewCell> cells_{"table cell"};

    bool needsReload_ = true;
    bool loading_ = false;
    int reloadsInARow_ = 0;
    std::vector<Section> sections_;
    std::set<IndexPath> selected_;
    int updateDepth_ = 0;
    Pending pending_;
    std::optional<IndexPath> lastScrolled_;
};

}  // namespace platform::ui
