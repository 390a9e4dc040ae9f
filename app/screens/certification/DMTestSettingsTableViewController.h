#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"
#include "app/screens/editor/TMTableViewCell.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewDataSource.h"
#include "platform/ui/CollectionViewDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldDelegate.h"

namespace vetrix {

// A setting row: a name, and either a switch or a text field.
class DMTestSettingTableViewCell : public TMTableViewCell {
public:
    using TMTableViewCell::TMTableViewCell;
    static std::string cellIdentifier() { return "DMTestSettingTableViewCell"; }
    std::string className() const override { return "DMTestSettingTableViewCell"; }

    std::weak_ptr<platform::ui::Label> settingNameLabel;
    std::weak_ptr<platform::ui::Switch> settingSwitch;
    std::weak_ptr<platform::ui::TextField> settingValueTextField;
};

class DMTestSettingResetTableViewCellDelegate {
public:
    virtual ~DMTestSettingResetTableViewCellDelegate() = default;
    virtual void resetButtonTapped() = 0;
};

// A row with one centred "Reset" button, which tells the delegate.
class DMTestSettingResetTableViewCell : public platform::ui::TableViewCell {
public:
    // initWithStyle:reuseIdentifier: with the button made and placed.
    static std::shared_ptr<DMTestSettingResetTableViewCell> make(platform::ui::TableViewCellStyle style,
                                                                 std::string reuseIdentifier);
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "DMTestSettingResetTableViewCell"; }

    std::shared_ptr<DMTestSettingResetTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DMTestSettingResetTableViewCellDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<platform::ui::Button>& resetButton() const { return resetButton_; }
    void resetButtonTapped();

private:
    void createButton();
    void addButtonToView();

    std::weak_ptr<DMTestSettingResetTableViewCellDelegate> delegate_;
    std::shared_ptr<platform::ui::Button> resetButton_;
};

// The accessory under test: whether the global settings apply, its name, setup code and time-out
// (the home name read-only), and the accessories found nearby, a pick of which takes its name.
// The values live in DMGlobalData: the rows show them, Done stores them after its checks.  The
// setup code is a secure field and reaches nothing but the credential store.
//
// Threads: the screen runs on the main queue; the browser's callbacks arrive on the home
// framework's queue and only touch the accessory registry (which guards itself) before every
// reload hops to the main queue.
class DMTestSettingsTableViewController : public platform::ui::TableViewController,
                                          public platform::ui::TextFieldDelegate,
                                          public platform::ui::CollectionViewDataSource,
                                          public platform::ui::CollectionViewDelegate,
                                          public DMTestSettingResetTableViewCellDelegate,
                                          public platform::home::DXAccessoryBrowserDelegate {
public:
    static constexpr const char* kDescriptionName = "DMTestSettingsTableViewController";
    static constexpr double kPickerRowHeight = 240;
    static constexpr double kPickerRowHeightPad = 480;
    static constexpr double kEstimatedRowHeight = 10;
    static constexpr double kTileSize = 90;
    static constexpr std::int64_t kMinimumTimeout = 60;
    static constexpr const char* kNoBreakSpace = "\u00A0";
    enum Section : std::int64_t { kEnableSection = 0, kSettingsSection = 1, kNearbySection = 2 };
    enum SettingsRow : std::int64_t { kHomeNameRow = 0, kAccessoryNameRow = 1, kSetupCodeRow = 2, kTimeoutRow = 3 };

    DMTestSettingsTableViewController();
    std::string className() const override { return "DMTestSettingsTableViewController"; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    void doneButtonTapped();

    // --- Table ----------------------------------------------------------------------------------
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 3; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& table,
                                                                std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // --- Accessory-name field -------------------------------------------------------------------
    bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                                const std::string& replacement) override;

    // --- Nearby accessories ---------------------------------------------------------------------
    std::int64_t numberOfSectionsInCollectionView(platform::ui::CollectionView&) override { return 1; }
    std::int64_t collectionViewNumberOfItemsInSection(platform::ui::CollectionView& view,
                                                      std::int64_t section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
        platform::ui::CollectionView& view, const platform::ui::IndexPath& indexPath) override;
    std::optional<platform::ui::Size> collectionViewLayoutSizeForItemAtIndexPath(
        platform::ui::CollectionView& view, platform::ui::CollectionViewFlowLayout& layout,
        const platform::ui::IndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(platform::ui::CollectionView& view,
                                                const platform::ui::IndexPath& indexPath) override;
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                             const std::shared_ptr<platform::home::DXAccessory>& accessory) override;
    void accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                               const std::shared_ptr<platform::home::DXAccessory>& accessory) override;

    // --- Reset (built, not offered by the table) ------------------------------------------------
    void resetButtonTapped() override;
    std::shared_ptr<DMTestSettingResetTableViewCell> createResetCell();

    const std::shared_ptr<DMAccessoryPickerTableViewCell>& accessoryPickercell() const { return accessoryPickercell_; }
    const std::shared_ptr<platform::home::DXAccessoryBrowser>& accessoryBrowser() const { return accessoryBrowser_; }

    // The display and saving rules for spaces in the accessory name.
    static std::string displayedAccessoryName(const std::string& stored);
    static std::string removeNonBreakingSpace(const std::string& text);

private:
    void beginBrowsingForAccessories();
    void stopBrowsingForAccesories();
    std::shared_ptr<DMAccessoryPickerTableViewCell> createAccessoryCell();
    void reloadGlobalSettingsData();
    void reloadAccessoryPicker();
    void updateAccessoryTiles();
    void loadInformationFromAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory);
    std::shared_ptr<DMTestSettingTableViewCell> settingCell(std::int64_t section, std::int64_t row);
    void presentValidationAlert(const std::string& title, const std::string& message);
    std::shared_ptr<DMTestSettingsTableViewController> self();

    std::shared_ptr<DMAccessoryPickerTableViewCell> accessoryPickercell_;
    std::shared_ptr<platform::home::DXAccessoryBrowser> accessoryBrowser_;
    // What the tiles show, in their order: the registry's list when the picker last caught up
    // with it.  The registry changes on the browser's queue; the tiles follow on the main queue.
    std::vector<std::shared_ptr<platform::home::DXAccessory>> shownAccessories_;
};

// The descriptions "DMTestSettingsTableViewController" and "DMTestSettingTableViewCell", and the
// screen under its description name.
void registerSettingsInterfaceDescriptions();

}  // namespace vetrix
