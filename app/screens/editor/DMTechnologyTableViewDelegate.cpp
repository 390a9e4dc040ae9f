/*
 * Shows the test categories in a table and opens a details screen for a tapped one. parseTestCases
 * empties the list, puts a progress header on the table and starts the background import; the
 * import's answer reaches showCategories, which filters the names, builds and sorts the
 * categories, removes the header and reloads. The row methods index into fetchedTestCases, so both
 * steps reload the table after changing it.
 */
#include "app/screens/editor/DMTechnologyTableViewDelegate.h"

#include "app/run/DMCertUtilities.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "app/screens/editor/ToolboxViewController.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace vetrix {

using namespace platform::ui;

namespace {

constexpr const char* kCellIdentifier = "TechnologiesTableViewCellID";

// True when `a` orders after `b`, ignoring case.
bool ordersAfter(const std::string& a, const std::string& b) {
    // The comparison is strict: for "Lock" and "lock" it is false both ways, which the merge needs
    // to keep equal names in order.
    return platform::foundation::text::lowercase(a) > platform::foundation::text::lowercase(b);
}

// The table's header while the import runs: a spinning indicator and a line saying what it waits for.
std::shared_ptr<View> importProgressView(double tableWidth) {
    const double width = tableWidth > 0 ? tableWidth : 320;  // before the first layout
    auto header = std::make_shared<View>();
    header->setFrame(Rect(0, 0, width, 64));
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Large);
    spinner->setFrame(Rect(12, 12, 40, 40));
    spinner->setAccessibilityIdentifier(DMTechnologyTableViewDelegate::kProgressIdentifier);
    spinner->startAnimating();
    header->addSubview(spinner);
    auto label = std::make_shared<Label>();
    // The spinner ends at 52 and the label starts at 60. At a width of 320 the label is 248 wide
    // and ends at 308, which leaves the same 12-point margin as on the left.
    label->setFrame(Rect(60, 12, width - 72, 40));
    label->setText("Loading the test cases\u2026");
    header->addSubview(label);
    return header;
}

}  // namespace

void DMTechnologyTableViewDelegate::parseTestCases() {
    importing_ = true;
    // Cleared before the reload below, so the old rows vanish at once and none of them can be
    // opened during the import.
    fetchedTestCases.clear();
    if (auto table = tableView.lock()) {
        table->setTableHeaderView(importProgressView(table->frame().size.width));
        table->reloadData();
    }
    // The import does not keep the delegate alive; if it is gone when the answer comes, the answer
    // is ignored. Without an owning shared_ptr this handle would be empty from the start and the
    // categories would never appear.
    std::weak_ptr<DMTechnologyTableViewDelegate> weak = weak_from_this();
    DMCertUtilities::sharedInstance().parseDMTestCasesInBackground(
        [weak](std::optional<std::vector<std::string>> names) {
            if (auto self = weak.lock()) self->showCategories(names);
        });
}

// A missing result and an empty list end the same way: no rows, and the progress header removed.
void DMTechnologyTableViewDelegate::showCategories(const std::optional<std::vector<std::string>>& names) {
    importing_ = false;
    Categories categories;
    // Null categories are left out here, because the sort and the row methods dereference each
    // entry without a check.
    if (names)
        for (const auto& name : DMCertUtilities::sharedInstance().filterEnabledTestCases(*names))
            if (auto category = TMTestCategory::initWithName(name, std::string(kCategoryImage)))
                categories.push_back(category);
    fetchedTestCases = sortTestCaseCategories(categories);
    if (auto table = tableView.lock()) {
        table->setTableHeaderView(nullptr);
        table->reloadData();
    }
}

DMTechnologyTableViewDelegate::Categories DMTechnologyTableViewDelegate::sortTestCaseCategories(
    const Categories& categories) {
    // Lists of none or one end the recursion. Five entries split into 2 and 3 (5 / 2 = 2); from
    // two entries up neither half is empty, so the lists keep shrinking.
    if (categories.size() <= 1) return categories;
    const auto half = categories.size() / 2;
    Categories left(categories.begin(), categories.begin() + static_cast<std::ptrdiff_t>(half));
    Categories right(categories.begin() + static_cast<std::ptrdiff_t>(half), categories.end());
    return mergeCategories(sortTestCaseCategories(left), sortTestCaseCategories(right));
}

DMTechnologyTableViewDelegate::Categories DMTechnologyTableViewDelegate::mergeCategories(const Categories& left,
                                                                                         const Categories& right) {
    Categories out;
    out.reserve(left.size() + right.size());
    std::size_t l = 0, r = 0;
    while (l < left.size() && r < right.size()) {
        // On a tie the left entry goes first, which makes the sort stable: left {"alpha", "Lock"}
        // and right {"lock"} give alpha, Lock, lock.
        if (ordersAfter(left[l]->name(), right[r]->name()))
            out.push_back(right[r++]);
        else
            out.push_back(left[l++]);
    }
    // One side is used up by now, so one of these two inserts adds nothing and the other appends a
    // tail that is already sorted.
    out.insert(out.end(), left.begin() + static_cast<std::ptrdiff_t>(l), left.end());
    out.insert(out.end(), right.begin() + static_cast<std::ptrdiff_t>(r), right.end());
    return out;
}

std::shared_ptr<Image> DMTechnologyTableViewDelegate::imageNamedWithFallback(const std::string& name) {
    if (name.empty()) return nullptr;
    auto image = Image::named(name);
    // For "light.on.png" the second lookup is "light". A name without a dot gets a single lookup.
    if (!image && name.find('.') != std::string::npos) image = Image::named(name.substr(0, name.find('.')));
    return image;
}

std::int64_t DMTechnologyTableViewDelegate::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(fetchedTestCases.size());
}

std::shared_ptr<TableViewCell> DMTechnologyTableViewDelegate::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= fetchedTestCases.size()) return cell;
    const auto& category = fetchedTestCases[indexPath.row];
    auto image = cell->imageView();
    image->setImage(imageNamedWithFallback(category->icon()));
    image->setFrame(Rect(0, 0, 60, 60));
    image->setClipsToBounds(true);
    cell->textLabel()->setText(category->name());
    cell->textLabel()->setFont(Font::preferred(TextStyle::Title3));
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSeparatorInset(EdgeInsets{0, 0, 0, 0});
    cell->setAccessibilityIdentifier("Test Category " + category->name());
    return cell;
}

void DMTechnologyTableViewDelegate::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= fetchedTestCases.size()) return;
    auto parent = parentVC.lock();
    auto details = TechnologyDetailsViewController::initWithNibNameTestCategory(
        TechnologyDetailsViewController::kDescriptionName, fetchedTestCases[indexPath.row]);
    if (parent && details) {
        // Only a toolbox parent has a delegate to pass on; under another kind of parent the
        // details screen opens without one being set here.
        if (auto toolbox = std::dynamic_pointer_cast<ToolboxViewController>(parent))
            details->setDelegate(toolbox->delegate());
        if (auto navigation = parent->navigationController()) navigation->pushViewController(details, true);
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace vetrix
