#pragma once

#include "app/screens/editor/TestDetailsTableViewController.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// The step editor as the service-test screen opens it.  While the global settings are on (as the
// view loads), the step's input parameters are neither shown nor editable here: the test cases
// take the accessory's values from the global settings.  "View Iteration Results" opens the
// per-test-case results of the screen's last completed run.
class DMTestDetailsViewController : public TestDetailsTableViewController {
public:
    using TestDetailsTableViewController::TestDetailsTableViewController;
    std::string className() const override { return "DMTestDetailsViewController"; }

    static std::shared_ptr<DMTestDetailsViewController> make(const std::string& nibName,
                                                             const std::optional<std::string>& identifier,
                                                             Enums testEnums) {
        return TestDetailsTableViewController::make<DMTestDetailsViewController>(nibName, identifier,
                                                                                 std::move(testEnums));
    }

    const platform::foundation::Array& testCaseResults() const { return testCaseResults_; }
    void setTestCaseResults(platform::foundation::Array results) { testCaseResults_ = std::move(results); }
    bool globalSettingsEnabled() const { return globalSettingsEnabled_; }
    void setGlobalSettingsEnabled(bool on) { globalSettingsEnabled_ = on; }

    void viewDidLoad() override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& table,
                                                            std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void viewIterationResults() override;
    void dismissViewController();

private:
    platform::foundation::Array testCaseResults_;
    bool globalSettingsEnabled_ = false;
};

}  // namespace vetrix
