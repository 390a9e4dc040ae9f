#include "app/screens/editor/DMTechnologyTableViewDelegate.h"

#include "app/run/DMCertUtilities.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "app/screens/editor/ToolboxViewController.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

namespace vetrix {

using namespace platform::ui;

namespace {

constexpr const char* kCellIdentifier = "TechnologiesTableViewCellID";

// True when `a` orders after `b`, ignoring case.
bool ordersAfter(const std::string& a, const std::string& b) {
    return platform::foundation::text::lowercase(a) > platform::foundation::text::lowercase(b);
}

}  // namespace

void DMTechnologyTableViewDelegate::parseTestCases() {
    auto& catalogue = DMCertUtilities::sharedInstance();
    catalogue.parseDMTestCases();
    std::vector<std::string> names;
    if (auto root = catalogue.inputPlistDictionary())
        for (const auto& [name, entry] : *root) names.push_back(name);
    Categories categories;
    for (const auto& name : catalogue.filterEnabledTestCases(names))
        if (auto category = TMTestCategory::initWithName(name, std::string(kCategoryImage)))
            categories.push_back(category);
    fetchedTestCases = sortTestCaseCategories(categories);
}

DMTechnologyTableViewDelegate::Categories DMTechnologyTableViewDelegate::sortTestCaseCategories(
    const Categories& categories) {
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
        if (ordersAfter(left[l]->name(), right[r]->name()))
            out.push_back(right[r++]);
        else
            out.push_back(left[l++]);
    }
    out.insert(out.end(), left.begin() + static_cast<std::ptrdiff_t>(l), left.end());
    out.insert(out.end(), right.begin() + static_cast<std::ptrdiff_t>(r), right.end());
    return out;
}

std::shared_ptr<Image> DMTechnologyTableViewDelegate::imageNamedWithFallback(const std::string& name) {
    if (name.empty()) return nullptr;
    auto image = Image::named(name);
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
        if (auto toolbox = std::dynamic_pointer_cast<ToolboxViewController>(parent))
            details->setDelegate(toolbox->delegate());
        if (auto navigation = parent->navigationController()) navigation->pushViewController(details, true);
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace vetrix
