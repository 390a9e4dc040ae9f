/*
 * Shows one level of the API toolbox: a technology's categories in mode 0, or a category's APIs in
 * other modes, each with a search bar. The factories fill and sort the lists before the view
 * loads, and the table callbacks then index them by row. Choosing a category pushes a second
 * instance of the same screen for its APIs. When the app type is 2, viewDidLoad instead hands the
 * table to a separate delegate that lists test cases. Entries not offered outside an internal
 * installation keep their row number and are shrunk to no height, so row and list index always
 * agree.
 */
#include "app/screens/editor/TechnologyDetailsViewController.h"

#include "app/screens/editor/AddAPIRow.h"
#include <algorithm>
#include <cstdio>

#include "app/screens/editor/APICategoryTableViewCell.h"
#include "app/screens/editor/APISTableViewCell.h"
#include "app/screens/editor/APISearch.h"
#include "app/screens/editor/APITableViewController.h"
#include "app/screens/editor/DMTechnologyDetailDelegate.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RunLoopTimer.h"

namespace vetrix {

using namespace platform::ui;

namespace {

// True for an empty string as well, since no character outside the set is found. The factories use
// it to refuse a blank interface name.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

bool isInternal() { return trelmo::GlobalSettings::sharedSettings().isInternalInstall(); }

}  // namespace

// Leaves both lists empty, so this screen's own data source would report no rows. The category
// gives the title in the app type 2 branch of viewDidLoad, where the test case delegate takes over
// the table.
std::shared_ptr<TechnologyDetailsViewController> TechnologyDetailsViewController::initWithNibNameTestCategory(
    const std::string& nibName, std::shared_ptr<TMTestCategory> category) {
    if (isBlank(nibName)) return nullptr;
    auto screen = std::make_shared<TechnologyDetailsViewController>(nibName);
    screen->toolboxMode = 1;
    screen->selectedCategory = std::move(category);
    return screen;
}

std::shared_ptr<TechnologyDetailsViewController> TechnologyDetailsViewController::initWithNibNameTechnology(
    const std::string& nibName, std::shared_ptr<trelmo::Technology> technology, std::uint64_t mode) {
    if (isBlank(nibName)) return nullptr;
    auto screen = std::make_shared<TechnologyDetailsViewController>(nibName);
    screen->toolboxMode = mode;
    screen->selectedTechnology = std::move(technology);
    if (screen->selectedTechnology) {
        // Missing entries are dropped here, which is why the table callbacks can use a category
        // without a null check.
        for (auto& category : screen->selectedTechnology->apicategories())
            if (category) screen->apiCategories.push_back(category);
        // Sorts by character code, so "Zeta" comes before "alpha" and a category without a name
        // comes first. Equal names keep the order they were received in.
        std::stable_sort(screen->apiCategories.begin(), screen->apiCategories.end(), [](const auto& a, const auto& b) {
            return a->name().value_or("") < b->name().value_or("");
        });
    }
    return screen;
}

// Same plan as the technology factory, but for APIs, sorted by display text rather than by name. A
// missing category still gives a screen, with no rows.
std::shared_ptr<TechnologyDetailsViewController> TechnologyDetailsViewController::initWithNibNameApiCategory(
    const std::string& nibName, std::shared_ptr<trelmo::APICategory> category, std::uint64_t mode) {
    if (isBlank(nibName)) return nullptr;
    auto screen = std::make_shared<TechnologyDetailsViewController>(nibName);
    screen->toolboxMode = mode;
    screen->selectedAPICategory = std::move(category);
    if (screen->selectedAPICategory) {
        for (auto& api : screen->selectedAPICategory->apis())
            if (api) screen->apis.push_back(api);
        std::stable_sort(screen->apis.begin(), screen->apis.end(), [](const auto& a, const auto& b) {
            return a->display().value_or("") < b->display().value_or("");
        });
    }
    return screen;
}

// Works in two stages: the mode decides which row description is registered and a first title,
// then the app type decides who drives the table. The mode must be set before the view loads, as a
// later change would ask for rows that were never registered.
void TechnologyDetailsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto table = techDetailsTableView.lock();
    if (toolboxMode == 0) {
        if (table)
            table->registerNib(InterfaceDescription::named(APICategoryTableViewCell::kDescriptionName),
                               APICategoryTableViewCell::kReuseIdentifier);
        setTitle(selectedTechnology ? selectedTechnology->name().value_or("") : std::string());
    } else {
        if (table)
            table->registerNib(InterfaceDescription::named(APISTableViewCell::kDescriptionName),
                               APISTableViewCell::kReuseIdentifier);
        setTitle(selectedAPICategory ? selectedAPICategory->name().value_or("") : std::string());
    }
    resultsTableController = std::make_shared<APITableViewController>();
    // The delegate is read at load time, so it has to be set on this screen before its view loads
    // for search results to use it.
    resultsTableController->setDelegate(delegate());
    if (trelmo::DMGlobalData::sharedInstance().appType() != 2) {
        searchController = std::make_shared<SearchController>(resultsTableController);
        // shared_from_this() needs the screen to be owned by a shared_ptr already, which the
        // factories ensure through make_shared.
        auto self = std::static_pointer_cast<TechnologyDetailsViewController>(shared_from_this());
        searchController->setSearchResultsUpdater(self);
        searchController->setDelegate(self);
        searchController->setDimsBackgroundDuringPresentation(false);
        auto bar = searchController->searchBar();
        if (table) {
            // The bar takes the table's width and leaves its height to sizeToFit(). It is sized
            // before it becomes the table header, so the table receives it with its final frame.
            bar->setFrame(Rect(0, 0, table->bounds().size.width, 0));
            bar->sizeToFit();
            table->setTableHeaderView(bar);
        }
        bar->setDelegate(self);
        bar->setAccessibilityIdentifier("toolbox.details.search");
        setDefinesPresentationContext(true);
        return;
    }

    // Replaces the title chosen above from the mode. Only app type 2 gets this far.
    setTitle(selectedCategory ? selectedCategory->name() : std::string("Cases"));
    addAllTestCaseButtonToNaviationBar();
    if (table)
        table->registerNib(InterfaceDescription::named(TestCaseTableViewCell::kDescriptionName),
                           TestCaseTableViewCell::kReuseIdentifier);
    dmDelegate = std::make_shared<DMTechnologyDetailDelegate>();
    // The delegate gets its screen and table before setupTestCases() runs, and the table is
    // pointed at it only after that, so it is not asked for rows before its setup.
    dmDelegate->parentVC = std::static_pointer_cast<TechnologyDetailsViewController>(shared_from_this());
    dmDelegate->techDetailTableView = table;
    dmDelegate->setupTestCases();
    if (table) {
        table->setRowHeight(kTableViewAutomaticDimension);
        table->setEstimatedRowHeight(kEstimatedRowHeight);
        table->setDelegate(dmDelegate);
        table->setDataSource(dmDelegate);
    }
}

void TechnologyDetailsViewController::addAllTestCaseButtonToNaviationBar() {
    // The button belongs to this screen's own navigation item, so a strong capture would form a
    // cycle and keep the screen alive after it is closed.
    std::weak_ptr<TechnologyDetailsViewController> weak =
        std::static_pointer_cast<TechnologyDetailsViewController>(shared_from_this());
    auto item = BarButtonItem::withTitle("Add All", BarButtonItemStyle::Plain);
    item->setAction("_addAllAPIs", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->addAllAPIs();
    });
    navigationItem()->setRightBarButtonItem(item, true);
}

void TechnologyDetailsViewController::addAllAPIs() {
    // The test case delegate exists only once viewDidLoad has taken the app type 2 branch; in
    // other cases this does nothing.
    if (dmDelegate) dmDelegate->addAllTestCases();
}

void TechnologyDetailsViewController::dismissSearchBar() {
    if (searchController) searchController->searchBar()->resignFirstResponder();
}

void TechnologyDetailsViewController::searchBarSearchButtonClicked(SearchBar& bar) { bar.resignFirstResponder(); }

void TechnologyDetailsViewController::updateSearchResultsForSearchController(SearchController& controller) {
    if (!resultsTableController) return;
    // The new matches are stored before the reload, since the reload makes the table read them
    // again.
    resultsTableController->setFilteredAPIS(APISearch::find(controller.searchBar()->text(), false));
    if (auto table = resultsTableController->tableView()) table->reloadData();
}

// An internal installation counts the whole list. Elsewhere an API counts only if its flag is set
// and true: with five APIs of which two are flagged, one is unset and two are false, the result is
// 2.
std::size_t TechnologyDetailsViewController::offeredAPICount(const trelmo::APICategory& category) {
    const auto all = category.apis();
    if (isInternal()) return all.size();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& api) {
        return api && api->nonInternalAllowed().value_or(false);
    }));
}

std::int64_t TechnologyDetailsViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    // Counts entries that are not offered too. Leaving them out would shift the rows below them
    // away from their list index.
    return static_cast<std::int64_t>(toolboxMode == 0 ? apiCategories.size() : apis.size());
}

// Always returns a cell: a plain empty one stands in when the row is out of range or the dequeue
// gives nothing usable.
std::shared_ptr<TableViewCell> TechnologyDetailsViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    const auto row = indexPath.row;
    if (toolboxMode != 0) {
        auto cell = APITableViewController::apiRow(
            table, apis, row, std::static_pointer_cast<TechnologyDetailsViewController>(shared_from_this()));
        return cell ? cell : std::make_shared<TableViewCell>();
    }
    auto cell = std::dynamic_pointer_cast<APICategoryTableViewCell>(
        table.dequeueReusableCellWithIdentifier(APICategoryTableViewCell::kReuseIdentifier));
    if (!cell || row < 0 || static_cast<std::size_t>(row) >= apiCategories.size()) return std::make_shared<TableViewCell>();
    const auto& category = apiCategories[row];
    const auto count = offeredAPICount(*category);
    if (auto label = cell->categoryNameLabel.lock()) label->setText(category->name().value_or(""));
    char text[32];
    std::snprintf(text, sizeof text, "%zd", static_cast<std::ptrdiff_t>(count));
    if (auto label = cell->apiCountLabel.lock()) label->setText(text);
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setAccessibilityIdentifier("API Category " + category->name().value_or(""));
    // Set on each pass, not just when hiding, so a reused cell that was hidden becomes visible
    // again. It uses the same test as the zero height in tableViewHeightForRowAtIndexPath, and the
    // two must change together.
    cell->setHidden(count == 0 && !isInternal());
    return cell;
}

// Gives rows that are not offered a height of 0 outside an internal installation: a category with
// no offered API, or an API whose flag is unset or false. A row outside the list gets the normal
// height.
std::optional<double> TechnologyDetailsViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                       const IndexPath& indexPath) {
    const auto row = indexPath.row;
    if (isInternal()) return toolboxMode == 0 ? kCategoryRowHeight : kAPIRowHeight;
    if (toolboxMode == 0) {
        if (row < 0 || static_cast<std::size_t>(row) >= apiCategories.size()) return kCategoryRowHeight;
        return offeredAPICount(*apiCategories[row]) == 0 ? 0.0 : kCategoryRowHeight;
    }
    if (row < 0 || static_cast<std::size_t>(row) >= apis.size()) return kAPIRowHeight;
    return apis[row]->nonInternalAllowed().value_or(false) ? kAPIRowHeight : 0.0;
}

void TechnologyDetailsViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (toolboxMode != 0) return;  // only an API row's add button acts
    const auto row = indexPath.row;
    if (row >= 0 && static_cast<std::size_t>(row) < apiCategories.size()) {
        // Mode 1 makes the next screen list APIs. It is given the delegate before the push,
        // because its viewDidLoad passes that delegate on to the search results.
        auto next = initWithNibNameApiCategory(kDescriptionName, apiCategories[row], 1);
        next->setDelegate(delegate_);
        if (auto navigation = navigationController()) navigation->pushViewController(next, true);
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

void TechnologyDetailsViewController::addAPIToTest(const std::shared_ptr<Control>& sender) {
    auto table = techDetailsTableView.lock();
    if (!sender || !table) return;
    // The control's tag is taken as the row in the sorted list, so the list must keep its order
    // while rows are on screen. A tag outside the list is ignored.
    const auto row = sender->tag();
    if (row < 0 || static_cast<std::size_t>(row) >= apis.size()) return;
    const auto& api = apis[row];
    addAPIFromRow(*this, *table, row, api->identifier().value_or(""));
}

void TechnologyDetailsViewController::disableSelectionForCell(const std::shared_ptr<TableViewCell>& cell) {
    if (cell) cell->setSelectionStyle(TableViewCellSelectionStyle::None);
}

}  // namespace vetrix
