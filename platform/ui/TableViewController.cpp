/*
 * Sets up a screen around a table: loadView keeps a table that the base class loaded or makes one,
 * then connects this controller and the storyboard's prototype cells to it. Later calls reach the
 * table by casting the root view, so no second pointer to it has to be kept in step.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"

namespace platform::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}
TableViewController::TableViewController(std::string nibName, TableViewStyle style)
    : ViewController(std::move(nibName)), style_(style) {}

void TableViewController::loadView() {
    ViewController::loadView();
    auto table = std::dynamic_pointer_cast<TableView>(viewIfLoaded());
    if (!table) {
        table = std::make_shared<TableView>(Rect(Point{0, 0}, Screen::main().bounds().size), style_);
        setView(table);
    }
    // The controller must already be owned by a shared_ptr here, so loading can't start from its
    // constructor.
    auto self = std::dynamic_pointer_cast<TableViewController>(shared_from_this());
    // A data source or delegate that is already set stays in place.
    if (!table->dataSource()) table->setDataSource(self);
    if (!table->delegate()) table->setDelegate(self);
    // Prototype cells of the storyboard scene this screen came from.
    if (auto sb = storyboard())
        if (auto prototypes = sb->prototypeCells(storyboardIdentifier()))
            for (const auto& [id, factory] : *prototypes) table->registerClass(id, factory);
}

// Null when the root view is not a TableView.
std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::setTableView(std::shared_ptr<TableView> tableView) { setView(std::move(tableView)); }

std::shared_ptr<RefreshControl> TableViewController::refreshControl() const {
    auto table = std::dynamic_pointer_cast<TableView>(viewIfLoaded());
    return table ? table->refreshControl() : nullptr;
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    tableView()->setRefreshControl(std::move(control));
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    if (auto table = tableView()) table->setEditing(editing, animated);
}

void TableViewController::toolkitWillAppear() {
    // Layout runs even when the selection is to be kept; deselection follows it, animated.
    auto table = tableView();
    if (!table) return;
    table->layoutIfNeeded();
    if (clearsSelection_)
        for (const auto& ip : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(ip, true);
}

}  // namespace platform::ui
