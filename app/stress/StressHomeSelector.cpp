/*
 * Lets the user choose the home a stress run works on. Rows are drawn from homes_, a snapshot of
 * the manager's list that is replaced as a whole and never edited in place. A tap ends in
 * selectHome, directly for an existing home or by way of the name prompt for a new one; it stores
 * the home in the run controller that testMode_ selects, then starts the segue. The mode has to be
 * set before rows are drawn or picked, since the row details, the checkmark and the next screen
 * all depend on it.
 */
#include "app/stress/StressHomeSelector.h"

#include <algorithm>

#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/Model.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressScreenSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;
using platform::home::DXHomeManager;
using platform::home::DXHomeManagerDelegate;

namespace {

// Two distinct objects with the same unique identifier count as the same home. A null on either
// side never matches, so no row is ticked while the run controller has no home.
bool sameHome(const StressHomeSelector::HomeRef& a, const StressHomeSelector::HomeRef& b) {
    return a && b && (a == b || a->uniqueIdentifier() == b->uniqueIdentifier());
}

// "1 <one>" for one, else "<n> <many>".
std::string counted(std::size_t n, const char* one, const char* many) {
    // Zero takes the plural: with "acc" and "accs", 0 gives "0 accs", 1 gives "1 acc" and 2 gives
    // "2 accs".
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

}  // namespace

StressHomeSelector::StressHomeSelector() : TableViewController(TableViewStyle::Grouped) {}

// The manager takes its delegate as a weak reference, and weak references to this object have
// already expired when the destructor runs. An empty delegate here therefore fits this screen
// having been the last one set. After giveBackHomeManager the flag is false and nothing happens.
StressHomeSelector::~StressHomeSelector() {
    // Released while still on a stack (the stack closed): the engine gets its delegate back,
    // unless someone else became the delegate meanwhile.
    if (holdsManager_ && manager_ && !manager_->delegate()) manager_->setDelegate(replacedDelegate_);
}

// Needs the screen to be owned by a shared_ptr, so it can't be used in the constructor or the
// destructor.
std::shared_ptr<StressHomeSelector> StressHomeSelector::self() {
    return std::static_pointer_cast<StressHomeSelector>(shared_from_this());
}

void StressHomeSelector::viewDidLoad() {
    TableViewController::viewDidLoad();
    manager_ = Model::manager();
    if (manager_) {
        // The old delegate must be read before the next line overwrites it; otherwise there would
        // be nothing to give back.
        replacedDelegate_ = manager_->delegate();
        manager_->setDelegate(std::static_pointer_cast<DXHomeManagerDelegate>(self()));
        holdsManager_ = true;
        homes_ = manager_->homes();
    }
    pairStress_ = PairingStressController::shared();
    accStress_ = AccessoryStressController::shared();
    camStress_ = CameraStreamStressController::shared();
    auto done = BarButtonItem::withTitle("Done", BarButtonItemStyle::Done);
    // The button's action holds the screen weakly, because the screen's own navigation item holds
    // the button and a strong reference would close a cycle.
    std::weak_ptr<StressHomeSelector> weak = self();
    done->setAction("doneWithTargets", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneWithTargets();
    });
    navigationItem()->setRightBarButtonItem(done);
    placeBelowNavigationBar(*tableView());
}

void StressHomeSelector::willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {
    TableViewController::willMoveToParentViewController(parent);
    // A null parent means the screen is being taken out of its container, so the delegate goes
    // back now rather than whenever the last reference to the screen is dropped.
    if (!parent) giveBackHomeManager();
}

void StressHomeSelector::giveBackHomeManager() {
    if (!holdsManager_ || !manager_) return;
    // Cleared first, so that a second call, or the destructor later, leaves the manager alone.
    holdsManager_ = false;
    // Only while this screen is still the delegate: one set later by someone else stays.
    auto current = manager_->delegate();
    // The cast picks the delegate base of this object, whose address can differ from that of the
    // screen itself under multiple inheritance. An empty delegate is treated like this screen's
    // own.
    if (!current || current.get() == static_cast<DXHomeManagerDelegate*>(this)) manager_->setDelegate(replacedDelegate_);
}

// Reads back what selectHome stored, so the tick survives leaving and reopening the screen as long
// as the shared controller keeps its home. Before viewDidLoad the controllers are null and so is
// the result.
StressHomeSelector::HomeRef StressHomeSelector::chosenHome() const {
    switch (testMode_) {
        case kStressReadWriteByAccessory:
        case kStressReadWriteByCharacteristic: return accStress_ ? accStress_->home() : nullptr;
        case kStressCameraStream: return camStress_ ? camStress_->home() : nullptr;
        case kStressPairing: return pairStress_ ? pairStress_->home() : nullptr;
        default: return nullptr;
    }
}

std::int64_t StressHomeSelector::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    // One row more than there are homes, capped at kMaximumRows: 3 homes give 4 rows, the last for
    // creating one; 9 give 10; with 10 homes every row is a home and the creating row is gone.
    return std::min<std::int64_t>(static_cast<std::int64_t>(homes_.size()) + 1, kMaximumRows);
}

std::shared_ptr<TableViewCell> StressHomeSelector::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kCellIdentifier);
    // Clamped before the cast, since a negative row would turn into a huge unsigned number and be
    // taken for the creating row.
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    if (row < homes_.size()) {
        const auto& home = homes_[row];
        cell->textLabel()->setText(home->name());
        cell->detailTextLabel()->setText(detailForHome(home));
        cell->setAccessoryType(sameHome(home, chosenHome()) ? TableViewCellAccessoryType::Checkmark
                                                            : TableViewCellAccessoryType::None);
    } else {
        cell->textLabel()->setText("Create new home");
        cell->detailTextLabel()->setText("");
        // Cells are reused, so the detail and the tick a home row may have left behind are cleared
        // explicitly.
        cell->setAccessoryType(TableViewCellAccessoryType::None);
    }
    return cell;
}

void StressHomeSelector::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    if (row < homes_.size()) {
        selectHome(homes_[row]);
    } else {
        createHome();
    }
}

std::string StressHomeSelector::detailForHome(const HomeRef& home) const {
    if (!home) return "";
    const auto accessories = home->accessories();
    switch (testMode_) {
        case kStressCameraStream: {
            // Counts accessories that have at least one camera profile, not the profiles
            // themselves: an accessory with two profiles adds 1.
            const auto cameras = std::count_if(accessories.begin(), accessories.end(),
                                               [](const auto& a) { return a && !a->cameraProfiles().empty(); });
            return counted(static_cast<std::size_t>(cameras), "profile", "profiles");
        }
        case kStressPairing: return "";
        default: return counted(accessories.size(), "acc", "accs");
    }
}

// Uses the run controllers without a null check, so viewDidLoad must have run. An unknown mode
// stores nothing and starts no segue, but still refreshes the list.
void StressHomeSelector::selectHome(HomeRef home) {
    std::string segue;
    switch (testMode_) {
        case kStressReadWriteByCharacteristic:
            // Characteristics belong to the accessory chosen earlier, so they are dropped along
            // with it; the rest is the same as for a run by accessory.
            accStress_->setCharacteristics({});
            [[fallthrough]];
        case kStressReadWriteByAccessory:
            accStress_->setHome(home);
            // The accessory is cleared because the one picked before may belong to another home.
            accStress_->setAcc(nullptr);
            segue = "selectPaired";
            break;
        case kStressCameraStream:
            camStress_->setHome(home);
            camStress_->setAcc(nullptr);
            segue = "selectPaired";
            break;
        case kStressPairing:
            pairStress_->setHome(home);
            segue = "selectUnpaired";
            break;
        default: break;
    }
    // Runs after the home is stored, so that the reloaded rows show the tick at the new choice.
    getUpdatedHomes();
    if (!segue.empty()) performSegueWithIdentifier(segue, home);
}

void StressHomeSelector::prepareForSegue(StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "selectPaired") return;
    auto picker = std::dynamic_pointer_cast<StressAccessorySelector>(segue.destinationViewController());
    if (!picker) return;
    picker->setState(testMode_);
    // The sender is the HomeRef that selectHome passed. The pointer form of any_cast yields null
    // for any other type instead of throwing, and the picker then gets only the mode.
    if (const auto* home = std::any_cast<HomeRef>(&sender)) picker->setHome(*home);
}

void StressHomeSelector::createHome() {
    auto alert = AlertController::make("Create Home", "Enter name for the new home.", AlertControllerStyle::Alert);
    alert->addTextField();
    std::weak_ptr<StressHomeSelector> weak = self();
    // The alert owns its actions, so a strong reference to it inside one of them would keep it
    // alive for good.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::make("Enter", AlertActionStyle::Default, [weak, weakAlert](const auto&) {
        auto screen = weak.lock();
        auto shown = weakAlert.lock();
        if (!screen || !shown || shown->textFields().empty()) return;
        screen->createHomeWithName(trimmedOfWhitespaceAndNewlines(shown->textFields().front()->text()));
    }));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

void StressHomeSelector::createHomeWithName(const std::string& name) {
    if (!manager_) return;
    std::weak_ptr<StressHomeSelector> weak = self();
    manager_->addHomeWithName(name, [weak](HomeRef home, std::optional<platform::foundation::Error> error) {
        // The list, the alert and the segue may only be touched on the main queue. If the screen
        // is gone by then, the result is dropped: a home that was created stays in the manager but
        // isn't picked.
        Queue::main()->async([weak, home, error] {
            auto screen = weak.lock();
            if (!screen) return;
            // A missing home counts as a failure even without an error, so selectHome below always
            // gets a real one.
            if (error || !home) {
                auto alert = AlertController::make("Error creating Home", Model::translate(error),
                                                   AlertControllerStyle::Alert);
                alert->addAction(AlertAction::make("OK", AlertActionStyle::Cancel));
                screen->presentViewController(alert, true);
                return;
            }
            screen->selectHome(home);
        });
    });
}

void StressHomeSelector::getUpdatedHomes() {
    // The list and the table change together on the main queue, so row numbers keep matching
    // homes_.
    homes_ = manager_ ? manager_->homes() : std::vector<HomeRef>{};
    if (isViewLoaded()) tableView()->reloadData();
}

void StressHomeSelector::refreshOnMainQueue() {
    std::weak_ptr<StressHomeSelector> weak = self();
    Queue::main()->async([weak] {
        if (auto screen = weak.lock()) screen->getUpdatedHomes();
    });
}

// The three delegate calls ignore their arguments and read the whole list again, so several in a
// row, in whatever order, end with the manager's current homes.
void StressHomeSelector::homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>&) { refreshOnMainQueue(); }

void StressHomeSelector::homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>&, const HomeRef&) {
    refreshOnMainQueue();
}

void StressHomeSelector::homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>&, const HomeRef&) {
    refreshOnMainQueue();
}

void StressHomeSelector::doneWithTargets() { popToMainStressScreen(*this); }

}  // namespace vetrix
