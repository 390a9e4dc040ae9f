/*
 * Lists the homes of a home manager that the screen makes when it loads, and pushes the accessory
 * level for the home that is tapped. The rows are drawn from homes_, which starts empty and is
 * filled by the manager's delegate calls. Each of those calls wraps its change in a function for
 * onMainQueue, which applies it on the main queue and then reloads the table, so the row count and
 * the row contents follow the same list.
 */
#include "app/screens/editor/DomoraToolboxViewController.h"

#include <algorithm>

#include "app/screens/editor/DMToolboxDetailedViewController.h"
#include "app/screens/editor/HomeTableViewCell.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationController.h"

namespace vetrix {

using namespace platform::ui;
using platform::home::DXHome;
using platform::home::DXHomeManager;

void DomoraToolboxViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // shared_from_this needs the screen to be owned by a shared_ptr already. The inner cast comes
    // back to this class, because the delegate interface can only be reached from there.
    homeManager_ = DXHomeManager::make(
        std::static_pointer_cast<platform::home::DXHomeManagerDelegate>(
            std::static_pointer_cast<DomoraToolboxViewController>(shared_from_this())));
    // Updates from the new manager are queued on the main queue, so a load running on that queue
    // clears the list before they land.
    homes_.clear();
    if (auto table = homesTableView.lock())
        table->registerNib(InterfaceDescription::named(HomeTableViewCell::kDescriptionName),
                           HomeTableViewCell::kReuseIdentifier);
}

void DomoraToolboxViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    setTitle("Homes");
}

std::int64_t DomoraToolboxViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(homes_.size());
}

std::optional<double> DomoraToolboxViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<TableViewCell> DomoraToolboxViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                          const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<HomeTableViewCell>(
        table.dequeueReusableCellWithIdentifier(HomeTableViewCell::kReuseIdentifier));
    const auto row = indexPath.row;
    // A row outside the list, or a cell of another type, gives a blank plain cell instead of null:
    // with 3 homes, rows 0 to 2 are filled and row 3 is blank.
    if (!cell || row < 0 || static_cast<std::size_t>(row) >= homes_.size()) return std::make_shared<TableViewCell>();
    const auto& home = homes_[static_cast<std::size_t>(row)];
    if (auto name = cell->homeNameLabel.lock()) {
        name->setText(home->name());
        name->setFont(Font::preferred(TextStyle::Title1));
    }
    // Cells are reused, so the empty text is needed to wipe a "Primary" left by an earlier row.
    if (auto primary = cell->homePrimaryOrSharedLabel.lock()) primary->setText(home->isPrimary() ? "Primary" : "");
    if (auto image = cell->homeImageView.lock()) image->setImage(Image::named("home1"));
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setAccessibilityIdentifier("Home " + home->name());
    return cell;
}

void DomoraToolboxViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    const auto row = indexPath.row;
    if (row >= 0 && static_cast<std::size_t>(row) < homes_.size()) {
        auto next = DMToolboxDetailedViewController::initWithNibNameHome(
            DMToolboxDetailedViewController::kDescriptionName, homes_[static_cast<std::size_t>(row)],
            DMToolboxDetailedViewController::kModeAccessories);
        if (next) {
            // Set before the push, so the next screen has its delegate by the time it is shown.
            next->setTestDelegate(testDelegate());
            if (auto navigation = navigationController()) navigation->pushViewController(next, true);
        }
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

void DomoraToolboxViewController::homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>& manager) {
    // The homes are read on the calling queue and travel with the block. No manager means an empty
    // list, which clears the table.
    auto homes = manager ? manager->homes() : std::vector<std::shared_ptr<DXHome>>{};
    onMainQueue([homes = std::move(homes)](DomoraToolboxViewController& screen) { screen.homes_ = homes; });
}

void DomoraToolboxViewController::homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>&,
                                                        const std::shared_ptr<DXHome>& home) {
    onMainQueue([home](DomoraToolboxViewController& screen) {
        if (home) screen.homes_.push_back(home);
    });
}

void DomoraToolboxViewController::homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>&,
                                                           const std::shared_ptr<DXHome>& home) {
    onMainQueue([home](DomoraToolboxViewController& screen) {
        // The same home, whichever object of it the manager handed over.
        auto& homes = screen.homes_;
        // Leaves only this change; the reload in onMainQueue still follows.
        if (!home) return;
        // remove_if moves the kept homes forward and erase cuts the tail: A, B, C without B
        // becomes A, C.
        homes.erase(std::remove_if(homes.begin(), homes.end(),
                                   [&](const auto& listed) {
                                       return listed && listed->uniqueIdentifier() == home->uniqueIdentifier();
                                   }),
                    homes.end());
    });
}

void DomoraToolboxViewController::onMainQueue(std::function<void(DomoraToolboxViewController&)> change) {
    // Held weakly, so a waiting change does not keep a closed screen alive; the lock then holds it
    // through the change and the reload.
    std::weak_ptr<DomoraToolboxViewController> weak =
        std::static_pointer_cast<DomoraToolboxViewController>(shared_from_this());
    platform::dispatch::Queue::main()->async([weak, change = std::move(change)] {
        auto screen = weak.lock();
        if (!screen) return;
        change(*screen);
        screen->reloadHomes();
    });
}

void DomoraToolboxViewController::reloadHomes() {
    if (auto table = homesTableView.lock()) table->reloadData();
}

}  // namespace vetrix
