#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/editor/ToolboxViewController.h"
#include "platform/foundation/Result.h"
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
// of the API catalogue ("Technologies").  Loading makes sure the test database file exists.
// Main queue only.
class GizmarToolboxViewController : public ToolboxViewController,
                                    public SearchBarDismissal,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kDescriptionName = "GizmarToolboxViewController";
    static constexpr const char* kCellIdentifier = "TechnologiesTableViewCellID";
    static constexpr const char* kHiddenTechnology = "DomoraTestCase";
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
    // No search bar exists under type 2; the technology search comes with the API browser.
    void dismissSearchBar() override {}

    // Copies the store `seed` to `target` when no file is at `target`: through a private
    // temporary folder beside it and a link that never replaces a file, so the store never opens
    // a half-copied file and an existing one is never touched.  True when it copied.
    [[nodiscard]] static platform::foundation::Result<bool> copySeededStore(const std::filesystem::path& target,
                                                                           const std::filesystem::path& seed);

    // The technologies (type other than 2): one section, a row per technology.
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath&) override {
        return kRowHeight;
    }

    std::weak_ptr<platform::ui::TableView> technologiesTableView;
    std::optional<std::vector<std::shared_ptr<trelmo::Technology>>> fetchedTechnologies;
    std::shared_ptr<APITableViewController> resultsTableController;
    std::shared_ptr<DMTechnologyTableViewDelegate> dmDelegate;
};

}  // namespace vetrix
