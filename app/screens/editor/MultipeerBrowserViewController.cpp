/*
 * Shows the linked peer device and the devices found nearby, and turns taps and row actions into
 * calls on the multipeer manager. Data flows one way: the manager's state is copied into linked_
 * and found_ on the main queue, and the table callbacks read those copies. viewDidLoad has to run
 * first, since it fetches the app delegate through which the manager is reached. Later changes
 * arrive through reloadData, which refreshes the copies and the table in the same main-queue
 * block.
 */
#include "app/screens/editor/MultipeerBrowserViewController.h"

#include "app/run/AppDelegate.h"
#include "app/screens/editor/BelowNavigationBar.h"
#include "app/screens/editor/MultipeerDeviceCells.h"
#include "app/screens/editor/PeerAlert.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewRowAction.h"

namespace vetrix {

using namespace platform::ui;

MultipeerBrowserViewController::MultipeerBrowserViewController() : TableViewController(TableViewStyle::Plain) {}

// The delegate is stored after construction, and screens built directly with the constructor have
// a null testDelegate().
std::shared_ptr<MultipeerBrowserViewController> MultipeerBrowserViewController::make(
    std::shared_ptr<TMTestDelegate> testDelegate) {
    auto screen = std::make_shared<MultipeerBrowserViewController>();
    screen->testDelegate_ = std::move(testDelegate);
    return screen;
}

std::shared_ptr<MultipeerBrowserViewController> MultipeerBrowserViewController::self() {
    return std::static_pointer_cast<MultipeerBrowserViewController>(shared_from_this());
}

// Null until viewDidLoad has set appDelegate_, and also when the app delegate has no manager, so
// callers check the result before using it.
std::shared_ptr<trelmo::TMMultipeerManager> MultipeerBrowserViewController::manager() const {
    return appDelegate_ ? appDelegate_->multipeerManager() : nullptr;
}

void MultipeerBrowserViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    // Both names are registered by registerMultipeerDeviceCellDescriptions, which therefore has to
    // run before this view loads.
    table->registerNib(InterfaceDescription::named(ConnectedMultipeerDeviceTableViewCell::kDescriptionName),
                       ConnectedMultipeerDeviceTableViewCell::kReuseIdentifier);
    table->registerNib(InterfaceDescription::named(MultipeerDeviceTableViewCell::kDescriptionName),
                       MultipeerDeviceTableViewCell::kReuseIdentifier);
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    // The screen owns its navigation item, which holds this button and its action; a strong
    // pointer here would form a cycle and keep the screen alive.
    std::weak_ptr<MultipeerBrowserViewController> weak = self();
    done->setAction("doneButtonTapped:", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneButtonTapped();
    });
    navigationItem()->setLeftBarButtonItem(done);
    navigationItem()->setTitle("Kelvos Controllers");
    table->setAllowsMultipleSelectionDuringEditing(false);
    table->setTableHeaderView(belowNavigationBar());
    table->setAccessibilityIdentifier("multipeerBrowser.table");
    // This must come before the first manager() call, which answers null without it; the delegate
    // would then not be set and the copies would stay empty.
    appDelegate_ = AppDelegate::shared();
    if (auto m = manager()) m->setBrowserDelegate(std::static_pointer_cast<trelmo::TMMultipeerBrowserDelegate>(self()));
    takeCopies();
}

void MultipeerBrowserViewController::viewWillAppear(bool animated) {
    if (auto m = manager()) {
        m->browse(true);
        m->advertise(true);
    }
    // Taken again because the manager's state may have changed since the view loaded, and before
    // the base class runs, so rows it asks for come from the new copies.
    takeCopies();
    TableViewController::viewWillAppear(animated);
}

void MultipeerBrowserViewController::doneButtonTapped() { dismissViewControllerAnimated(true); }

// Without a manager both copies are cleared rather than left as they were, so the table shows no
// linked device and no found ones.
void MultipeerBrowserViewController::takeCopies() {
    auto m = manager();
    linked_ = m ? m->linkedDevice() : std::nullopt;
    found_ = m ? m->foundMultipeerDevices() : std::vector<trelmo::TMMultipeerDevice>{};
}

// The copies are taken inside the block, not on the calling thread, because the table reads them
// on the main queue without a lock. Taking them just before the table reloads keeps the row count
// and the row contents in step.
void MultipeerBrowserViewController::reloadData() {
    std::weak_ptr<MultipeerBrowserViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->takeCopies();
        // viewIfLoaded avoids loading the view just to refresh it. If there is none, the cast
        // gives null and only the copies are updated.
        if (auto table = std::dynamic_pointer_cast<TableView>(screen->viewIfLoaded())) table->reloadData();
    });
}

void MultipeerBrowserViewController::presentAlert(const trelmo::TMAlertDescription& description) {
    std::weak_ptr<MultipeerBrowserViewController> weak = self();
    // The description is captured by value, since the caller's reference may no longer be valid
    // when the block runs. If the screen is gone by then, the alert is dropped.
    platform::dispatch::Queue::main()->async([weak, description] {
        if (auto screen = weak.lock()) screen->presentViewController(makePeerAlert(description), true, nullptr);
    });
}

int64_t MultipeerBrowserViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    // One row even with no linked device: the cell then shows its no-device label.
    if (section == 0) return 1;
    if (section == 1) return static_cast<int64_t>(found_.size());
    return 0;
}

std::optional<std::string> MultipeerBrowserViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                           int64_t section) {
    if (section == 0) return std::string("Connected Kelvos Controller");
    if (section == 1) return std::string("Available Kelvos Controllers");
    return std::string();
}

std::optional<double> MultipeerBrowserViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                       const IndexPath& indexPath) {
    if (indexPath.section == 0) return kConnectedRowHeight;
    if (indexPath.section == 1) return kDeviceRowHeight;
    return 0.0;
}

std::shared_ptr<TableViewCell> MultipeerBrowserViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    if (indexPath.section == 0) {
        auto cell = std::dynamic_pointer_cast<ConnectedMultipeerDeviceTableViewCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath(ConnectedMultipeerDeviceTableViewCell::kReuseIdentifier,
                                                                indexPath));
        if (cell) cell->setupWithMultipeerDevice(linked_);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<MultipeerDeviceTableViewCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(MultipeerDeviceTableViewCell::kReuseIdentifier, indexPath));
    if (!cell) return nullptr;
    const auto row = static_cast<std::size_t>(indexPath.row);
    // With three found devices, rows 0 to 2 show a device, and row 3 gets nullopt, which blanks
    // the labels instead of reading past the end.
    cell->setupWithMultipeerDevice(indexPath.row >= 0 && row < found_.size()
                                       ? std::optional<trelmo::TMMultipeerDevice>(found_[row])
                                       : std::nullopt);
    return cell;
}

// Only found devices are invited; a tap on the linked row just loses its highlight, as every tap
// does at the end.
void MultipeerBrowserViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.section == 1 && indexPath.row >= 0)
        if (auto m = manager()) m->invitePeerAtIndex(static_cast<std::uint64_t>(indexPath.row));
    table.deselectRowAtIndexPath(indexPath, true);
}

std::optional<TableViewCellEditingStyle> MultipeerBrowserViewController::tableViewEditingStyleForRowAtIndexPath(
    TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::None;
}

std::optional<std::vector<std::shared_ptr<TableViewRowAction>>>
MultipeerBrowserViewController::tableViewEditActionsForRowAtIndexPath(TableView&, const IndexPath&) {
    // The section is not checked here, because tableViewCanEditRowAtIndexPath allows editing in
    // section 0 alone. That row exists without a linked device too, and then there is nothing to
    // disconnect, so it offers no actions.
    if (!linked_) return std::vector<std::shared_ptr<TableViewRowAction>>{};
    std::weak_ptr<MultipeerBrowserViewController> weak = self();
    auto disconnect = TableViewRowAction::make(TableViewRowActionStyle::Default, "Disconnect",
                                               [weak](const auto&, const IndexPath&) {
                                                   auto screen = weak.lock();
                                                   if (!screen) return;
                                                   if (auto m = screen->manager()) m->reset(true);
                                                   // Editing ends first, closing the opened row without
                                                   // animation. reloadData then queues a further
                                                   // main-queue block, so the rows are rebuilt only
                                                   // after this one has finished.
                                                   platform::dispatch::Queue::main()->async([weak] {
                                                       auto screen = weak.lock();
                                                       auto table = screen ? screen->tableView() : nullptr;
                                                       if (!table) return;
                                                       table->setEditing(false, false);
                                                       screen->reloadData();
                                                   });
                                               });
    return std::vector<std::shared_ptr<TableViewRowAction>>{disconnect};
}

}  // namespace vetrix
