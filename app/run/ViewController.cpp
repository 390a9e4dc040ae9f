/*
 * Fills the screen with a table of one row or three and runs a method of this controller when a
 * row is tapped. loadView makes the views and sets this object as data source and delegate;
 * viewDidLoad then styles them through setupView. Row count and row height both ask
 * shouldShowAllModes when called, so they agree as long as the settings do not change in between.
 * Cells and selection index the same constant row table, which keeps a row's picture, text and
 * action together.
 */
#include "app/run/ViewController.h"

#include "app/run/ScreenFactories.h"
#include "framework/runtime/GlobalSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

using namespace platform::ui;

namespace {

struct ModeRow {
    const char* image;
    const char* text;
    void (ViewController::*action)();
};

// The order matters: when one row is shown, index 0 is the one that can be tapped, so the mode
// that is offered in both cases has to stay first.
constexpr ModeRow kRows[] = {
    {"norvale_logo", "Trelmo", &ViewController::transitionToMain},
    {"norvale_logo_blue", "Certification", &ViewController::transitionToCertification},
    {"norvale_logo_blue", "Korsel", &ViewController::transitionToKorsel},
};

}  // namespace

void ViewController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    auto table = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
    root->addSubview(table);
    setView(root);
    tableView_ = table;
    // shared_from_this needs a shared_ptr that already owns the controller, so this wiring cannot
    // move into a constructor.
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
}

void ViewController::viewDidLoad() {
    platform::ui::ViewController::viewDidLoad();
    setupView();
}

void ViewController::setupView() {
    if (auto table = tableView()) table->mutableLayer().cornerRadius = 12;
    const bool tablet = Application::shared().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    const std::string pattern = tablet ? "Sunrise@2x~ipad" : "Sunrise@2x";
    (void)Image::named(pattern);  // a missing image is only logged
    view()->setBackgroundColor(Color::withPatternImage(pattern));
}

void ViewController::viewWillAppear(bool animated) {
    platform::ui::ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

// Either setting is enough. The answer is read anew on each call and not stored.
bool ViewController::shouldShowAllModes() const {
    const auto& settings = trelmo::GlobalSettings::sharedSettings();
    return settings.isInternalInstall() || settings.isCertificationEnabled();
}

std::int64_t ViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return shouldShowAllModes() ? 3 : 1;
}

// Divides the table's height by the number of rows: a table 600 high gives three rows of 200, or
// one of 600. The 3 must match the count returned above.
std::optional<double> ViewController::tableViewHeightForRowAtIndexPath(TableView& table, const IndexPath&) {
    const double height = table.bounds().size.height;
    return shouldShowAllModes() ? height / 3 : height;
}

std::shared_ptr<View> ViewController::tableViewViewForFooterInSection(TableView&, std::int64_t) {
    return std::make_shared<View>();
}

std::shared_ptr<TableViewCell> ViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    if (indexPath.row >= 0 && indexPath.row < static_cast<std::int64_t>(std::size(kRows))) {
        const ModeRow& row = kRows[indexPath.row];
        cell->imageView()->setImage(Image::named(row.image));
        cell->textLabel()->setText(row.text);
    }
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    // Cell and content view are both cleared, because the colour of either would cover what lies
    // behind the row.
    cell->setBackgroundColor(Color::clearColor());
    cell->contentView()->setBackgroundColor(Color::clearColor());
    return cell;
}

void ViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Deselecting comes before the action, so the highlight is already being removed when another
    // screen is presented.
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < static_cast<std::int64_t>(std::size(kRows)))
        (this->*kRows[indexPath.row].action)();
}

// Makes the screen by its registered name. If the factory returns null, nothing is presented and
// the launcher stays.
void ViewController::transitionToCertification() {
    if (auto screen = ScreenFactories::make(kCertificationDescription)) presentViewController(screen, true, nullptr);
}

}  // namespace vetrix
