#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/screens/editor/TMTestDelegate.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// The home toolbox's first screen: the homes of a home manager of its own, one row each; a row
// opens the home's accessories (DMToolboxDetailedViewController), which hand characteristics
// picked there to `testDelegate`.
//
// The home manager's delegate calls arrive on the home framework's queue: the screen takes them
// to the main queue and changes its list and table only there.
class DomoraToolboxViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public platform::home::DXHomeManagerDelegate {
public:
    static constexpr const char* kDescriptionName = "DomoraToolboxViewController";
    static constexpr double kRowHeight = 150;

    DomoraToolboxViewController() : ViewController(kDescriptionName) {}
    std::string className() const override { return "DomoraToolboxViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    std::shared_ptr<TMTestDelegate> testDelegate() const { return testDelegate_.lock(); }
    void setTestDelegate(const std::shared_ptr<TMTestDelegate>& delegate) { testDelegate_ = delegate; }
    const std::shared_ptr<platform::home::DXHomeManager>& homeManager() const { return homeManager_; }
    const std::vector<std::shared_ptr<platform::home::DXHome>>& homes() const { return homes_; }

    std::weak_ptr<platform::ui::TableView> homesTableView;

    // --- Table ---------------------------------------------------------------------------------
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // --- Home manager (any queue; the work runs on the main queue) --------------------------------
    void homeManagerDidUpdateHomes(const std::shared_ptr<platform::home::DXHomeManager>& manager) override;
    // A change of the primary home alone changes no row until the next reload.
    void homeManagerDidUpdatePrimaryHome(const std::shared_ptr<platform::home::DXHomeManager>&) {}
    void homeManagerDidAddHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                               const std::shared_ptr<platform::home::DXHome>& home) override;
    void homeManagerDidRemoveHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                                  const std::shared_ptr<platform::home::DXHome>& home) override;

private:
    // `change` runs on the main queue while the screen lives, then the table reloads.
    void onMainQueue(std::function<void(DomoraToolboxViewController&)> change);
    void reloadHomes();

    std::weak_ptr<TMTestDelegate> testDelegate_;
    std::shared_ptr<platform::home::DXHomeManager> homeManager_;
    std::vector<std::shared_ptr<platform::home::DXHome>> homes_;
};

}  // namespace vetrix
