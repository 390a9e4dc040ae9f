#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// A launcher listing the product family's modes.  Nothing in the program shows it: start-up
// installs the certification screen as the window's root.  One row ("Trelmo"), or three
// ("Trelmo", "Certification", "Korsel") on an internal installation or with certification
// enabled; the rows always fill the table.  Only "Certification" leads anywhere.
class ViewController : public platform::ui::ViewController,
                       public platform::ui::TableViewDataSource,
                       public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr const char* kCertificationDescription = "CertificationViewController";

    std::string className() const override { return "ViewController"; }

    // The mode table (owned by the screen's view).
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    void setupView();
    void viewWillAppear(bool animated) override;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::Default;
    }
    bool shouldShowAllModes() const;

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::View> tableViewViewForFooterInSection(platform::ui::TableView& table,
                                                                        std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    void transitionToMain() {}
    void transitionToCertification();
    void transitionToKorsel() {}
    void openTrelmoTestAtPath(const std::string& /*path*/) {}

private:
    std::weak_ptr<platform::ui::TableView> tableView_;
};

}  // namespace vetrix
