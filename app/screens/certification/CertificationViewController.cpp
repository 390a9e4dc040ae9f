/*
 * Shows a menu of two rows and presents the service test, certification or stress screen that the
 * user picks. The builders at the end make the views and connect them to the controller;
 * viewDidLoad then adds the table's header and footer and registers its cell. A tap on a row
 * starts a mode directly, while the mode button opens a picker whose choice comes back through
 * userSelectedMode. The registration function has to run before the menu is requested by name.
 */
#include "app/screens/certification/CertificationViewController.h"

#include <cstdio>

#include "app/engine/VTDDomora.h"
#include "app/run/DMAccessoryManager.h"
#include "app/run/ScreenFactories.h"
#include "app/screens/certification/DMCertificationViewController.h"
#include "app/screens/certification/DMTestCaseHeaderTableViewCell.h"
#include "app/screens/certification/IterationResultsViewController.h"
#include "app/screens/certification/DMTestViewController.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"

namespace vetrix {

using namespace platform::ui;

namespace {

// One menu row's picture name and two texts. The position in kRows has to match the row numbers
// tested in tableViewDidSelectRowAtIndexPath.
struct MenuRow {
    const char* image;
    const char* title;
    const char* description;
};

// "Acessories" is the rows' own spelling.
constexpr MenuRow kRows[] = {
    {"tech_domora", "Domora Service",
     "Used to run functional, DCP, BT, and IP scenarios for Domora Acessories. Not for certification."},
    {"tech_dxtoolbox", "Domora Stress Test", "Used to run stress tests for Domora Acessories."},
};

}  // namespace

// setup reads customImageView, so the cell's outlets must be assigned before this is called;
// otherwise the picture stays square.
void CertificationTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    setup();
}

void CertificationTableViewCell::setup() {
    auto image = customImageView.lock();
    if (!image) return;
    // Half the width turns a square picture into a circle: the 60 by 60 frame from buildMenuCell
    // gives a radius of 30. The frame must therefore be set beforehand, and clipping is what cuts
    // the image itself to the rounded edge.
    image->mutableLayer().cornerRadius = image->frame().size.width / 2;
    image->setClipsToBounds(true);
}

// Prepares the table before it is asked for rows. registerNibs belongs here because the cell
// callback only dequeues and has no fallback that creates a cell.
void CertificationViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("Zovantis");
    (void)DMAccessoryManager::sharedManager();
    addTableHeaderView();
    registerNibs();
    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    if (auto table = certificationTableView.lock()) table->setTableFooterView(std::make_shared<View>());
}

void CertificationViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // The bar is shown again at each appearance, because another controller in the same
        // navigation stack may have hidden it, as the launcher does.
        navigation->setNavigationBarHidden(false, true);
        navigationItem()->setBackBarButtonItem(BarButtonItem::withTitle(""));
    }
    if (auto table = certificationTableView.lock()) table->reloadData();
}

// Builds the title shown above the rows. The table is reached through a weak reference, so if it
// is gone the finished header is simply dropped.
void CertificationViewController::addTableHeaderView() {
    auto header = std::make_shared<View>(Rect(0, 0, 414, 75));
    auto label = std::make_shared<Label>();
    // Without this, constraints derived from the label's empty frame would conflict with the ones
    // added below.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Zovantis");
    label->setTextColor(Color::blackColor());
    label->setFont(Font::systemFont(30, FontWeight::Bold));
    label->setTextAlignment(TextAlignment::Left);
    label->setAdjustsFontSizeToFitWidth(true);
    header->addSubview(label);
    // The label is already a subview of the header, which constraints between the two require. The
    // right offset is negative because it moves the edge inwards: in a header of 414 by 75 the
    // label runs from 10 to 404 across and from 20 to 75 down.
    header->addConstraints({
        label->leftAnchor().constraintEqualToAnchor(header->leftAnchor(), 10),
        label->rightAnchor().constraintEqualToAnchor(header->rightAnchor(), -10),
        label->topAnchor().constraintEqualToAnchor(header->topAnchor(), 20),
        label->bottomAnchor().constraintEqualToAnchor(header->bottomAnchor()),
    });
    if (auto table = certificationTableView.lock()) table->setTableHeaderView(header);
}

// The reuse identifier here must be the one used for dequeuing and given to the cell in
// buildMenuCell.
void CertificationViewController::registerNibs() {
    if (auto table = certificationTableView.lock())
        table->registerNib(InterfaceDescription::named(CertificationTableViewCell::kDescriptionName),
                           CertificationTableViewCell::kReuseIdentifier);
}

// This count has to equal the number of entries in kRows; configureTestModeForCell would leave a
// row beyond them unfilled.
std::int64_t CertificationViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 2; }

std::optional<double> CertificationViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

// A cell of another class, or null, is returned as it came, without being filled.
std::shared_ptr<TableViewCell> CertificationViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(CertificationTableViewCell::kReuseIdentifier);
    if (auto menuCell = std::dynamic_pointer_cast<CertificationTableViewCell>(cell))
        configureTestModeForCell(*menuCell, indexPath);
    return cell;
}

// Writes picture, title and description on each use, so a recycled cell loses the texts of its
// former row. The outlets are weak and locked one by one, so a missing view skips just its own
// part.
void CertificationViewController::configureTestModeForCell(CertificationTableViewCell& cell,
                                                           const IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(std::size(kRows))) return;
    const auto& row = kRows[indexPath.row];
    if (auto image = cell.customImageView.lock()) image->setImage(Image::named(row.image));
    if (auto title = cell.titleTextLabel.lock()) title->setText(row.title);
    if (auto description = cell.descriptionTextLabel.lock()) description->setText(row.description);
}

// Row 0 opens the service test and row 1 the stress test. Certification has no row; it is reached
// through the mode picker.
void CertificationViewController::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row == 0) loadTestMode();
    if (indexPath.row == 1) loadStressMode();
}

namespace {

// A new catalogue toolbox, when one is registered.
std::shared_ptr<ViewController> makeToolbox() {
    // An unregistered toolbox gives null, which the callers pass on to the new screen as it is.
    return ScreenFactories::isRegistered("GizmarToolboxViewController")
               ? ScreenFactories::make("GizmarToolboxViewController")
               : nullptr;
}

}  // namespace

// Makes a new toolbox and a new screen on each call. VTDDomora and lastServiceScreen_ get the
// screen before it is presented, so both already refer to it when it appears.
void CertificationViewController::loadTestMode() {
    auto toolbox = makeToolbox();
    // The screen becomes the toolbox's delegate as it adopts it.
    auto screen = TestViewController::initWithToolboxController<DMTestViewController>(toolbox);
    VTDDomora::sharedInstance().setTestVC(std::static_pointer_cast<TestScreen>(screen));
    lastServiceScreen_ = screen;
    addTestViewControllerWithTableView(screen, certificationTableView.lock());
}

// Unlike loadTestMode, this leaves VTDDomora's test screen and lastServiceScreen_ as they were.
void CertificationViewController::loadCertificationMode() {
    auto screen = TestViewController::initWithToolboxController<DMCertificationViewController>(makeToolbox());
    addTestViewControllerWithTableView(screen, certificationTableView.lock());
}

void CertificationViewController::showDMModePicker() {
    auto picker = std::make_shared<DMModePickerTableViewController>();
    // The delegate is set before the picker is presented, so that a choice can reach
    // userSelectedMode.
    picker->setDelegate(std::dynamic_pointer_cast<CertificationViewController>(shared_from_this()));
    presentViewController(picker, true, nullptr);
}

// Mode 0 is the service test and mode 1 certification; other values do nothing.
void CertificationViewController::userSelectedMode(std::uint64_t mode) {
    if (mode == 0) loadTestMode();
    if (mode == 1) loadCertificationMode();
}

// Presents the screen inside a spring animation while the menu table fades out. The closure holds
// shared pointers to the controller, the screen and the table, so they live until it has run. A
// null table is allowed and just skips the fade.
void CertificationViewController::addTestViewControllerWithTableView(const std::shared_ptr<ViewController>& screen,
                                                                     const std::shared_ptr<TableView>& table) {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    View::animateWithSpring(
        0.5, 0, 1.0, 0, AnimationOptions{},
        [self, screen, table] {
            self->presentViewController(screen, true, nullptr);
            if (table) table->setAlpha(0);
            screen->view()->setAlpha(1);
        },
        nullptr);
}

void CertificationViewController::loadStressMode() {
    auto storyboard = Storyboard::named("StressTestController");
    // A missing storyboard and one without an initial controller both end as null, so one check
    // covers both and the menu stays on screen.
    auto stress = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!stress) {
        std::fprintf(stderr, "vetrix: the stress tester is not part of this build\n");
        return;
    }
    presentViewController(stress, true, nullptr);
}

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// Builds the menu's views for the controller passed as owner. An owner of another class gets the
// same views with no data source, delegate or button action.
Views buildMenu(const std::shared_ptr<Responder>& owner) {
    const auto bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    auto table = std::make_shared<TableView>(Rect(0, 0, bounds.size.width, bounds.size.height), TableViewStyle::Plain);
    table->setAccessibilityIdentifier("certification.table");
    root->addSubview(table);
    auto mode = Button::withType(ButtonType::System);
    // Placed from the right edge: on a screen 414 wide the button runs from 324 to 394, leaving 20
    // free. It is added after the table so that it lies on top of it.
    mode->setFrame(Rect(bounds.size.width - 90, 28, 70, 36));
    mode->setTitle(CertificationViewController::kModeButtonTitle, ControlState::Normal);
    mode->setAccessibilityIdentifier(CertificationViewController::kModeButtonIdentifier);
    root->addSubview(mode);
    if (auto menu = std::dynamic_pointer_cast<CertificationViewController>(owner)) {
        // The outlet is weak; the root view, which already holds the table, keeps it alive after
        // this function returns.
        menu->certificationTableView = table;
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(menu));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(menu));
        mode->addTarget(menu, &CertificationViewController::showDMModePicker, ControlEvent::TouchUpInside);
    }
    return {root};
}

// Builds one menu cell from fixed frames that depend on the screen width: at 414 the texts start
// at 90 and are 309 wide, which leaves 15 at the right.
Views buildMenuCell(const std::shared_ptr<Responder>&) {
    const double width = Screen::main().bounds().size.width;
    auto cell = std::make_shared<CertificationTableViewCell>(TableViewCellStyle::Default,
                                                             CertificationTableViewCell::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, width, CertificationViewController::kRowHeight));
    // The picture and the title are the cell's standard image view and label, made here before
    // anything reads the cell (a renderer asking for them later would otherwise add them while
    // walking the content view).
    auto image = cell->imageView();
    image->setFrame(Rect(15, 45, 60, 60));
    auto title = cell->textLabel();
    title->setFrame(Rect(90, 30, width - 105, 30));
    title->setFont(Font::systemFont(22, FontWeight::Semibold));
    auto description = std::make_shared<Label>();
    description->setFrame(Rect(90, 65, width - 105, 60));
    // Zero means no limit on lines, so the longer description can wrap within its frame.
    description->setNumberOfLines(0);
    description->setFont(Font::systemFont(14));
    description->setTextColor(Color::darkGrayColor());
    // The label must join the content view before the function ends, because descriptionTextLabel
    // is a weak reference and would not keep it alive.
    cell->contentView()->addSubview(description);
    cell->customImageView = image;
    cell->titleTextLabel = title;
    cell->descriptionTextLabel = description;
    return {cell};
}

}  // namespace

// Registers the menu under one name twice: the interface description supplies its views, the
// screen factory the controller. The calls at the end register the run screens, the mode picker,
// the iteration results and the test table cells, so one call at start-up covers them all.
void registerCertificationInterfaceDescriptions() {
    InterfaceDescription::registerNamed(CertificationViewController::kDescriptionName, buildMenu);
    InterfaceDescription::registerNamed(CertificationTableViewCell::kDescriptionName, buildMenuCell);
    ScreenFactories::registerNamed(CertificationViewController::kDescriptionName,
                                   [] { return std::make_shared<CertificationViewController>(); });
    registerRunScreensInterfaceDescriptions();
    registerModePickerInterfaceDescriptions();
    registerIterationResultsScreen();
    registerTestTableCellDescriptions();
}

}  // namespace vetrix
