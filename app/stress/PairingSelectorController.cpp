/*
 * Lists the accessories that are not paired yet and lets the user pick one, with its setup code,
 * as the target of the pairing stress run. Browser callbacks lead through refreshOnMainQueue to
 * getLatestState, which replaces the list that the table methods read. A tap leads through
 * selectAccessory and the prompt to the shared run controller, and the checkmark is drawn from the
 * name read back from there. viewDidLoad must run before the table asks for cells, because it sets
 * the run controller they use.
 */
#include "app/stress/PairingSelectorController.h"

#include "app/stress/StressScreenSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;
using platform::home::DXAccessoryBrowser;

PairingSelectorController::PairingSelectorController() : TableViewController(TableViewStyle::Grouped) {}

// Needs the screen to be owned by a shared_ptr already, so it must not be called from the
// constructor. The cast brings the base class's pointer back to this type.
std::shared_ptr<PairingSelectorController> PairingSelectorController::self() {
    return std::static_pointer_cast<PairingSelectorController>(shared_from_this());
}

void PairingSelectorController::viewDidLoad() {
    TableViewController::viewDidLoad();
    pairStress_ = PairingStressController::shared();
    browser_ = DXAccessoryBrowser::make();
    // Set before the search starts, so that an accessory reported at once already has a receiver.
    browser_->setDelegate(std::static_pointer_cast<platform::home::DXAccessoryBrowserDelegate>(self()));
    browser_->startSearchingForNewAccessories();
    auto done = BarButtonItem::withTitle("Done", BarButtonItemStyle::Done);
    // The screen reaches the button through its navigation item; a strong pointer in the action
    // would close a cycle and keep the screen alive.
    std::weak_ptr<PairingSelectorController> weak = self();
    done->setAction("doneWithTargets", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneWithTargets();
    });
    navigationItem()->setRightBarButtonItem(done);
    placeBelowNavigationBar(*tableView());
    // Shows what the browser already knows without waiting for its first callback.
    getLatestState();
}

void PairingSelectorController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // The browser does not exist until viewDidLoad has run.
    if (browser_) browser_->stopSearchingForNewAccessories();
}

void PairingSelectorController::getLatestState() {
    unboundAccessories_ = browser_ ? browser_->discoveredAccessories() : std::vector<AccessoryRef>{};
    if (isViewLoaded()) tableView()->reloadData();
}

void PairingSelectorController::refreshOnMainQueue() {
    std::weak_ptr<PairingSelectorController> weak = self();
    // Every refresh takes a complete snapshot, so several queued ones do no harm. The weak pointer
    // lets a screen that is gone by then simply be skipped.
    Queue::main()->async([weak] {
        if (auto screen = weak.lock()) screen->getLatestState();
    });
}

// The accessory passed in is not used: the whole list is read again, which handles finds and
// losses in the same way.
void PairingSelectorController::accessoryBrowserDidFindNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                                                    const AccessoryRef&) {
    refreshOnMainQueue();
}

void PairingSelectorController::accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                                                      const AccessoryRef&) {
    refreshOnMainQueue();
}

std::optional<std::string> PairingSelectorController::tableViewTitleForHeaderInSection(TableView&, std::int64_t) {
    return std::string("Unpaired Accessories");
}

std::int64_t PairingSelectorController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    // An empty list still reports one row, which carries the "No unpaired accessories found" text.
    return std::max<std::int64_t>(static_cast<std::int64_t>(unboundAccessories_.size()), 1);
}

std::shared_ptr<TableViewCell> PairingSelectorController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                       const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    // A reused cell may still show the checkmark of its former row.
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    // Clamped before the cast, since a negative row would wrap to a huge unsigned number.
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    if (row >= unboundAccessories_.size()) {
        cell->textLabel()->setText("No unpaired accessories found");
        return cell;
    }
    const auto name = unboundAccessories_[row]->name();
    cell->textLabel()->setText(name);
    // Compares names, which is also what the run searches by, so accessories with equal names are
    // marked together.
    if (name == pairStress_->accName()) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    return cell;
}

void PairingSelectorController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, false);
    const auto row = static_cast<std::size_t>(std::max<std::int64_t>(indexPath.row, 0));
    // The placeholder row can be tapped too but has no accessory behind it.
    if (row >= unboundAccessories_.size()) return;
    const auto accessory = unboundAccessories_[row];
    // The outcome is ignored, and the prompt opens without waiting for it.
    accessory->identifyWithCompletionHandler([](std::optional<platform::foundation::Error>) {});
    selectAccessory(accessory);
}

void PairingSelectorController::presentCodePrompt(const std::string& message, std::function<void(std::string)> enter) {
    auto alert = AlertController::make("Setup code", message, AlertControllerStyle::Alert);
    alert->addTextField([](TextField& field) {
        field.setKeyboardType(KeyboardType::NumberPad);
        field.setSecureTextEntry(true);
    });
    // The alert owns its actions, so a strong pointer to it in this handler would keep both alive.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::make("Enter", AlertActionStyle::Default, [weakAlert, enter](const auto&) {
        auto shown = weakAlert.lock();
        if (!shown || shown->textFields().empty()) return;
        enter(trimmedOfWhitespaceAndNewlines(shown->textFields().front()->text()));
    }));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

void PairingSelectorController::selectAccessory(const AccessoryRef& accessory) {
    if (!accessory) return;
    std::weak_ptr<PairingSelectorController> weak = self();
    // The prompt holds the accessory: one that the browser loses meanwhile is still stored.
    presentCodePrompt("Please enter the 8 digit setup code for " + accessory->name() + ".",
                      [weak, accessory](std::string code) {
                          auto screen = weak.lock();
                          if (!screen) return;
                          screen->pairStress_->setAccName(accessory->name());
                          screen->pairStress_->setAcc(accessory);
                          screen->pairStress_->setSetupCode(std::move(code));
                          // Reloads the table so that the checkmark moves to the accessory just
                          // chosen.
                          screen->getLatestState();
                      });
}

void PairingSelectorController::enterCode() {
    std::weak_ptr<PairingSelectorController> weak = self();
    presentCodePrompt("Please enter the 8 digit setup code", [weak](std::string code) {
        if (auto screen = weak.lock()) screen->pairStress_->setSetupCode(std::move(code));
    });
}

void PairingSelectorController::doneWithTargets() { popToMainStressScreen(*this); }

}  // namespace vetrix
