#pragma once

#include <memory>

#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// A screen whose root view is a table, with itself as the table's data source and delegate.
// Before each appearance it loads the table if it never was, and clears the selection when
// clearsSelectionOnViewWillAppear.  Editing follows setEditing.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    explicit TableViewController(std::string nibName, TableViewStyle style = TableViewStyle::Plain);
    std::string className() const override { return "TableViewController"; }

    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> tableView);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }
    std::shared_ptr<RefreshControl> refreshControl() const;
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void setEditing(bool editing, bool animated) override;

    // The data source answers nothing until a subclass does.
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) override {
        return nullptr;
    }

protected:
    void toolkitWillAppear() override;

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
};

}  // namespace platform::ui
