#include "app/stress/AccessoryStressTableViewController.h"

#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressHomeSelector.h"
#include "app/stress/StressResultController.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXHome.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;

AccessoryStressTableViewController::AccessoryStressTableViewController() : TableViewController(TableViewStyle::Grouped) {}

void AccessoryStressTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    testType_ = kStressReadWriteByAccessory;
    hasDeletedLogs = true;
    camStress = CameraStreamStressController::shared();
    accStress = AccessoryStressController::shared();
    pairStress = PairingStressController::shared();
    thresholds = camStress->timeoutThresholds().value_or(std::vector<double>{});
    state = kIdle;

    auto item = navigationItem();
    item->setTitle("Stress Tester");
    item->setBackBarButtonItem(BarButtonItem::withTitle("Back", BarButtonItemStyle::Plain));
    auto close = BarButtonItem::withTitle("Close", BarButtonItemStyle::Done);
    std::weak_ptr<AccessoryStressTableViewController> weak =
        std::static_pointer_cast<AccessoryStressTableViewController>(shared_from_this());
    close->setAction("dismissView", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->dismissView();
    });
    item->setRightBarButtonItem(close);
}

void AccessoryStressTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    reloadTableView();
}

void AccessoryStressTableViewController::reloadTableView() {
    std::weak_ptr<AccessoryStressTableViewController> weak =
        std::static_pointer_cast<AccessoryStressTableViewController>(shared_from_this());
    platform::dispatch::Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (!screen || !screen->isViewLoaded()) return;
        if (auto table = screen->tableView()) table->reloadData();
    });
}

void AccessoryStressTableViewController::prepareForSegue(StoryboardSegue& segue, const std::any& sender) {
    const auto& id = segue.identifier();
    auto destination = segue.destinationViewController();
    if (id == "results") {
        auto list = std::dynamic_pointer_cast<StressResultController>(destination);
        if (const auto* results = std::any_cast<StressResultController::Results>(&sender); list && results)
            list->setResults(*results);
    } else if (id == "selectPaired") {
        if (auto picker = std::dynamic_pointer_cast<StressAccessorySelector>(destination)) {
            picker->setState(testType_);
            if (const auto* home = std::any_cast<std::shared_ptr<platform::home::DXHome>>(&sender))
                picker->setHome(*home);
        }
    } else if (id == "selectHome") {
        if (auto picker = std::dynamic_pointer_cast<StressHomeSelector>(destination)) picker->setTestMode(testType_);
    }
    // "selectUnpaired": the pairing target picker takes nothing.
}

void AccessoryStressTableViewController::dismissView() {
    for (const std::shared_ptr<StressRunController>& controller :
         {std::static_pointer_cast<StressRunController>(camStress), std::static_pointer_cast<StressRunController>(accStress),
          std::static_pointer_cast<StressRunController>(pairStress)}) {
        if (!controller) continue;
        controller->abortRun();
        controller->resetRun();
    }
    if (refreshTimer) {
        refreshTimer->invalidate();
        refreshTimer.reset();
    }
    // The stack this screen is the root of was presented: the dismissal closes it.
    if (auto navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
    else dismissViewControllerAnimated(true);
}

}  // namespace vetrix
