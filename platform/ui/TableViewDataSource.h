#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

class TableView;

// What a table shows.  The optional methods answer as an absent implementation does: one
// section, no titles, every row editable, no row movable, commits ignored.  A data source that
// implements moving rows also answers tableViewCanMoveRowAtIndexPath.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int64_t /*section*/) {
        return std::nullopt;
    }
    virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual bool tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    virtual void tableViewMoveRowAtIndexPath(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

}  // namespace platform::ui
