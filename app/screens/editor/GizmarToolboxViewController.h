#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/editor/ToolboxViewController.h"
#include "platform/foundation/Result.h"
#include "platform/ui/SearchBarDelegate.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/SearchControllerDelegate.h"
#include "platform/ui/SearchResultsUpdating.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace trelmo {
class Technology;
}

namespace vetrix {

class APITableViewController;
class DMTechnologyTableViewDelegate;

// The toolbox of the service-test screen.  Under application type 2 it lists the categories of
// the test-case catalogue (titled "Tests", with "Add All"); under any other type the technologies
// of the API catalogue ("Technologies") with a search bar over every API whose results show in an
// API list.  Loading makes sure the test database file exists.  Main queue only.
class GizmarToolboxViewController : public ToolboxViewController,
                                    public SearchBarDismissal,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public platform::ui::SearchBarDelegate,
                                    public platform::ui::SearchControllerDelegate,
                                    public platform::ui::SearchResultsUpdating {
public:
    static constexpr const char* kDescriptionName = "GizmarToolboxViewController";
    static constexpr const char* kCellIdentifier = "TechnologiesTableViewCellID";
    static constexpr const char* kHiddenTechnology = "DomoraTestCase";
    // A technology of this name is offered on an internal installation only.
    static constexpr const char* kInternalTechnology = "Test";
    static constexpr double kRowHeight = 70;

    GizmarToolboxViewController() : ToolboxViewController(kDescriptionName) {}
    std::string className() const override { return "GizmarToolboxViewController"; }

    void viewDidLoad() override;
    // Copies the seeded store when the documents folder has none, then fetches the technologies.
    void loadTechnologies();
    void addAddAllButton();
    // "Add All": every catalogue test case, in catalogue order, to a service-test screen delegate.
    void addAllAPIs();
    // Makes `object` both delegate and data source of the table; nothing for none.
    template <typename T>
    void replaceTableViewDelegate(const std::shared_ptr<T>& object) {
        auto table = technologiesTableView.lock();
        if (!object || !table) return;
        table->setDelegate(object);
        table->setDataSource(object);
    }
    // The search bar, when there is one, gives up the keyboard.
    void dismissSearchBar() override;
    void viewWillDisappear(bool animated) override;
    void searchBarSearchButtonClicked(platform::ui::SearchBar& bar) override;
    // Every change of the search text: the APIs outside the test-case catalogue's category whose
    // shown name holds it, into the results list.
    void updateSearchResultsForSearchController(platform::ui::SearchController& controller) override;
    // Offered outside an internal installation: a category holds an API offered there, and the
    // name is not "Test".
    static bool technologyIsOffered(const trelmo::Technology& technology);

    // Copies the store `seed` to `target` when no file is at `target`: through a private
    // temporary folder beside it and a link that never replaces a file, so the store never opens
    // a half-copied file and an existing one is never touched.  True when it copied.
    [[nodiscard]] static platform::foundation::Result<bool> copySeededStore(const std::filesystem::path& target,
                                                                           const std::filesystem::path& seed);

    // The technologies (type other than 2): one section, a row per technology.
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    // 70, or 0 for a technology that is not offered (outside an internal installation).
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    // The technology's API categories, pushed on the toolbox's stack.
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    std::weak_ptr<platform::ui::TableView> technologiesTableView;
    std::optional<std::vector<std::shared_ptr<trelmo::Technology>>> fetchedTechnologies;
    std::shared_ptr<APITableViewController> resultsTableController;
    std::shared_ptr<DMTechnologyTableViewDelegate> dmDelegate;
    std::shared_ptr<platform::ui::SearchController> searchController;

private:
    std::shared_ptr<trelmo::Technology> technologyAt(std::int64_t row) const;
};

}  // namespace vetrix
