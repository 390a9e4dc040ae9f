/*
 * Lists the test cases of the category selected on the parent screen and hands chosen ones to that
 * screen's delegate. setupTestCases fills testCases, and the row count, the cells, the taps and
 * addAllTestCases all work from that list, so it has to run before the table loads.
 */
#include "app/screens/editor/DMTechnologyDetailDelegate.h"

#include "app/run/DMCertUtilities.h"
#include "app/screens/editor/TMTestCaseReceiver.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "app/screens/editor/TestCaseTableViewCell.h"

namespace vetrix {

using namespace platform::ui;

// Without a parent or a selected category the list becomes empty, which also drops earlier
// contents. The table is not reloaded here.
void DMTechnologyDetailDelegate::setupTestCases() {
    auto parent = parentVC.lock();
    testCases = parent && parent->selectedCategory
                    ? DMCertUtilities::sharedInstance().fetchTestCasesForCategory(parent->selectedCategory->name())
                    : std::vector<std::shared_ptr<TMTestCase>>{};
}

void DMTechnologyDetailDelegate::send(const std::shared_ptr<TMTestCase>& testCase) {
    auto parent = parentVC.lock();
    // A delegate that is not a TMTestCaseReceiver makes this cast null, and the test case is then
    // dropped silently.
    auto receiver = parent ? std::dynamic_pointer_cast<TMTestCaseReceiver>(parent->delegate()) : nullptr;
    if (receiver) receiver->addTMTestCase(testCase, parent);
}

void DMTechnologyDetailDelegate::addAllTestCases() {
    auto parent = parentVC.lock();
    if (testCases.empty() || !parent || !parent->delegate()) return;
    for (const auto& testCase : testCases) send(testCase);
}

std::int64_t DMTechnologyDetailDelegate::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(testCases.size());
}

std::shared_ptr<TableViewCell> DMTechnologyDetailDelegate::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                         const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<TestCaseTableViewCell>(
        table.dequeueReusableCellWithIdentifier(TestCaseTableViewCell::kReuseIdentifier));
    // The table gets a cell even for a row outside the list: the dequeued one unchanged, or a
    // plain one.
    if (!cell || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= testCases.size())
        return cell ? cell : std::make_shared<TableViewCell>();
    const auto& testCase = testCases[indexPath.row];
    // A missing text is written as an empty string, because a reused cell would otherwise keep the
    // previous row's text.
    if (auto label = cell->nameLabel.lock()) label->setText(testCase->display().value_or(""));
    if (auto label = cell->usageLabel.lock()) label->setText(testCase->usage().value_or(""));
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    cell->setAccessibilityIdentifier("Add Test " + testCase->name());
    return cell;
}

void DMTechnologyDetailDelegate::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < testCases.size()) send(testCases[indexPath.row]);
    table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace vetrix
