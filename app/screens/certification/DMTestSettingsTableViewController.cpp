/*
 * Runs the form for the global test settings and its picker of nearby accessories. Rows are filled
 * from DMGlobalData and read back when Done is tapped, which checks the setup code and timeout
 * before storing them; tapping an accessory writes its name to DMGlobalData at once and reloads
 * the rows. The accessory browser runs from viewDidLoad until the screen disappears or memory runs
 * low, and its finds and losses go through DMAccessoryManager. The picker shows shownAccessories_,
 * a copy that updateAccessoryTiles brings in line with the manager on the main queue.
 */
#include "app/screens/certification/DMTestSettingsTableViewController.h"

#include <cmath>
#include <set>

#include "app/engine/Utilities.h"
#include "app/run/DMAccessoryManager.h"
#include "app/run/ScreenFactories.h"
#include "app/screens/editor/BelowNavigationBar.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;
using platform::dispatch::Queue;
using platform::foundation::Value;
using trelmo::DMGlobalData;

namespace {

const std::string kSpace = " ";
const std::string kNbsp = DMTestSettingsTableViewController::kNoBreakSpace;

// Continues the search behind the inserted text, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty, since an empty one matches
// everywhere and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A number object as its plain text: 180, 60.5.
std::string plainNumberText(const Value& number) {
    if (!number.isNumber()) return "";
    // Integers are tried first so that they print without a decimal point, the unsigned form
    // covering values too big for a signed one. Other numbers get up to 15 significant digits with
    // trailing zeros dropped, so 60.5 stays "60.5"; text of that length fits in the 64 characters.
    if (auto whole = number.integer()) return std::to_string(*whole);
    if (auto whole = number.unsignedInteger()) return std::to_string(*whole);
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", number.numberOr(0));
    return text;
}

// The number's value with any fraction dropped; 0 for no number.
std::int64_t truncatedSeconds(const std::optional<Value>& number) {
    if (!number || !number->isNumber()) return 0;
    if (auto whole = number->integer()) return *whole;
    const double d = number->numberOr(0);
    if (std::isnan(d)) return 0;
    // Converting a double outside the 64-bit range is undefined, so values close to the limit of
    // about 9.22e18 are clamped before the cast. Inside the range the cast cuts towards zero: 59.9
    // gives 59.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

std::string trimmedOfBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text made only of spaces and tabs gives an empty result. Otherwise a last non-blank exists
    // too: with two spaces before "Lamp" and one after it, the first is at 2 and the last at 5, so
    // 5 - 2 + 1 = 4 characters are kept.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// --- Reset cell -----------------------------------------------------------------------------------

std::shared_ptr<DMTestSettingResetTableViewCell> DMTestSettingResetTableViewCell::make(TableViewCellStyle style,
                                                                                       std::string reuseIdentifier) {
    // The button is made after the cell because createButton calls shared_from_this, which needs a
    // shared pointer that already owns the cell; addButtonToView then needs the button.
    auto cell = std::make_shared<DMTestSettingResetTableViewCell>(style, std::move(reuseIdentifier));
    cell->createButton();
    cell->addButtonToView();
    return cell;
}

void DMTestSettingResetTableViewCell::createButton() {
    resetButton_ = Button::withType(ButtonType::System);
    resetButton_->setTitle("Reset", ControlState::Normal);
    // The cell owns the button and the button keeps this action, so a strong pointer in it would
    // form a cycle and neither would be freed.
    std::weak_ptr<DMTestSettingResetTableViewCell> weak =
        std::static_pointer_cast<DMTestSettingResetTableViewCell>(shared_from_this());
    resetButton_->addAction(
        "resetButtonTapped",
        [weak](const auto&) {
            if (auto cell = weak.lock()) cell->resetButtonTapped();
        },
        ControlEvent::TouchUpInside);
    resetButton_->sizeToFit();
    resetButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

void DMTestSettingResetTableViewCell::addButtonToView() {
    auto content = contentView();
    content->addSubview(resetButton_);
    // The button must be a subview by now. Pinning its top and bottom to the margins lets the
    // button's height determine the height of the content.
    Constraint::activateConstraints({
        resetButton_->centerXAnchor().constraintEqualToAnchor(content->centerXAnchor()),
        resetButton_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
        resetButton_->topAnchor().constraintEqualToAnchor(content->layoutMarginsGuide()->topAnchor()),
        resetButton_->bottomAnchor().constraintEqualToAnchor(content->layoutMarginsGuide()->bottomAnchor()),
    });
}

void DMTestSettingResetTableViewCell::resetButtonTapped() {
    if (auto d = delegate()) d->resetButtonTapped();
}

// --- Screen ---------------------------------------------------------------------------------------

DMTestSettingsTableViewController::DMTestSettingsTableViewController()
    : TableViewController(kDescriptionName, TableViewStyle::Grouped) {}

// Used where the screen passes itself as a delegate or into a closure. It works only after a
// shared pointer owns the screen, so not from the constructor.
std::shared_ptr<DMTestSettingsTableViewController> DMTestSettingsTableViewController::self() {
    return std::dynamic_pointer_cast<DMTestSettingsTableViewController>(shared_from_this());
}

std::string DMTestSettingsTableViewController::displayedAccessoryName(const std::string& stored) {
    // Only a name that ends in a space is changed, and then every space in it: "Desk Lamp " gets
    // two no-break spaces, while "Desk Lamp" is returned as stored. An empty name has no last
    // character to look at, hence the first test.
    if (stored.empty() || stored.back() != ' ') return stored;
    return replaceAll(stored, kSpace, kNbsp);
}

// Undoes both displayedAccessoryName and the typing rule in textFieldShouldChangeCharactersInRange
// before a name is stored. A no-break space that was part of the stored name becomes a plain space
// as well.
std::string DMTestSettingsTableViewController::removeNonBreakingSpace(const std::string& text) {
    return replaceAll(text, kNbsp, kSpace);
}

void DMTestSettingsTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    table->registerNib(TMTableViewCell::cellNib<DMTestSettingTableViewCell>(),
                       DMTestSettingTableViewCell::cellIdentifier());
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    std::weak_ptr<DMTestSettingsTableViewController> weak = self();
    done->setAction("doneButtonTapped:", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneButtonTapped();
    });
    navigationItem()->setRightBarButtonItem(done);
    navigationItem()->setTitle("Settings");
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    table->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleTopMargin);
    table->setAutoresizesSubviews(true);
    table->setTableHeaderView(belowNavigationBar());
    beginBrowsingForAccessories();
}

void DMTestSettingsTableViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // The search ends before the list is emptied, because a find that came in afterwards would put
    // an accessory back.
    stopBrowsingForAccesories();
    DMAccessoryManager::sharedManager()->removeAllDiscoveredAccessories();
}

void DMTestSettingsTableViewController::didReceiveMemoryWarning() {
    TableViewController::didReceiveMemoryWarning();
    stopBrowsingForAccesories();
}

void DMTestSettingsTableViewController::beginBrowsingForAccessories() {
    accessoryBrowser_ = platform::home::DXAccessoryBrowser::make();
    accessoryBrowser_->setDelegate(std::static_pointer_cast<platform::home::DXAccessoryBrowserDelegate>(self()));
    accessoryBrowser_->startSearchingForNewAccessories();
}

void DMTestSettingsTableViewController::stopBrowsingForAccesories() {
    if (accessoryBrowser_) accessoryBrowser_->stopSearchingForNewAccessories();
}

std::int64_t DMTestSettingsTableViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    switch (section) {
        case kEnableSection: return 1;
        case kSettingsSection: return 4;
        case kNearbySection: return 1;
        default: return 0;
    }
}

std::optional<std::string> DMTestSettingsTableViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                              std::int64_t section) {
    switch (section) {
        case kEnableSection: return "Enable Global Settings";
        case kSettingsSection: return "Settings";
        case kNearbySection: return "Nearby Accessories";
        default: return std::nullopt;
    }
}

std::optional<double> DMTestSettingsTableViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                         const IndexPath& indexPath) {
    // The setting rows take the table's own height (the toolkit reads an answer as a fixed one).
    if (indexPath.section != kNearbySection) return std::nullopt;
    return Application::shared().userInterfaceIdiom() == UserInterfaceIdiom::Pad ? kPickerRowHeightPad
                                                                                 : kPickerRowHeight;
}

std::shared_ptr<TableViewCell> DMTestSettingsTableViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    if (indexPath.section == kNearbySection) return createAccessoryCell();
    auto cell = std::dynamic_pointer_cast<DMTestSettingTableViewCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(DMTestSettingTableViewCell::cellIdentifier(), indexPath));
    if (!cell) return std::make_shared<TableViewCell>();
    auto label = cell->settingNameLabel.lock();
    auto toggle = cell->settingSwitch.lock();
    auto field = cell->settingValueTextField.lock();
    if (!label || !toggle || !field) return cell;
    auto& global = DMGlobalData::sharedInstance();
    const bool isSwitchRow = indexPath.section == kEnableSection;
    toggle->setHidden(!isSwitchRow);
    field->setHidden(isSwitchRow);
    cell->setSelectionStyle(isSwitchRow ? TableViewCellSelectionStyle::None : TableViewCellSelectionStyle::Default);
    // Cells are reused between rows, so what a row changes here is first put back. Without this a
    // cell that last showed the setup code would carry its masked entry and number pad over to the
    // home name.
    field->setDelegate(nullptr);
    field->setSecureTextEntry(false);
    field->setEnabled(true);
    field->setTextColor(Color::blackColor());
    field->setKeyboardType(KeyboardType::Default);
    field->setAutocorrectionType(AutocorrectionType::Default);
    if (isSwitchRow) {
        label->setText("Enable");
        toggle->setOn(global.globalSettingsEnabled());
        toggle->setAccessibilityIdentifier("cell.GlobalSettingsEnabled.switch");
        return cell;
    }
    switch (indexPath.row) {
        case kHomeNameRow:
            label->setText("Home Name");
            field->setEnabled(false);
            field->setTextColor(Color::lightGrayColor());
            field->setText(global.globalHomeName().value_or(""));
            field->setAccessibilityIdentifier("cell.HomeName.textField");
            break;
        case kAccessoryNameRow:
            label->setText("Accessory Name");
            field->setAutocorrectionType(AutocorrectionType::No);
            // Only this field reports typing to the screen, so the no-break space rule applies to
            // names and to no other row.
            field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
            field->setText(displayedAccessoryName(global.globalAccessory().value_or("")));
            field->setAccessibilityIdentifier("cell.AccessoryName.textField");
            break;
        case kSetupCodeRow:
            label->setText("Setup Code");
            field->setAutocorrectionType(AutocorrectionType::No);
            field->setKeyboardType(KeyboardType::NumberPad);
            field->setSecureTextEntry(true);
            field->setText(global.globalPassword().value_or(""));
            field->setAccessibilityIdentifier("cell.SetupCode.textField");
            break;
        case kTimeoutRow:
            label->setText("Timeout (s)");
            field->setKeyboardType(KeyboardType::NumberPad);
            field->setText(plainNumberText(global.globalTimeout()));
            field->setAccessibilityIdentifier("cell.Timeout.textField");
            break;
        default: break;
    }
    return cell;
}

void DMTestSettingsTableViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
}

bool DMTestSettingsTableViewController::textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                                                               const std::string& replacement) {
    const std::string text = field.text();
    // Positions count UTF-16 units, so the length is measured the same way. Typing a space after
    // "Lamp" arrives with location 4, equal to the length, and is appended as a no-break space;
    // returning false keeps the field from adding its own. A space typed in the middle goes in
    // unchanged.
    if (range.location == platform::foundation::text::utf16Length(text) && replacement == kSpace) {
        field.setText(text + kNbsp);
        return false;
    }
    return true;
}

std::shared_ptr<DMTestSettingTableViewCell> DMTestSettingsTableViewController::settingCell(std::int64_t section,
                                                                                          std::int64_t row) {
    auto table = tableView();
    // Null when the table is missing, has no cell at that position or has one of another type.
    // doneButtonTapped then sees empty text or a switch that is off.
    return table ? std::dynamic_pointer_cast<DMTestSettingTableViewCell>(
                       table->cellForRowAtIndexPath(IndexPath{section, row}))
                 : nullptr;
}

void DMTestSettingsTableViewController::doneButtonTapped() {
    auto fieldText = [&](std::int64_t row) {
        auto cell = settingCell(kSettingsSection, row);
        auto field = cell ? cell->settingValueTextField.lock() : nullptr;
        return field ? field->text() : std::string();
    };
    const std::string name = removeNonBreakingSpace(fieldText(kAccessoryNameRow));
    const std::string code = fieldText(kSetupCodeRow);
    const auto timeout = platform::foundation::readNumber(fieldText(kTimeoutRow),
                                                          platform::foundation::NumberStyle::Decimal);
    auto switchCell = settingCell(kEnableSection, 0);
    auto toggle = switchCell ? switchCell->settingSwitch.lock() : nullptr;
    const bool enabled = toggle && toggle->isOn();

    auto& global = DMGlobalData::sharedInstance();
    // The switch is stored ahead of the checks. When it is off the screen closes at once and the
    // typed name, code and timeout are not stored; when it is on, a failed check leaves the screen
    // open with those three values still unsaved.
    global.setGlobalSettingsEnabled(enabled);
    if (!enabled) {
        dismissViewControllerAnimated(true);
        return;
    }
    // Both tests are needed: the length alone would accept eight letters, and digits alone would
    // accept a code of four.
    if (!isThisNumeric(code) || platform::foundation::text::utf16Length(code) != 8) {
        presentValidationAlert("Invalid Setup Code", "Setup code must be an eight-digit numeric.");
        return;
    }
    // Only the comparison drops the fraction: 60.5 is compared as 60 but stored as 60.5. The check
    // also guards the dereference below, because a missing number counts as 0 and fails as long as
    // kMinimumTimeout is above 0.
    if (truncatedSeconds(timeout) < kMinimumTimeout) {
        presentValidationAlert("Increase Timeout", "Please enter a timeout value greater than or equal to " +
                                                       std::to_string(kMinimumTimeout) + " seconds.");
        return;
    }
    global.setGlobalAccessory(name);
    global.setGlobalPassword(code);
    global.setGlobalTimeout(*timeout);
    dismissViewControllerAnimated(true);
}

void DMTestSettingsTableViewController::presentValidationAlert(const std::string& title, const std::string& message) {
    view()->endEditing(true);
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("Dismiss", AlertActionStyle::Cancel));
    presentViewController(alert, true, nullptr);
}

std::shared_ptr<DMAccessoryPickerTableViewCell> DMTestSettingsTableViewController::createAccessoryCell() {
    auto cell = std::make_shared<DMAccessoryPickerTableViewCell>(TableViewCellStyle::Default,
                                                                 DMAccessoryPickerTableViewCell::kReuseIdentifier);
    accessoryPickercell_ = cell;
    auto collection = cell->accessoryPickerCollectionView;
    const auto current = DMAccessoryManager::sharedManager()->currentAccessories();
    // The copy is taken before the data source is attached, so the first count the collection view
    // asks for already fits the tiles.
    shownAccessories_.assign(current->begin(), current->end());
    collection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self()));
    collection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self()));
    // Tiles are made at their size, which sets their icon's.
    collection->registerClass(DMAccessoryCollectionViewCell::kReuseIdentifier, [] {
        return std::make_shared<DMAccessoryCollectionViewCell>(Rect(0, 0, kTileSize, kTileSize));
    });
    return cell;
}

std::int64_t DMTestSettingsTableViewController::collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) {
    // Counts the copy and not the manager's list, which may already have changed while an update
    // is still queued. The collection view requires the count to move in step with the insertions
    // and deletions it is told about.
    return static_cast<std::int64_t>(shownAccessories_.size());
}

std::shared_ptr<CollectionViewCell> DMTestSettingsTableViewController::collectionViewCellForItemAtIndexPath(
    CollectionView& view, const IndexPath& indexPath) {
    auto cell = view.dequeueReusableCellWithReuseIdentifier(DMAccessoryCollectionViewCell::kReuseIdentifier, indexPath);
    auto tile = std::dynamic_pointer_cast<DMAccessoryCollectionViewCell>(cell);
    if (tile && indexPath.item() >= 0 && static_cast<std::size_t>(indexPath.item()) < shownAccessories_.size())
        tile->setAccessory(shownAccessories_[static_cast<std::size_t>(indexPath.item())]);
    return cell;
}

std::optional<Size> DMTestSettingsTableViewController::collectionViewLayoutSizeForItemAtIndexPath(
    CollectionView&, CollectionViewFlowLayout&, const IndexPath&) {
    return Size{kTileSize, kTileSize};
}

// The accessory the tapped tile shows, whatever the registry holds at that position by now.
void DMTestSettingsTableViewController::collectionViewDidSelectItemAtIndexPath(CollectionView& view,
                                                                              const IndexPath& indexPath) {
    auto tile = std::dynamic_pointer_cast<DMAccessoryCollectionViewCell>(view.cellForItemAtIndexPath(indexPath));
    if (tile) loadInformationFromAccessory(tile->accessory());
}

void DMTestSettingsTableViewController::loadInformationFromAccessory(
    const std::shared_ptr<platform::home::DXAccessory>& accessory) {
    if (!accessory) return;
    // Takes effect without Done. The row shows the name because the reload fills it from the
    // shared data again.
    DMGlobalData::sharedInstance().setGlobalAccessory(accessory->name());
    reloadGlobalSettingsData();
}

void DMTestSettingsTableViewController::accessoryBrowserDidFindNewAccessory(
    const std::shared_ptr<platform::home::DXAccessoryBrowser>&,
    const std::shared_ptr<platform::home::DXAccessory>& accessory) {
    // An accessory whose name is empty or only blanks would give a tile and a setting without a
    // readable name, so it is ignored.
    if (!accessory || trimmedOfBlanks(accessory->name()).empty()) return;
    if (DMAccessoryManager::sharedManager()->insertNewAccessory(accessory)) reloadAccessoryPicker();
}

void DMTestSettingsTableViewController::accessoryBrowserDidRemoveNewAccessory(
    const std::shared_ptr<platform::home::DXAccessoryBrowser>&,
    const std::shared_ptr<platform::home::DXAccessory>& accessory) {
    if (!accessory) return;
    if (DMAccessoryManager::sharedManager()->removeAccessory(accessory)) reloadAccessoryPicker();
}

// Fills the four settings rows from the shared data again, so text typed but not saved with Done
// is replaced. The work is queued on the main queue, and a screen that is gone by then is skipped.
void DMTestSettingsTableViewController::reloadGlobalSettingsData() {
    std::weak_ptr<DMTestSettingsTableViewController> weak = self();
    Queue::main()->async([weak] {
        auto screen = weak.lock();
        auto table = screen ? screen->tableView() : nullptr;
        if (table) table->reloadSections({kSettingsSection}, TableViewRowAnimation::Fade);
    });
}

// The tiles catch up with the registry in place, one tile per accessory identifier: a tile whose
// accessory stays keeps its place in the view (a tap on it still lands), a found one gets a new
// tile, a lost one's tile goes, and a tile whose identifier now names another object shows that.
void DMTestSettingsTableViewController::reloadAccessoryPicker() {
    std::weak_ptr<DMTestSettingsTableViewController> weak = self();
    Queue::main()->async([weak] {
        auto screen = weak.lock();
        // Before the picker row has been built there is nothing to update, as createAccessoryCell
        // copies the current list itself.
        if (screen && screen->accessoryPickercell_) screen->updateAccessoryTiles();
    });
}

// Works in three steps. With A, B, C shown and C, A, D in the manager, step one deletes B and
// leaves A, C. Step two walks the manager's order: C goes in at 0, A matches at 1, D goes in at 2,
// giving C, A, D, C. Step three cuts the old C off the end. The caller checks that the picker cell
// exists.
void DMTestSettingsTableViewController::updateAccessoryTiles() {
    using AccessoryPtr = std::shared_ptr<platform::home::DXAccessory>;
    auto& collection = *accessoryPickercell_->accessoryPickerCollectionView;
    const auto registry = DMAccessoryManager::sharedManager()->currentAccessories();
    auto idOf = [](const AccessoryPtr& a) { return a ? a->uniqueIdentifier() : std::string(); };
    std::set<std::string> now;
    for (const auto& a : *registry) now.insert(idOf(a));
    std::vector<IndexPath> gone;
    // Walking backwards keeps the positions still to be visited valid after an erase, and each
    // recorded position is the one the tile had before any deletion, which a batch delete expects.
    for (std::size_t i = shownAccessories_.size(); i-- > 0;)
        if (!now.count(idOf(shownAccessories_[i]))) {
            shownAccessories_.erase(shownAccessories_.begin() + static_cast<std::ptrdiff_t>(i));
            gone.push_back(IndexPath{0, static_cast<std::int64_t>(i)});
        }
    if (!gone.empty()) collection.deleteItemsAtIndexPaths(gone);
    // The registry's order, with the kept tiles where they are among the new ones.
    for (std::size_t i = 0; i < registry->size(); ++i) {
        const auto& a = (*registry)[i];
        if (i < shownAccessories_.size() && idOf(shownAccessories_[i]) == idOf(a)) {
            // The same identifier on another object: the copy is updated in any case, the tile
            // only if the collection view has one at that position. A tile made later reads the
            // new object from the copy.
            if (shownAccessories_[i] != a) {
                shownAccessories_[i] = a;
                if (auto tile = std::dynamic_pointer_cast<DMAccessoryCollectionViewCell>(
                        collection.cellForItemAtIndexPath(IndexPath{0, static_cast<std::int64_t>(i)})))
                    tile->setAccessory(a);
            }
            continue;
        }
        // The copy grows before the collection view is told, since the view checks the data
        // source's count against the insertion. One insertion per call keeps the two in step.
        shownAccessories_.insert(shownAccessories_.begin() + static_cast<std::ptrdiff_t>(i), a);
        collection.insertItemsAtIndexPaths({IndexPath{0, static_cast<std::int64_t>(i)}});
    }
    // An accessory that moved in the registry's order (found, then paired) left its old tile last.
    std::vector<IndexPath> stale;
    // The first entries now match the manager's list one by one, so everything from its size
    // onwards is left over.
    for (std::size_t i = registry->size(); i < shownAccessories_.size(); ++i)
        stale.push_back(IndexPath{0, static_cast<std::int64_t>(i)});
    // This can only shorten the copy: the loop above made it at least as long as the manager's
    // list, so no null entries are added.
    shownAccessories_.resize(registry->size());
    if (!stale.empty()) collection.deleteItemsAtIndexPaths(stale);
}

void DMTestSettingsTableViewController::resetButtonTapped() {
    DMGlobalData::sharedInstance().resetData();
    reloadGlobalSettingsData();
}

std::shared_ptr<DMTestSettingResetTableViewCell> DMTestSettingsTableViewController::createResetCell() {
    auto cell = DMTestSettingResetTableViewCell::make(TableViewCellStyle::Default, "");
    cell->setDelegate(std::static_pointer_cast<DMTestSettingResetTableViewCellDelegate>(self()));
    return cell;
}

// Has to run before the screen or its rows are created, because both are looked up by the names
// registered here.
void registerSettingsInterfaceDescriptions() {
    InterfaceDescription::registerNamed(DMTestSettingsTableViewController::kDescriptionName, [](const auto&) {
        return std::vector<std::shared_ptr<View>>{
            std::make_shared<TableView>(Rect(Point{0, 0}, Screen::main().bounds().size), TableViewStyle::Grouped)};
    });
    InterfaceDescription::registerNamed(DMTestSettingTableViewCell::cellIdentifier(), [](const auto&) {
        const double width = Screen::main().bounds().size.width;
        auto cell = std::make_shared<DMTestSettingTableViewCell>(TableViewCellStyle::Default,
                                                                 DMTestSettingTableViewCell::cellIdentifier());
        cell->setFrame(Rect(0, 0, width, 44));
        auto label = std::make_shared<Label>();
        label->setFrame(Rect(15, 7, 150, 30));
        auto toggle = std::make_shared<Switch>();
        // At a width of 320 the switch spans 254 to 305 and the field 170 to 305, so both end 15
        // points from the edge. They overlap, and tableViewCellForRowAtIndexPath hides one of them
        // in each row.
        toggle->setFrame(Rect(width - 66, 7, 51, 31));
        auto field = std::make_shared<TextField>();
        field->setFrame(Rect(170, 7, width - 185, 30));
        field->setTextAlignment(TextAlignment::Right);
        cell->contentView()->addSubview(label);
        cell->contentView()->addSubview(toggle);
        cell->contentView()->addSubview(field);
        cell->settingNameLabel = label;
        cell->settingSwitch = toggle;
        cell->settingValueTextField = field;
        return std::vector<std::shared_ptr<View>>{cell};
    });
    ScreenFactories::registerNamed(DMTestSettingsTableViewController::kDescriptionName,
                                   [] { return std::make_shared<DMTestSettingsTableViewController>(); });
}

}  // namespace vetrix
