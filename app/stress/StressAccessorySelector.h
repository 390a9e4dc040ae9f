#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// The paired accessories of one home for the characteristic and camera stress runs, bridged
// accessories right under their bridge.  By accessory (state 0) and for cameras (state 2) a tap
// picks the run's accessory (a checkmark); by characteristic (state 1) a row shows how many of
// its characteristics are picked and leads on to the characteristic picker when it has any that
// can be read and written.  A second section clears the picks of the run.  The list is built
// once per load; marks and reachability colours follow at each appearance.
class StressAccessorySelector : public platform::ui::TableViewController {
public:
    static constexpr const char* kSceneName = "StressAccessorySelector";
    static constexpr const char* kCellIdentifier = "Cell";
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;
    using Filter = std::function<bool(const AccessoryRef&)>;

    StressAccessorySelector();
    std::string className() const override { return "StressAccessorySelector"; }

    std::int32_t state() const { return state_; }
    void setState(std::int32_t state) { state_ = state; }
    const HomeRef& home() const { return home_; }
    void setHome(HomeRef home) { home_ = std::move(home); }
    // Home identifier -> its accessories in the order the table lists them.
    const std::map<std::string, std::vector<AccessoryRef>>& accDict() const { return accDict_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any& sender) override;

    // For each home: its accessories (cameras only for a camera run), the roots (not bridged)
    // first, each bridge's accessories inserted right behind it (so in the reverse of the
    // bridge's own order), then the bridged accessories whose bridge is not listed.
    void sortAccessoriesIn(const std::vector<HomeRef>& homes, std::map<std::string, std::vector<AccessoryRef>>& into) const;
    // The accessory's service names but its information and lock-management services, joined
    // with ", "; "No controllable services" when none is left.
    static std::string serviceNamesForAccessory(const AccessoryRef& accessory);
    // Whether one of the accessory's characteristics can be both read and written.
    static bool hasReadWriteCharacteristic(const AccessoryRef& accessory);
    // "Done": back to the main stress screen.
    void doneWithTargets();

    // Table.
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 2; }
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, std::int64_t section) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return false;
    }

private:
    // The listed accessories of the home.
    const std::vector<AccessoryRef>& listed() const;

    std::int32_t state_ = 0;
    HomeRef home_;
    std::map<std::string, std::vector<AccessoryRef>> accDict_;
    Filter cameras_;
    Filter bridges_;
    std::shared_ptr<AccessoryStressController> accStress_;
    std::shared_ptr<CameraStreamStressController> camStress_;
};

}  // namespace vetrix
