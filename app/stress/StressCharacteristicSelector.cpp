/*
 * Shows one accessory's services as sections and their read-write characteristics as rows, and
 * toggles each tapped one in the shared stress controller's pick list. The rows are collected once
 * at load, keyed by service identifier, so the accessory has to be set before then. Drawing and
 * tapping both resolve an index path through characteristicAt(), so they agree on what a row
 * stands for. The pick list is shared by all accessories, and this screen changes only the entry
 * that was tapped.
 */
#include "app/stress/StressCharacteristicSelector.h"

#include <algorithm>

#include "app/stress/Model.h"
#include "app/stress/StressScreenSupport.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

using namespace platform::ui;

StressCharacteristicSelector::StressCharacteristicSelector() : TableViewController(TableViewStyle::Grouped) {}

void StressCharacteristicSelector::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(accessory_ ? accessory_->name() : std::string());
    stress_ = AccessoryStressController::shared();
    generateValidChars();
    auto done = BarButtonItem::withTitle("Done", BarButtonItemStyle::Done);
    std::weak_ptr<StressCharacteristicSelector> weak =
        std::static_pointer_cast<StressCharacteristicSelector>(shared_from_this());
    done->setAction("doneWithTargets", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneWithTargets();
    });
    navigationItem()->setRightBarButtonItem(done);
    placeBelowNavigationBar(*tableView());
}

// Starts from an empty map, so a repeated call leaves nothing behind from an earlier accessory. A
// service without a match gets an empty list, not a missing entry.
void StressCharacteristicSelector::generateValidChars() {
    validChars_.clear();
    if (!accessory_) return;
    for (const auto& s : accessory_->services()) {
        if (!s) continue;
        std::vector<CharacteristicRef> list;
        for (const auto& c : s->characteristics())
            if (isReadWriteCharacteristic(c)) list.push_back(c);
        validChars_[s->uniqueIdentifier()] = std::move(list);
    }
}

const std::vector<StressCharacteristicSelector::CharacteristicRef>* StressCharacteristicSelector::validChars(
    const ServiceRef& service) const {
    // Null means an unknown service and an empty list means a known one with nothing to offer;
    // callers treat both as no characteristics. The pointer leads into validChars_ and is good
    // only until the map is rebuilt.
    if (!service) return nullptr;
    auto it = validChars_.find(service->uniqueIdentifier());
    return it == validChars_.end() ? nullptr : &it->second;
}

StressCharacteristicSelector::ServiceRef StressCharacteristicSelector::service(std::int64_t section) const {
    if (!accessory_ || section < 0) return nullptr;
    const auto& services = accessory_->services();
    // The negative check above has to come first, as the cast would turn -1 into a huge index.
    return static_cast<std::size_t>(section) < services.size() ? services[static_cast<std::size_t>(section)] : nullptr;
}

StressCharacteristicSelector::CharacteristicRef StressCharacteristicSelector::characteristicAt(
    const IndexPath& indexPath) const {
    const auto* list = validChars(service(indexPath.section));
    // Null also identifies the placeholder row: for an empty list, row 0 fails the test as 0 >= 0.
    // The cell then shows its text and a tap does nothing.
    if (!list || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= list->size()) return nullptr;
    return (*list)[static_cast<std::size_t>(indexPath.row)];
}

std::int64_t StressCharacteristicSelector::numberOfSectionsInTableView(TableView&) {
    return accessory_ ? static_cast<std::int64_t>(accessory_->services().size()) : 0;
}

std::optional<std::string> StressCharacteristicSelector::tableViewTitleForHeaderInSection(TableView&,
                                                                                         std::int64_t section) {
    auto s = service(section);
    return s ? std::optional<std::string>(s->name()) : std::nullopt;
}

std::int64_t StressCharacteristicSelector::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    const auto* list = validChars(service(section));
    // Keeps one row in a section without characteristics, so its placeholder has a place: an empty
    // list gives 1, a list of three gives 3.
    return list && !list->empty() ? static_cast<std::int64_t>(list->size()) : 1;
}

std::shared_ptr<TableViewCell> StressCharacteristicSelector::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                          const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kCellIdentifier);
    cell->detailTextLabel()->setText("");
    auto c = characteristicAt(indexPath);
    if (!c) {
        cell->textLabel()->setText("No read-write Characteristics");
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        return cell;
    }
    cell->textLabel()->setText(Model::translateType(c->characteristicType(), c));
    const auto picked = stress_->characteristics();
    cell->setAccessoryType(std::find(picked.begin(), picked.end(), c) != picked.end()
                               ? TableViewCellAccessoryType::Checkmark
                               : TableViewCellAccessoryType::None);
    return cell;
}

void StressCharacteristicSelector::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Done before the early return, so that a tapped placeholder row does not stay highlighted.
    table.deselectRowAtIndexPath(indexPath, false);
    auto c = characteristicAt(indexPath);
    if (!c) return;
    // Works on a copy and stores the whole list back. With picks [a, b], tapping b leaves [a], and
    // tapping it again appends it to give [a, b]; picks made on other accessories pass through
    // unchanged.
    auto picked = stress_->characteristics();
    if (auto it = std::find(picked.begin(), picked.end(), c); it != picked.end()) picked.erase(it);
    else picked.push_back(c);
    stress_->setCharacteristics(std::move(picked));
    // One row is enough here, since picks are independent and a tap changes no other row's mark.
    table.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::Fade);
}

// Has nothing to save, because each tap has already stored its change in the controller.
void StressCharacteristicSelector::doneWithTargets() { popToMainStressScreen(*this); }

}  // namespace vetrix
