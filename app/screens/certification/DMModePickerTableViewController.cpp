/*
 * Shows the mode choice as a fixed two-row table and reports the tapped row's value to a weakly
 * held delegate. Loading registers the cell description before rows are dequeued, and each row is
 * then filled from the kModes entry at its index. The builder functions at the end construct the
 * views in code and are registered by name, so that registration has to happen before the picker
 * is shown. A separate screen with a wheel and a Done button is built the same way.
 */
#include "app/screens/certification/DMModePickerTableViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;

// The position here is the row on screen, while the first field is the number the delegate
// receives. They happen to be equal, but only the first field is reported. The row count is a
// literal 2 in the header, so a new entry also needs the array size and that count changed.
const DMModePickerTableViewController::Mode DMModePickerTableViewController::kModes[2] = {
    {0, "Test Mode", "Run test cases to prepare for submission.", "test_mode_icon"},
    {1, "Certification Mode", "Run test cases and submit official results to KVR.", "cert_mode_icon"},
};

void DMModePickerTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto image = dmImageView.lock()) image->setClipsToBounds(true);
}

void DMModePickerTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    registerNibs();
    setupTableView();
    addTableHeaderView();
    removeExtraSeparatorsFromTableView();
}

void DMModePickerTableViewController::registerNibs() {
    tableView()->registerNib(InterfaceDescription::named(DMModePickerTableViewCell::kDescriptionName),
                             kReuseIdentifier);
}

void DMModePickerTableViewController::setupTableView() { tableView()->setScrollEnabled(false); }

void DMModePickerTableViewController::addTableHeaderView() {
    auto header = std::make_shared<View>(Rect(0, 0, 414, 75));
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(20, 10, 414, 75));
    label->setText(kHeading);
    label->setTextColor(Color::blackColor());
    label->setFont(Font::systemFont(36, FontWeight::Bold));
    label->setTextAlignment(TextAlignment::Left);
    header->addSubview(label);
    tableView()->setTableHeaderView(header);
}

// A plain table draws separators for the empty rows below its content; an empty footer view ends
// the table after the last real row.
void DMModePickerTableViewController::removeExtraSeparatorsFromTableView() {
    tableView()->setTableFooterView(std::make_shared<View>());
}

// A cell of another type, or a row outside kModes, is returned unfilled. Each label or picture is
// set only if its weak pointer still locks.
std::shared_ptr<TableViewCell> DMModePickerTableViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kReuseIdentifier, indexPath);
    auto modeCell = std::dynamic_pointer_cast<DMModePickerTableViewCell>(cell);
    if (modeCell && indexPath.row >= 0 && indexPath.row < static_cast<std::int64_t>(std::size(kModes))) {
        const auto& mode = kModes[indexPath.row];
        if (auto title = modeCell->titleLabel.lock()) title->setText(mode.title);
        if (auto description = modeCell->descriptionLabel.lock()) description->setText(mode.description);
        if (auto image = modeCell->dmImageView.lock()) image->setImage(Image::named(mode.image));
    }
    return cell;
}

// Without a living delegate that adopts the protocol, a tap does nothing and the picker stays
// open. The local shared pointer keeps the delegate alive through both calls. Dismissal is
// requested before the delegate is told, because the delegate may present a screen of its own in
// response.
void DMModePickerTableViewController::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    auto listener = conforming_.lock();
    if (!listener || indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(std::size(kModes))) return;
    dismissViewControllerAnimated(true);
    listener->userSelectedMode(kModes[indexPath.row].value);
}

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// The picture spans 20 to 100 and the text starts at 115. Subtracting 135 leaves a right margin of
// 20: on a width of 414 the labels are 279 wide and end at 394. The picture's 35 points above and
// below centre it in the 150-point row.
Views buildModeCell(const std::shared_ptr<Responder>&) {
    const double width = Screen::main().bounds().size.width;
    auto cell = std::make_shared<DMModePickerTableViewCell>(TableViewCellStyle::Default,
                                                            DMModePickerTableViewController::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, width, DMModePickerTableViewController::kRowHeight));
    // The picture and the title are the cell's standard image view and label (the page and scripts
    // find a row by its title), made here before anything reads the cell.
    auto image = cell->imageView();
    image->setFrame(Rect(20, 35, 80, 80));
    image->setContentMode(ContentMode::ScaleAspectFit);
    auto title = cell->textLabel();
    title->setFrame(Rect(115, 35, width - 135, 32));
    title->setFont(Font::systemFont(24, FontWeight::Semibold));
    auto description = std::make_shared<Label>();
    description->setFrame(Rect(115, 72, width - 135, 48));
    description->setNumberOfLines(0);
    description->setFont(Font::systemFont(15));
    description->setTextColor(Color::darkGrayColor());
    cell->contentView()->addSubview(description);
    // The cell's fields are weak, so they rely on the view tree for ownership; the description
    // label would vanish on return had it not been added to the content view.
    cell->dmImageView = image;
    cell->titleLabel = title;
    cell->descriptionLabel = description;
    return {cell};
}

// The views are built for any owner, but the wheel and button are connected only when the owner is
// the user-mode screen. The root view owns both controls, since the screen's modePicker is weak.
Views buildUserModePicker(const std::shared_ptr<Responder>& owner) {
    const auto bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    auto picker = std::make_shared<PickerView>();
    picker->setFrame(Rect(0, 80, bounds.size.width, 216));
    root->addSubview(picker);
    auto done = Button::withType(ButtonType::System);
    done->setFrame(Rect(bounds.size.width - 90, 30, 70, 40));
    done->setTitle("Done", ControlState::Normal);
    root->addSubview(done);
    if (auto screen = std::dynamic_pointer_cast<DMUserModePickerViewController>(owner)) {
        screen->modePicker = picker;
        done->addTarget(screen, &DMUserModePickerViewController::done, ControlEvent::TouchUpInside);
    }
    return {root};
}

}  // namespace

void registerModePickerInterfaceDescriptions() {
    InterfaceDescription::registerNamed(DMModePickerTableViewCell::kDescriptionName, buildModeCell);
    InterfaceDescription::registerNamed(DMUserModePickerViewController::kDescriptionName, buildUserModePicker);
}

}  // namespace vetrix
