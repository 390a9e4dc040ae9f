/*
 * Adapts the step editor for the service-test screen by changing the base class's answers for one
 * section. While the flag read in viewDidLoad is set, the parameters section keeps its rows but
 * gets zero heights and hidden cells; other sections pass through as the base class answers. It
 * also hands the stored test-case results to a results screen.
 */
#include "app/screens/certification/DMTestDetailsViewController.h"

#include "app/screens/certification/DMResultsTableViewController.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;

void DMTestDetailsViewController::viewDidLoad() {
    TestDetailsTableViewController::viewDidLoad();
    // Read once per load; a later change of the global setting reaches this screen only through
    // setGlobalSettingsEnabled.
    globalSettingsEnabled_ = trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled();
    if (auto description = InterfaceDescription::named("TestCaseTableViewCell"))
        tableView()->registerNib(description, "TestCaseTableViewCell");
}

std::optional<double> DMTestDetailsViewController::tableViewHeightForHeaderInSection(TableView& table,
                                                                                    std::int64_t section) {
    auto height = TestDetailsTableViewController::tableViewHeightForHeaderInSection(table, section);
    // Zero is a real height, whereas an empty optional leaves the choice to the table.
    if (section == kParametersSection && globalSettingsEnabled_) return 0.0;
    return height;
}

std::optional<double> DMTestDetailsViewController::tableViewHeightForRowAtIndexPath(TableView& table,
                                                                                   const IndexPath& indexPath) {
    auto height = TestDetailsTableViewController::tableViewHeightForRowAtIndexPath(table, indexPath);
    if (indexPath.section == kParametersSection && globalSettingsEnabled_) return 0.0;
    return height;
}

std::shared_ptr<TableViewCell> DMTestDetailsViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = TestDetailsTableViewController::tableViewCellForRowAtIndexPath(table, indexPath);
    // Hiding the cell backs up the zero height: the row is still counted, so the table can ask for
    // its cell.
    if (cell && indexPath.section == kParametersSection && globalSettingsEnabled_) cell->setHidden(true);
    return cell;
}

void DMTestDetailsViewController::viewIterationResults() {
    auto results = std::make_shared<DMResultsTableViewController>();
    results->setTestCaseResults(testCaseResults_);
    presentViewController(std::make_shared<NavigationController>(results), true, nullptr);
}

void DMTestDetailsViewController::dismissViewController() { dismissViewControllerAnimated(true); }

}  // namespace vetrix
