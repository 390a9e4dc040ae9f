#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/editor/TMTestDelegate.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewController.h"

namespace trelmo {
class API;
}

namespace vetrix {

class APISTableViewCell;

// A plain list of API rows: the results of a toolbox search.  An add button hands the API's
// identifier to `delegate` and flashes its row.  Main queue only.
class APITableViewController : public platform::ui::TableViewController {
public:
    static constexpr double kRowHeight = 150;
    static constexpr double kFlashSeconds = 0.5;

    APITableViewController() : TableViewController(platform::ui::TableViewStyle::Plain) {}
    std::string className() const override { return "APITableViewController"; }

    void viewDidLoad() override;

    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath&) override {
        return kRowHeight;
    }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    void addAPIToTest(const std::shared_ptr<platform::ui::Control>& sender);
    void disableSelectionForCell(const std::shared_ptr<platform::ui::TableViewCell>& cell);

    const std::optional<std::vector<std::shared_ptr<trelmo::API>>>& filteredAPIS() const { return filteredAPIS_; }
    void setFilteredAPIS(std::optional<std::vector<std::shared_ptr<trelmo::API>>> apis) {
        filteredAPIS_ = std::move(apis);
    }
    std::shared_ptr<TMTestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TMTestDelegate> delegate) { delegate_ = std::move(delegate); }

    // The API's image: its icon, then the icon's name before the first "." when the icon names an
    // image, then the icon of the last technology of its category without extension, then
    // "DocumentAPI".
    static std::shared_ptr<platform::ui::Image> imageForAPI(const trelmo::API& api);
    // An API row of `apis` at `row` (this list's rows and the details screen's), its add button wired to
    // `target`'s addAPIToTest.
    template <typename Target>
    static std::shared_ptr<platform::ui::TableViewCell> apiRow(platform::ui::TableView& table,
                                                               const std::vector<std::shared_ptr<trelmo::API>>& apis,
                                                               std::int64_t row, const std::shared_ptr<Target>& target);

private:
    static std::shared_ptr<APISTableViewCell> fillApiRow(platform::ui::TableView& table, const trelmo::API& api,
                                                         std::int64_t row);
    std::optional<std::vector<std::shared_ptr<trelmo::API>>> filteredAPIS_;
    std::weak_ptr<TMTestDelegate> delegate_;
};

}  // namespace vetrix

#include "app/screens/editor/APISTableViewCell.h"

namespace vetrix {

template <typename Target>
std::shared_ptr<platform::ui::TableViewCell> APITableViewController::apiRow(
    platform::ui::TableView& table, const std::vector<std::shared_ptr<trelmo::API>>& apis, std::int64_t row,
    const std::shared_ptr<Target>& target) {
    if (row < 0 || static_cast<std::size_t>(row) >= apis.size() || !apis[row]) return nullptr;
    auto cell = fillApiRow(table, *apis[row], row);
    if (!cell) return nullptr;
    if (auto button = cell->addAPIToTestButton.lock())
        button->addTarget(target, &Target::addAPIToTest, platform::ui::ControlEvent::TouchUpInside);
    return cell;
}

}  // namespace vetrix
