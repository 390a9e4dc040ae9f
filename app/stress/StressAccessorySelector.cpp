/*
 * Lists one home's accessories and records which of them a stress run should use. The ordered list
 * is built once, when the view loads, from the home and state set beforehand; row counts, heights,
 * cells and taps then read it through listed(). Picks are not kept here but in the shared stress
 * controllers: a tap writes to the controller that matches the state, and the reload that follows
 * draws the marks back from it. In the by-characteristic state a tap leads on to a second picker
 * instead.
 */
#include "app/stress/StressAccessorySelector.h"

#include <algorithm>

#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/StressAccessoryCell.h"
#include "app/stress/StressCharacteristicSelector.h"
#include "app/stress/StressScreenSupport.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

using namespace platform::ui;

namespace {

// Values are the table's section indexes, so they have to agree with the two sections the table
// reports.
enum PickerSection : std::int64_t { kAccessorySection = 0, kClearSection = 1 };

// Matches by object or by identifier, so a pick is still recognised when the same accessory comes
// as another object. Null matches nothing, not even null, so an empty pick marks no row.
bool sameAccessory(const StressAccessorySelector::AccessoryRef& a, const StressAccessorySelector::AccessoryRef& b) {
    return a && b && (a == b || a->uniqueIdentifier() == b->uniqueIdentifier());
}

}  // namespace

StressAccessorySelector::StressAccessorySelector() : TableViewController(TableViewStyle::Grouped) {}

void StressAccessorySelector::viewDidLoad() {
    TableViewController::viewDidLoad();
    accStress_ = AccessoryStressController::shared();
    camStress_ = CameraStreamStressController::shared();
    accDict_.clear();
    cameras_ = [](const AccessoryRef& a) { return a && !a->cameraProfiles().empty(); };
    // True for every accessory that is not behind a bridge, so standalone accessories pass as well
    // as bridges. Both filters also turn null away.
    bridges_ = [](const AccessoryRef& a) { return a && !a->isBridged(); };
    auto done = BarButtonItem::withTitle("Done", BarButtonItemStyle::Done);
    // The button belongs to this screen's own navigation item, so a strong capture would form a
    // cycle and keep the screen alive.
    std::weak_ptr<StressAccessorySelector> weak = std::static_pointer_cast<StressAccessorySelector>(shared_from_this());
    done->setAction("doneWithTargets", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneWithTargets();
    });
    navigationItem()->setRightBarButtonItem(done);
    placeBelowNavigationBar(*tableView());
    // Without a home the list stays empty, the map gets no entry and the table falls back to its
    // placeholder row.
    std::vector<HomeRef> homes;
    if (home_) homes.push_back(home_);
    sortAccessoriesIn(homes, accDict_);
}

void StressAccessorySelector::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Picks may have changed on the characteristic picker since the last appearance. Only the
    // drawing is refreshed; the order in accDict_ stays as built at load.
    tableView()->reloadData();
}

// Calls the two filters, which viewDidLoad sets; an empty std::function would throw, so it must
// not run before that.
void StressAccessorySelector::sortAccessoriesIn(const std::vector<HomeRef>& homes,
                                                std::map<std::string, std::vector<AccessoryRef>>& into) const {
    for (const auto& home : homes) {
        if (!home) continue;
        auto accessories = home->accessories();
        // Filtering comes before the grouping, so a bridge without a camera profile drops out and
        // the cameras behind it end up at the tail of the list.
        if (state_ == kStressCameraStream)
            std::erase_if(accessories, [this](const AccessoryRef& a) { return !cameras_(a); });
        std::vector<AccessoryRef> result;
        // Bridged accessories by identifier, in the order they came (a stable order for step 4).
        std::vector<AccessoryRef> bridged;
        for (const auto& a : accessories) {
            if (bridges_(a)) result.push_back(a);
            else if (a) bridged.push_back(a);
        }
        // Goes by index and reads the size afresh because the loop body inserts into the vector,
        // which may invalidate iterators. With result [B, L] and B naming x then y, the first
        // insert gives [B, x, L] and the second [B, y, x, L]; x and y are then visited too.
        for (std::size_t index = 0; index < result.size(); ++index) {
            const auto ids = result[index]->uniqueIdentifiersForBridgedAccessories();
            if (!ids) continue;
            for (const auto& id : *ids) {
                auto it = std::find_if(bridged.begin(), bridged.end(),
                                       [&](const AccessoryRef& a) { return a->uniqueIdentifier() == id; });
                // An identifier may name an accessory that was filtered out or already placed.
                // Erasing each one once placed keeps it from being listed twice, here or in the
                // tail.
                if (it == bridged.end()) continue;
                result.insert(result.begin() + static_cast<std::ptrdiff_t>(index) + 1, *it);
                bridged.erase(it);
            }
        }
        result.insert(result.end(), bridged.begin(), bridged.end());
        // Assigning replaces the home's earlier entry, so sorting the same home again adds no
        // duplicates.
        into[home->uniqueIdentifier()] = std::move(result);
    }
}

std::string StressAccessorySelector::serviceNamesForAccessory(const AccessoryRef& accessory) {
    std::string names;
    if (accessory) {
        for (const auto& service : accessory->services()) {
            if (!service) continue;
            const auto& type = service->serviceType();
            // Skipped before the separator is written, so they leave no stray comma: an
            // information service followed by "Light" and "Fan" gives "Light, Fan".
            if (type == platform::home::DXServiceTypeAccessoryInformation ||
                type == platform::home::DXServiceTypeLockManagement)
                continue;
            if (!names.empty()) names += ", ";
            names += service->name();
        }
    }
    return names.empty() ? "No controllable services" : names;
}

// Decides both whether a row shows the disclosure arrow and whether a tap on it leads on, which
// keeps the two in step. The search ends at the first match.
bool StressAccessorySelector::hasReadWriteCharacteristic(const AccessoryRef& accessory) {
    if (!accessory) return false;
    for (const auto& service : accessory->services())
        if (service)
            for (const auto& c : service->characteristics())
                if (isReadWriteCharacteristic(c)) return true;
    return false;
}

// Returns a reference into accDict_, or to a static empty vector so that callers without a home or
// an entry still get something that outlives the call.
const std::vector<StressAccessorySelector::AccessoryRef>& StressAccessorySelector::listed() const {
    static const std::vector<AccessoryRef> none;
    if (!home_) return none;
    auto it = accDict_.find(home_->uniqueIdentifier());
    return it == accDict_.end() ? none : it->second;
}

std::optional<std::string> StressAccessorySelector::tableViewTitleForHeaderInSection(TableView&, std::int64_t section) {
    if (section == kAccessorySection) return home_ ? home_->name() : std::string();
    return std::string();
}

std::int64_t StressAccessorySelector::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    // An empty list still reports one row, which holds the "No valid accessories" text: 0
    // accessories give 1 row, 3 give 3.
    if (section == kAccessorySection) return std::max<std::int64_t>(static_cast<std::int64_t>(listed().size()), 1);
    return 1;
}

std::optional<double> StressAccessorySelector::tableViewHeightForRowAtIndexPath(TableView&,
                                                                               const IndexPath& indexPath) {
    if (indexPath.section == kAccessorySection && !listed().empty()) return StressAccessoryCell::kHeight;
    return std::nullopt;
}

std::shared_ptr<TableViewCell> StressAccessorySelector::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                     const IndexPath& indexPath) {
    const auto& accessories = listed();
    // Clamped before the cast to unsigned: -1 becomes row 0 instead of wrapping round to a huge
    // index.
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    // One plain cell serves both the clear row and the placeholder, told apart below by the
    // section.
    if (indexPath.section != kAccessorySection || accessories.empty() || row >= accessories.size()) {
        auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kCellIdentifier);
        cell->textLabel()->setText(indexPath.section == kClearSection ? "Clear accessories" : "No valid accessories");
        cell->detailTextLabel()->setText("");
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        return cell;
    }
    const auto& accessory = accessories[row];
    auto cell = std::dynamic_pointer_cast<StressAccessoryCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(StressAccessoryCell::kReuseIdentifier, indexPath));
    if (!cell) cell = StressAccessoryCell::make();
    auto name = cell->accessoryName.lock();
    auto services = cell->serviceNames.lock();
    auto count = cell->characteristicCount.lock();
    for (const auto& label : {name, services, count})
        if (label) label->setText("");
    // A reused cell keeps the mark of the row it last showed, and the switch below only ever sets
    // one, so it has to be reset first.
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    if (name) name->setText(accessory->name());
    // Scripts tap an accessory by its name: a cell of its own class has no text of its own.
    cell->setAccessibilityIdentifier("Stress Accessory " + accessory->name());
    if (services) services->setText(serviceNamesForAccessory(accessory));
    cell->setBackgroundColor(accessory->isReachable() ? Color::whiteColor() : Color::grayColor());
    switch (state_) {
        case kStressReadWriteByCharacteristic: {
            // Picks may span several accessories, so only those found on this one are counted:
            // three picks with two of them here show "2 ch". The comparison is by object, not by
            // identifier.
            const auto picked = accStress_->characteristics();
            int ticked = 0;
            for (const auto& service : accessory->services())
                if (service)
                    for (const auto& c : service->characteristics())
                        if (c && std::find(picked.begin(), picked.end(), c) != picked.end()) ++ticked;
            if (count) count->setText(std::to_string(ticked) + " ch");
            if (hasReadWriteCharacteristic(accessory)) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            break;
        }
        case kStressCameraStream:
            if (sameAccessory(accessory, camStress_->acc())) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
            break;
        case kStressReadWriteByAccessory:
            if (sameAccessory(accessory, accStress_->acc())) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
            break;
        default: break;
    }
    return cell;
}

void StressAccessorySelector::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, false);
    // Clears only the pick that belongs to the current state. By characteristic, that empties the
    // picks of all accessories, not just those listed here.
    if (indexPath.section == kClearSection) {
        switch (state_) {
            case kStressCameraStream: camStress_->setAcc(nullptr); break;
            case kStressReadWriteByCharacteristic: accStress_->setCharacteristics({}); break;
            case kStressReadWriteByAccessory: accStress_->setAcc(nullptr); break;
            default: break;
        }
        table.reloadData();
        return;
    }
    const auto& accessories = listed();
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    if (row >= accessories.size()) return;  // "No valid accessories"
    const auto accessory = accessories[row];
    switch (state_) {
        case kStressReadWriteByCharacteristic:
            // Returns without a reload since nothing was picked yet; viewWillAppear refreshes the
            // counts on the way back.
            if (hasReadWriteCharacteristic(accessory)) performSegueWithIdentifier("characteristicSelect", accessory);
            return;
        case kStressCameraStream: camStress_->setAcc(accessory); break;
        case kStressReadWriteByAccessory: accStress_->setAcc(accessory); break;
        default: break;
    }
    // Reloads the whole table because the checkmark has to leave the row picked before as well as
    // appear on the new one.
    table.reloadData();
}

void StressAccessorySelector::prepareForSegue(StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != "characteristicSelect") return;
    auto picker = std::dynamic_pointer_cast<StressCharacteristicSelector>(segue.destinationViewController());
    // The pointer form of any_cast yields null instead of throwing when the sender holds another
    // type. It needs the exact type, so the tap handler must go on passing an AccessoryRef.
    if (const auto* accessory = std::any_cast<AccessoryRef>(&sender); picker && accessory) picker->setAccessory(*accessory);
}

void StressAccessorySelector::doneWithTargets() { popToMainStressScreen(*this); }

}  // namespace vetrix
