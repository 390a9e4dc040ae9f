#include "app/screens/editor/TechnologyDetailsViewController.h"

#include "app/screens/editor/APISTableViewCell.h"
#include "app/screens/editor/APITableViewController.h"
#include "app/screens/editor/DMTechnologyDetailDelegate.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"

namespace vetrix {

using namespace platform::ui;

namespace {

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

}  // namespace

std::shared_ptr<TechnologyDetailsViewController> TechnologyDetailsViewController::initWithNibNameTestCategory(
    const std::string& nibName, std::shared_ptr<TMTestCategory> category) {
    if (isBlank(nibName)) return nullptr;
    auto screen = std::make_shared<TechnologyDetailsViewController>(nibName);
    screen->toolboxMode = 1;
    screen->selectedCategory = std::move(category);
    return screen;
}

void TechnologyDetailsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto table = techDetailsTableView.lock();
    if (toolboxMode == 1 && table)
        table->registerNib(InterfaceDescription::named(APISTableViewCell::kDescriptionName),
                           APISTableViewCell::kReuseIdentifier);
    resultsTableController = std::make_shared<APITableViewController>();
    resultsTableController->setDelegate(delegate());
    if (trelmo::DMGlobalData::sharedInstance().appType() != 2) return;

    setTitle(selectedCategory ? selectedCategory->name() : std::string("Cases"));
    addAllTestCaseButtonToNaviationBar();
    if (table)
        table->registerNib(InterfaceDescription::named(TestCaseTableViewCell::kDescriptionName),
                           TestCaseTableViewCell::kReuseIdentifier);
    dmDelegate = std::make_shared<DMTechnologyDetailDelegate>();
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
    std::weak_ptr<TechnologyDetailsViewController> weak =
        std::static_pointer_cast<TechnologyDetailsViewController>(shared_from_this());
    auto item = BarButtonItem::withTitle("Add All", BarButtonItemStyle::Plain);
    item->setAction("_addAllAPIs", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->addAllAPIs();
    });
    navigationItem()->setRightBarButtonItem(item, true);
}

void TechnologyDetailsViewController::addAllAPIs() {
    if (dmDelegate) dmDelegate->addAllTestCases();
}

}  // namespace vetrix
