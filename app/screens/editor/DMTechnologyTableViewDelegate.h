#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/TMTestCategory.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// The toolbox's table under application type 2: the catalogue's enabled categories, sorted by
// name ignoring case; a row opens the category's test cases.
class DMTechnologyTableViewDelegate : public platform::ui::TableViewDataSource,
                                      public platform::ui::TableViewDelegate,
                                      public std::enable_shared_from_this<DMTechnologyTableViewDelegate> {
public:
    static constexpr const char* kCategoryImage = "tech_domora";
    static constexpr const char* kProgressIdentifier = "toolbox.progress";
    using Categories = std::vector<std::shared_ptr<TMTestCategory>>;

    // Writes the catalogue into the test database off the main queue, then lists its categories
    // once the records are in the main context.  Meanwhile the table lists nothing and its header
    // shows a spinning activity indicator.  Main queue; the delegate is held by a shared_ptr.
    void parseTestCases();
    bool isImporting() const { return importing_; }
    // Top-down merge sort by name, ignoring case; names equal but for case keep their order.
    static Categories sortTestCaseCategories(const Categories& categories);
    static Categories mergeCategories(const Categories& left, const Categories& right);
    // An image name's image, else (for a name with ".") the image of the part before the first ".".
    static std::shared_ptr<platform::ui::Image> imageNamedWithFallback(const std::string& name);

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath&) override {
        return 70.0;
    }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    Categories fetchedTestCases;
    std::weak_ptr<platform::ui::ViewController> parentVC;
    // The table that shows the categories (and the progress while the import runs).
    std::weak_ptr<platform::ui::TableView> tableView;

private:
    void showCategories(const std::optional<std::vector<std::string>>& names);
    bool importing_ = false;
};

}  // namespace vetrix
