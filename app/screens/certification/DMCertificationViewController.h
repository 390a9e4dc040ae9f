#pragma once

#include <memory>
#include <string>

#include "app/screens/certification/DMTestViewController.h"

namespace vetrix {

// The service-test screen in certification mode: the header's certification layout, every
// enabled catalogue test case loaded into a new root when the view loads, and a table whose rows
// cannot be selected, opened or deleted.  Console, run control, settings, disclaimer and closing
// are the service-test screen's.  Main queue only, but for the upload button's two calls.
class DMCertificationViewController : public DMTestViewController {
public:
    static constexpr const char* kDismissTitle = "Dismiss";

    std::string className() const override { return "DMCertificationViewController"; }

    void viewDidLoad() override;
    // Every catalogue test case, in the catalogue's order, as the toolbox adds a picked one.
    void preloadAllDMTestCases();
    void lockTableView();

    std::optional<platform::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(
        platform::ui::TableView& table, const IndexPath& indexPath) override;

    // An alert with one "Dismiss" button that only closes it.
    void presentAlertWithTitleAndMessage(const std::string& title, const std::string& message);
    // From any thread: the header's upload button on the main queue, nothing once the screen is gone.
    void enableUploadButton();
    void disableUploadButton();
};

}  // namespace vetrix
