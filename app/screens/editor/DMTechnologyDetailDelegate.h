#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/run/TMTestCase.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace vetrix {

class TechnologyDetailsViewController;

// The details screen's table under application type 2: the test cases of its category in
// catalogue order; a tap, or "Add All", sends them to the toolbox's delegate.
class DMTechnologyDetailDelegate : public platform::ui::TableViewDataSource, public platform::ui::TableViewDelegate {
public:
    void setupTestCases();
    // Every test case in list order; nothing when there are none, the screen is gone or it has no
    // delegate.
    void addAllTestCases();

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(platform::ui::TableView&,
                                                                    const platform::ui::IndexPath&) override {
        return 91.0;
    }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    std::weak_ptr<TechnologyDetailsViewController> parentVC;
    std::weak_ptr<platform::ui::TableView> techDetailTableView;
    std::vector<std::shared_ptr<TMTestCase>> testCases;

private:
    void send(const std::shared_ptr<TMTestCase>& testCase);
};

}  // namespace vetrix
