#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run/TMTestCategory.h"
#include "app/screens/editor/TMTestDelegate.h"
#include "app/screens/editor/ToolboxLink.h"
#include "platform/ui/Control.h"
#include "platform/ui/SearchBarDelegate.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/SearchControllerDelegate.h"
#include "platform/ui/SearchResultsUpdating.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace trelmo {
class API;
class APICategory;
class Technology;
}  // namespace trelmo

namespace vetrix {

class APITableViewController;
class DMTechnologyDetailDelegate;

// The screen the toolbox pushes for a row.  Under application type 2 it lists the test cases of
// one catalogue category (titled by it, or "Cases"), adds one on a tap and all with "Add All".
// Under any other type it lists a technology's API categories (mode 0), each opening the screen on
// that category, or a category's APIs (mode 1), each added by its row's add button; a search bar
// over every API of the catalogue heads both.  Main queue only.
class TechnologyDetailsViewController : public platform::ui::ViewController,
                                        public SearchBarDismissal,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate,
                                        public platform::ui::SearchBarDelegate,
                                        public platform::ui::SearchControllerDelegate,
                                        public platform::ui::SearchResultsUpdating {
public:
    static constexpr const char* kDescriptionName = "TechnologyDetailsViewController";
    static constexpr double kEstimatedRowHeight = 91;
    static constexpr double kCategoryRowHeight = 70;
    static constexpr double kAPIRowHeight = 150;
    static constexpr double kFlashSeconds = 0.5;

    explicit TechnologyDetailsViewController(std::string nibName) : ViewController(std::move(nibName)) {}
    std::string className() const override { return "TechnologyDetailsViewController"; }

    // initWithNibName:bundle:testCategory:: mode 1 for a catalogue category; nothing when the
    // description name is blank.
    static std::shared_ptr<TechnologyDetailsViewController> initWithNibNameTestCategory(
        const std::string& nibName, std::shared_ptr<TMTestCategory> category);
    // initWithNibName:bundle:technology:mode:: the technology's API categories sorted by name.
    static std::shared_ptr<TechnologyDetailsViewController> initWithNibNameTechnology(
        const std::string& nibName, std::shared_ptr<trelmo::Technology> technology, std::uint64_t mode);
    // initWithNibName:bundle:apiCategory:mode:: the category's APIs sorted by shown name.
    static std::shared_ptr<TechnologyDetailsViewController> initWithNibNameApiCategory(
        const std::string& nibName, std::shared_ptr<trelmo::APICategory> category, std::uint64_t mode);

    void viewDidLoad() override;
    void addAllTestCaseButtonToNaviationBar();
    void addAllAPIs();
    // The add button of an API row (mode 1): the API at the button's tag to the delegate, the row
    // flashing for half a second.
    void addAPIToTest(const std::shared_ptr<platform::ui::Control>& sender);
    void disableSelectionForCell(const std::shared_ptr<platform::ui::TableViewCell>& cell);
    void dismissSearchBar() override;
    void searchBarSearchButtonClicked(platform::ui::SearchBar& bar) override;
    // Every API of the catalogue whose shown name holds the text, the test-case category's too.
    void updateSearchResultsForSearchController(platform::ui::SearchController& controller) override;
    // The number of the category's APIs offered here (all on an internal installation).
    static std::size_t offeredAPICount(const trelmo::APICategory& category);

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    std::shared_ptr<TMTestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TMTestDelegate> delegate) { delegate_ = std::move(delegate); }

    std::uint64_t toolboxMode = 0;
    std::shared_ptr<TMTestCategory> selectedCategory;
    std::shared_ptr<trelmo::Technology> selectedTechnology;
    std::shared_ptr<trelmo::APICategory> selectedAPICategory;
    std::vector<std::shared_ptr<trelmo::APICategory>> apiCategories;
    std::vector<std::shared_ptr<trelmo::API>> apis;
    std::weak_ptr<platform::ui::TableView> techDetailsTableView;
    std::shared_ptr<APITableViewController> resultsTableController;
    std::shared_ptr<DMTechnologyDetailDelegate> dmDelegate;
    std::shared_ptr<platform::ui::SearchController> searchController;

private:
    std::weak_ptr<TMTestDelegate> delegate_;
};

}  // namespace vetrix
