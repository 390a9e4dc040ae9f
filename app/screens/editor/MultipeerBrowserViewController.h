#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/editor/TMTestDelegate.h"
#include "framework/peer/TMMultipeerDelegates.h"
#include "framework/peer/TMMultipeerDevice.h"
#include "platform/ui/TableViewController.h"

namespace trelmo {
class TMMultipeerManager;
}  // namespace trelmo

namespace vetrix {

class AppDelegate;

// The peer-device browser: the linked device in section 0 and the devices found nearby in
// section 1.  A tap on a found device invites it; "Disconnect" on the linked row resets the link.
// It starts browsing and advertising each time it appears and stops neither when it closes.
//
// Threads: the screen runs on the main queue.  The manager calls reloadData and presentAlert from
// any thread; both move to the main queue, where the screen copies the linked device and the
// found list, and the table reads only those copies.  A row past the end of the copy (asked for
// before the pending reload) shows empty.
class MultipeerBrowserViewController : public platform::ui::TableViewController,
                                       public trelmo::TMMultipeerBrowserDelegate {
public:
    static constexpr const char* kDescriptionName = "MultipeerBrowserViewController";
    static constexpr double kConnectedRowHeight = 76;
    static constexpr double kDeviceRowHeight = 56;

    // `initWithNibName:bundle:testDelegate:`: the screen that opens the browser is kept.
    static std::shared_ptr<MultipeerBrowserViewController> make(std::shared_ptr<TMTestDelegate> testDelegate);
    MultipeerBrowserViewController();
    std::string className() const override { return "MultipeerBrowserViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void doneButtonTapped();

    // Browser delegate (any thread).
    void presentAlert(const trelmo::TMAlertDescription& alert) override;
    void reloadData() override;

    // Table.
    int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 2; }
    int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override {
        return indexPath.section == 0;
    }
    std::optional<platform::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(
        platform::ui::TableView&, const platform::ui::IndexPath&) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::ui::TableView&,
                                                         const platform::ui::IndexPath&) override {
        return false;
    }
    std::optional<std::vector<std::shared_ptr<platform::ui::TableViewRowAction>>> tableViewEditActionsForRowAtIndexPath(
        platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

    const std::shared_ptr<TMTestDelegate>& testDelegate() const { return testDelegate_; }
    const std::shared_ptr<AppDelegate>& appDelegate() const { return appDelegate_; }

private:
    std::shared_ptr<MultipeerBrowserViewController> self();
    std::shared_ptr<trelmo::TMMultipeerManager> manager() const;
    // Main queue: the copies the table reads.
    void takeCopies();

    std::shared_ptr<TMTestDelegate> testDelegate_;
    std::shared_ptr<AppDelegate> appDelegate_;
    std::optional<trelmo::TMMultipeerDevice> linked_;
    std::vector<trelmo::TMMultipeerDevice> found_;
};

}  // namespace vetrix
