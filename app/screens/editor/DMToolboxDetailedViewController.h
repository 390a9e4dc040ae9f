#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/screens/editor/TMTestDelegate.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"
#include "platform/ui/Control.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

class CharacteristicsTableViewCell;

// The home toolbox's drill-down: a home's accessories (mode 1), an accessory's services (mode 2)
// or a service's characteristics with their live values (mode 3), each row of modes 1 and 2
// opening the next level.  At the characteristic level the screen turns value notifications on
// while it is shown (off again when it goes), reads every row's value as the row is configured,
// and a row's add button hands its characteristic to `testDelegate`.
//
// The home framework answers on its own queue: reads and notifications are taken to the main
// queue, where the rows are written.
class DMToolboxDetailedViewController : public platform::ui::ViewController,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate,
                                        public platform::home::DXHomeDelegate,
                                        public platform::home::DXAccessoryDelegate {
public:
    static constexpr const char* kDescriptionName = "DMToolboxDetailedViewController";
    static constexpr const char* kServiceCellIdentifier = "DetailedCellIdentifier";
    static constexpr std::uint64_t kModeAccessories = 1;
    static constexpr std::uint64_t kModeServices = 2;
    static constexpr std::uint64_t kModeCharacteristics = 3;
    static constexpr double kRowHeight = 150;
    static constexpr double kCharacteristicRowHeight = 160;

    explicit DMToolboxDetailedViewController(std::string nibName) : ViewController(std::move(nibName)) {}
    ~DMToolboxDetailedViewController() override;
    std::string className() const override { return "DMToolboxDetailedViewController"; }

    // initWithNibName:bundle:home:mode:, …accessory:home:mode:, …accessoryService:home:mode:;
    // nothing when the description name is empty or only white space.
    static std::shared_ptr<DMToolboxDetailedViewController> initWithNibNameHome(
        const std::string& nibName, std::shared_ptr<platform::home::DXHome> home, std::uint64_t mode);
    static std::shared_ptr<DMToolboxDetailedViewController> initWithNibNameAccessory(
        const std::string& nibName, std::shared_ptr<platform::home::DXAccessory> accessory,
        std::shared_ptr<platform::home::DXHome> home, std::uint64_t mode);
    static std::shared_ptr<DMToolboxDetailedViewController> initWithNibNameAccessoryService(
        const std::string& nibName, std::shared_ptr<platform::home::DXService> service,
        std::shared_ptr<platform::home::DXHome> home, std::uint64_t mode);
    void commonInit() {}

    void viewDidLoad() override;
    void setup();
    void handleRefresh(const std::shared_ptr<platform::ui::Control>& sender);
    // Mode 3 only: notifications on or off for every characteristic of the service that supports them.
    void setNotificationsEnabled(bool enabled);
    // A characteristic row's add button: the characteristic at the button's tag to the test delegate.
    void addAPIToTest(const std::shared_ptr<platform::ui::Control>& sender);

    std::shared_ptr<TMTestDelegate> testDelegate() const { return testDelegate_.lock(); }
    void setTestDelegate(const std::shared_ptr<TMTestDelegate>& delegate) { testDelegate_ = delegate; }
    std::uint64_t toolboxMode() const { return toolboxMode_; }
    const std::shared_ptr<platform::home::DXHome>& selectedHome() const { return selectedHome_; }
    const std::shared_ptr<platform::home::DXAccessory>& selectedAccessory() const { return selectedAccessory_; }
    const std::shared_ptr<platform::home::DXService>& selectedAccessoryService() const {
        return selectedAccessoryService_;
    }
    const std::shared_ptr<platform::ui::RefreshControl>& refreshControl() const { return refreshControl_; }

    std::weak_ptr<platform::ui::TableView> dmToolboxDetailedTableView;

    // --- Table ---------------------------------------------------------------------------------
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // --- Home and accessory delegates (any queue) ------------------------------------------------
    // Nothing changes: the accessory list follows at the next reload.
    void homeDidAddAccessory(const std::shared_ptr<platform::home::DXHome>&,
                             const std::shared_ptr<platform::home::DXAccessory>&) override {}
    void homeDidRemoveAccessory(const std::shared_ptr<platform::home::DXHome>&,
                                const std::shared_ptr<platform::home::DXAccessory>&) override {}
    // A value notification: the new value's text in the row's detail line, then every row reads again.
    void accessoryServiceDidUpdateValueForCharacteristic(
        const std::shared_ptr<platform::home::DXAccessory>& accessory,
        const std::shared_ptr<platform::home::DXService>& service,
        const std::shared_ptr<platform::home::DXCharacteristic>& characteristic) override;
    // Mode 1: the accessory's row takes its new name.  Main queue.
    void accessoryDidUpdateName(const std::shared_ptr<platform::home::DXAccessory>& accessory);

private:
    std::shared_ptr<DMToolboxDetailedViewController> self();
    std::shared_ptr<platform::ui::TableViewCell> accessoryRow(platform::ui::TableView& table, std::int64_t row);
    std::shared_ptr<platform::ui::TableViewCell> serviceRow(platform::ui::TableView& table, std::int64_t row);
    std::shared_ptr<platform::ui::TableViewCell> characteristicRow(platform::ui::TableView& table, std::int64_t row);
    // A read's answer for the row, written only while the row still shows that characteristic.
    static void showReadValue(CharacteristicsTableViewCell& cell,
                              const std::shared_ptr<platform::home::DXCharacteristic>& characteristic,
                              const std::optional<platform::foundation::Error>& error);
    void reloadTable();

    std::weak_ptr<TMTestDelegate> testDelegate_;
    std::uint64_t toolboxMode_ = 0;
    std::shared_ptr<platform::home::DXHome> selectedHome_;
    std::shared_ptr<platform::home::DXAccessory> selectedAccessory_;
    std::shared_ptr<platform::home::DXService> selectedAccessoryService_;
    std::shared_ptr<platform::ui::RefreshControl> refreshControl_;
};

}  // namespace vetrix
