#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/PairingStressController.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// The target of a pairing stress run: the accessories not paired yet, as its own browser finds
// and loses them (it searches from load until the screen is about to disappear).  A tap asks the
// accessory to identify itself and asks for its setup code; "Enter" writes name, accessory and
// the trimmed code into the shared pairing run controller, the one place the code is kept.  The
// code is entered masked and never logged.
//
// Threads: the screen runs on the main queue; the browser's callbacks arrive on the home
// framework's queue and hop to the main queue before they touch the list or the table.
class PairingSelectorController : public platform::ui::TableViewController,
                                  public platform::home::DXAccessoryBrowserDelegate {
public:
    static constexpr const char* kSceneName = "PairingSelectorController";
    static constexpr const char* kCellIdentifier = "Cell";
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;

    PairingSelectorController();
    std::string className() const override { return "PairingSelectorController"; }

    const std::vector<AccessoryRef>& unboundAccessories() const { return unboundAccessories_; }
    const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser() const { return browser_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // A new snapshot of the browser's accessories, and the table reloaded.
    void getLatestState();
    // The setup-code prompt for `accessory`.
    void selectAccessory(const AccessoryRef& accessory);
    // The setup-code prompt alone: "Enter" changes only the code.
    void enterCode();
    // "Done": back to the main stress screen.
    void doneWithTargets();

    // Table.
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, std::int64_t section) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return false;
    }

    // Browser delegate (framework queue).
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                             const AccessoryRef& accessory) override;
    void accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                               const AccessoryRef& accessory) override;

private:
    std::shared_ptr<PairingSelectorController> self();
    void refreshOnMainQueue();
    // A "Setup code" prompt with `message`; "Enter" hands the trimmed code to `enter`.
    void presentCodePrompt(const std::string& message, std::function<void(std::string)> enter);

    std::vector<AccessoryRef> unboundAccessories_;
    std::shared_ptr<PairingStressController> pairStress_;
    std::shared_ptr<platform::home::DXAccessoryBrowser> browser_;
};

}  // namespace vetrix
