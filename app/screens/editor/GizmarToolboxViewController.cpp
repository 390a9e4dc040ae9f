/*
 * Runs a toolbox list in one of two modes, chosen once in viewDidLoad by the application type.
 * Loading first puts the seeded store in place if needed, then fetches technologies into
 * fetchedTechnologies, which the row methods read by index. In the search mode, typed text goes
 * through APISearch into resultsTableController, and a tapped row pushes a details screen. Under
 * type 2 a separate delegate object takes over the table, and "Add All" hands test cases to the
 * screen's delegate. That same delegate is passed on to the results list and to the details
 * screens.
 */
#include "app/screens/editor/GizmarToolboxViewController.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "app/run/DMCertUtilities.h"
#include "app/screens/editor/APISearch.h"
#include "app/screens/editor/APITableViewController.h"
#include "app/screens/editor/DMTechnologyTableViewDelegate.h"
#include "app/screens/editor/TMTestCaseReceiver.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Technology.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Folders.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/PersistentStoreCoordinator.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace vetrix {

using namespace platform::ui;
namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;

namespace {

constexpr const char* kErrorDomain = "com.vetrix.toolbox";

// The log handle is made on the first call and kept for later ones.
void logLine(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "toolbox");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

Error copyError(const std::string& what) {
    return Error(kErrorDomain, 1, platform::foundation::Dictionary{{"desc", platform::foundation::Value(what)}});
}

// A private folder (0700) removed with everything in it when the scope ends.
struct ScratchFolder {
    fs::path path;
    // Uses the error_code form of remove_all, so a failed clean-up cannot throw out of the
    // destructor. After a successful link() this removes just the scratch name of the store; the
    // data lives on under the target name.
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

// Returns true when the seed was placed, false when something already stood at the target, and an
// error when a step failed. An early return after the scratch folder exists still removes it,
// through ScratchFolder.
Result<bool> GizmarToolboxViewController::copySeededStore(const fs::path& target, const fs::path& seed) {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling symbolic link at the target counts
    // as present and is left alone.
    if (fs::exists(fs::symlink_status(target, ec))) return false;
    // The folder sits beside the target because a hard link cannot cross file systems. mkdtemp
    // replaces the X's inside the string itself, so afterwards the pattern holds the real path.
    std::string pattern = (target.parent_path() / ".seed-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return copyError("cannot make a folder beside " + target.string());
    ScratchFolder scratch{pattern};
    const fs::path copy = scratch.path / target.filename();
    TRY(platform::persistence::PersistentStoreCoordinator::replaceStore(copy, seed));
    // link() never replaces: a store that appeared meanwhile stays as it is.
    if (::link(copy.c_str(), target.c_str()) != 0) {
        // Another copy won between the check above and the link; that counts as "already there",
        // not as a failure.
        if (errno == EEXIST) return false;
        return copyError("cannot place the seeded store at " + target.string() + ": " + std::strerror(errno));
    }
    return true;
}

// Loading comes first in both modes, so the store file is in place before the type 2 branch starts
// parsing the catalogue into the database. The search mode returns early; what follows that return
// is for type 2.
void GizmarToolboxViewController::viewDidLoad() {
    ToolboxViewController::viewDidLoad();
    loadTechnologies();
    setTitle("Technologies");
    resultsTableController = std::make_shared<APITableViewController>();
    resultsTableController->setDelegate(delegate());
    if (trelmo::DMGlobalData::sharedInstance().appType() != 2) {
        searchController = std::make_shared<SearchController>(resultsTableController);
        auto self = std::static_pointer_cast<GizmarToolboxViewController>(shared_from_this());
        searchController->setSearchResultsUpdater(self);
        searchController->setDelegate(self);
        searchController->setDimsBackgroundDuringPresentation(false);
        auto bar = searchController->searchBar();
        if (auto table = technologiesTableView.lock()) {
            // The width comes from the table and the height starts at 0; sizeToFit then sets the
            // height before the bar becomes the header.
            bar->setFrame(Rect(0, 0, table->bounds().size.width, 0));
            bar->sizeToFit();
            table->setTableHeaderView(bar);
        }
        bar->setDelegate(self);
        bar->setAccessibilityIdentifier("toolbox.search");
        setDefinesPresentationContext(true);
        return;
    }

    setTitle("Tests");
    dmDelegate = std::make_shared<DMTechnologyTableViewDelegate>();
    dmDelegate->parentVC = std::static_pointer_cast<ViewController>(shared_from_this());
    dmDelegate->tableView = technologiesTableView;
    // The new object becomes data source too, so this class's own row methods no longer answer for
    // the table. Its parent and table are set beforehand, ahead of parseTestCases.
    replaceTableViewDelegate(dmDelegate);
    // The categories come once the catalogue is in the test database; the table shows progress.
    dmDelegate->parseTestCases();
    addAddAllButton();
    if (auto table = technologiesTableView.lock()) {
        const auto background = Color::rgb(0.98, 0.98, 0.98);
        auto footer = std::make_shared<View>();
        footer->setBackgroundColor(background);
        table->setTableFooterView(footer);
        table->setBackgroundColor(background);
    }
}

// Copies before it asks the store for its context, so that a first run can find the seeded data. A
// failed copy is logged and the fetch goes ahead regardless.
void GizmarToolboxViewController::loadTechnologies() {
    auto& store = trelmo::DataManager::sharedInstance();
    if (auto documents = store.applicationDocumentsDirectory()) {
        auto copied = copySeededStore(*documents / trelmo::DataManager::kStoreFileName,
                                      platform::foundation::Folders::resources() / trelmo::DataManager::kStoreFileName);
        // This tests for an error, not for the bool inside: a result of false, meaning a file was
        // already there, logs nothing.
        if (!copied) logLine("Seeded store not copied: " + copied.error().localizedDescription());
    }
    // Cleared up front, so a failed or empty fetch leaves no list and the table shows zero rows
    // instead of old ones.
    fetchedTechnologies.reset();
    auto predicate =
        platform::persistence::Predicate::parse("name != %@", {platform::foundation::Value(kHiddenTechnology)});
    if (predicate) {
        auto found = store.addOrFetchEntity(trelmo::Technology::kEntityName, predicate.value(),
                                            std::string(trelmo::Technology::kName), nullptr, false,
                                            store.managedObjectContext());
        if (found && !found->empty()) fetchedTechnologies = trelmo::record_values::asList<trelmo::Technology>(*found);
    }
    if (auto table = technologiesTableView.lock()) table->reloadData();
}

void GizmarToolboxViewController::addAddAllButton() {
    // The button is held by this controller's navigation item, so a strong capture in its action
    // would keep the controller alive through a cycle.
    std::weak_ptr<GizmarToolboxViewController> weak =
        std::static_pointer_cast<GizmarToolboxViewController>(shared_from_this());
    auto item = BarButtonItem::withTitle("Add All", BarButtonItemStyle::Plain);
    item->setAction("_addAllAPIs", [weak](const auto&) {
        if (auto toolbox = weak.lock()) toolbox->addAllAPIs();
    });
    navigationItem()->setRightBarButtonItem(item, true);
}

// Does nothing under other application types, or when the delegate is not a TMTestCaseReceiver.
void GizmarToolboxViewController::addAllAPIs() {
    if (trelmo::DMGlobalData::sharedInstance().appType() != 2) return;
    auto testCases = DMCertUtilities::sharedInstance().grabAllDMTestCases();
    auto receiver = std::dynamic_pointer_cast<TMTestCaseReceiver>(delegate());
    if (!receiver) return;
    for (const auto& testCase : testCases) receiver->addTMTestCase(testCase, nullptr);
}

// Under type 2 no search controller is made, hence the check.
void GizmarToolboxViewController::dismissSearchBar() {
    if (searchController) searchController->searchBar()->resignFirstResponder();
}

void GizmarToolboxViewController::viewWillDisappear(bool animated) {
    ToolboxViewController::viewWillDisappear(animated);
    dismissSearchBar();
}

void GizmarToolboxViewController::searchBarSearchButtonClicked(SearchBar& bar) { bar.resignFirstResponder(); }

// The filtered list is set before the reload, so the table redraws from the new results.
void GizmarToolboxViewController::updateSearchResultsForSearchController(SearchController& controller) {
    if (!resultsTableController) return;
    resultsTableController->setFilteredAPIS(APISearch::find(controller.searchBar()->text(), true));
    if (auto table = resultsTableController->tableView()) table->reloadData();
}

// One permitted API in one category is enough. An API whose flag is unset counts as not permitted,
// and a technology without categories is not offered.
bool GizmarToolboxViewController::technologyIsOffered(const trelmo::Technology& technology) {
    if (technology.name() == std::optional<std::string>(kInternalTechnology)) return false;
    for (const auto& category : technology.apicategories()) {
        if (!category) continue;
        for (const auto& api : category->apis())
            if (api && api->nonInternalAllowed().value_or(false)) return true;
    }
    return false;
}

// Gives null for a row outside the list, or when nothing was fetched: with 3 technologies, rows 0
// to 2 are valid and row 3 gives null.
std::shared_ptr<trelmo::Technology> GizmarToolboxViewController::technologyAt(std::int64_t row) const {
    if (!fetchedTechnologies || row < 0 || static_cast<std::size_t>(row) >= fetchedTechnologies->size())
        return nullptr;
    return (*fetchedTechnologies)[row];
}

// Rows that are not offered are collapsed, not left out, so row numbers keep matching positions in
// fetchedTechnologies. If the third of five is not offered, row 2 gets height 0 and row 3 is still
// the fourth technology. The cell method hides the same rows and must use the same condition.
std::optional<double> GizmarToolboxViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                   const IndexPath& indexPath) {
    auto technology = technologyAt(indexPath.row);
    if (technology && !trelmo::GlobalSettings::sharedSettings().isInternalInstall() &&
        !technologyIsOffered(*technology))
        return 0.0;
    return kRowHeight;
}

void GizmarToolboxViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (auto technology = technologyAt(indexPath.row)) {
        auto details = TechnologyDetailsViewController::initWithNibNameTechnology(
            TechnologyDetailsViewController::kDescriptionName, technology, 0);
        if (details) {
            details->setDelegate(delegate());
            if (auto navigation = navigationController()) navigation->pushViewController(details, true);
        }
    }
    // Runs even when no details screen opened, so the row does not stay highlighted.
    table.deselectRowAtIndexPath(indexPath, true);
}

std::int64_t GizmarToolboxViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return fetchedTechnologies ? static_cast<std::int64_t>(fetchedTechnologies->size()) : 0;
}

std::shared_ptr<TableViewCell> GizmarToolboxViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                           const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    auto technology = technologyAt(indexPath.row);
    if (!technology) return cell;
    auto image = cell->imageView();
    image->setImage(DMTechnologyTableViewDelegate::imageNamedWithFallback(technology->icon().value_or("")));
    image->setFrame(Rect(0, 0, 60, 60));
    image->setClipsToBounds(true);
    cell->textLabel()->setText(technology->name().value_or(""));
    // Beside the image, not under it.
    cell->textLabel()->setFrame(Rect(70, 0, std::max(0.0, table.bounds().size.width - 100), kRowHeight));
    cell->textLabel()->setFont(Font::preferred(TextStyle::Title3));
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSeparatorInset(EdgeInsets{0, 0, 0, 0});
    cell->setAccessibilityIdentifier("Technology " + technology->name().value_or(""));
    // Set on each pass in both directions, because a reused cell may have been hidden for its
    // previous row.
    cell->setHidden(!trelmo::GlobalSettings::sharedSettings().isInternalInstall() && !technologyIsOffered(*technology));
    return cell;
}

}  // namespace vetrix
