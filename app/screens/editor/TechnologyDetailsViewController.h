#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/run/TMTestCategory.h"
#include "app/screens/editor/TMTestDelegate.h"
#include "app/screens/editor/ToolboxLink.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

class APITableViewController;
class DMTechnologyDetailDelegate;

// The screen the toolbox pushes for a row.  Under application type 2 it lists the test cases of
// one catalogue category (titled by it, or "Cases"), adds one on a tap and all with "Add All".
// The technology and API-category lists of the other types come with the API browser; until
// then the screen lists nothing under them.  Main queue only.
class TechnologyDetailsViewController : public platform::ui::ViewController,
                                        public SearchBarDismissal,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kDescriptionName = "TechnologyDetailsViewController";
    static constexpr double kEstimatedRowHeight = 91;

    explicit TechnologyDetailsViewController(std::string nibName) : ViewController(std::move(nibName)) {}
    std::string className() const override { return "TechnologyDetailsViewController"; }

    // initWithNibName:bundle:testCategory:: mode 1 for a catalogue category; nothing when the
    // description name is blank.
    static std::shared_ptr<TechnologyDetailsViewController> initWithNibNameTestCategory(
        const std::string& nibName, std::shared_ptr<TMTestCategory> category);

    void viewDidLoad() override;
    void addAllTestCaseButtonToNaviationBar();
    void addAllAPIs();
    void dismissSearchBar() override {}

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t) override { return 0; }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return std::make_shared<platform::ui::TableViewCell>();
    }

    std::shared_ptr<TMTestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TMTestDelegate> delegate) { delegate_ = std::move(delegate); }

    std::uint64_t toolboxMode = 0;
    std::shared_ptr<TMTestCategory> selectedCategory;
    std::weak_ptr<platform::ui::TableView> techDetailsTableView;
    std::shared_ptr<APITableViewController> resultsTableController;
    std::shared_ptr<DMTechnologyDetailDelegate> dmDelegate;

private:
    std::weak_ptr<TMTestDelegate> delegate_;
};

}  // namespace vetrix
