#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// The characteristics of one accessory that can be both read and written, service by service,
// for a run by characteristic: a tap ticks one (appending it to the run's list) or unticks it.
// Every service has its section; one without such characteristics says so.
class StressCharacteristicSelector : public platform::ui::TableViewController {
public:
    static constexpr const char* kSceneName = "StressCharacteristicSelector";
    static constexpr const char* kCellIdentifier = "Cell";
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;
    using ServiceRef = std::shared_ptr<platform::home::DXService>;
    using CharacteristicRef = AccessoryStressController::CharacteristicRef;

    StressCharacteristicSelector();
    std::string className() const override { return "StressCharacteristicSelector"; }

    const AccessoryRef& accessory() const { return accessory_; }
    void setAccessory(AccessoryRef accessory) { accessory_ = std::move(accessory); }

    void viewDidLoad() override;
    // Each service's read-write characteristics under its identifier, empty lists included.
    void generateValidChars();
    // The service's list; nothing when it has no entry.
    const std::vector<CharacteristicRef>* validChars(const ServiceRef& service) const;
    // "Done": back to the main stress screen.
    void doneWithTargets();

    // Table.
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, std::int64_t section) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return false;
    }

private:
    ServiceRef service(std::int64_t section) const;
    // The characteristic of a row, nothing for the "No read-write Characteristics" row.
    CharacteristicRef characteristicAt(const platform::ui::IndexPath& indexPath) const;

    AccessoryRef accessory_;
    std::shared_ptr<AccessoryStressController> stress_;
    std::map<std::string, std::vector<CharacteristicRef>> validChars_;
};

}  // namespace vetrix
