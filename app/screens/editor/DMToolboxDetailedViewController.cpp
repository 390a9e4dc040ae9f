/*
 * Shows one level of a home per screen: its accessories, an accessory's services, or a service's
 * characteristics. toolboxMode_, set by the factory methods, decides the title, the rows and what
 * a tap does. Tapping an accessory or a service pushes a new instance of this class for the next
 * level, with the home and the test delegate handed along. The characteristics level also turns
 * notifications on, reads a value for each row it configures, and sends a characteristic to the
 * test delegate when its add button is tapped.
 */
#include "app/screens/editor/DMToolboxDetailedViewController.h"

#include "app/screens/editor/AccessoriesTableViewCell.h"
#include "app/screens/editor/CharacteristicsTableViewCell.h"
#include "app/testcases/protocol/ServiceMetadata.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXRoom.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace vetrix {

using namespace platform::ui;
using platform::home::DXAccessory;
using platform::home::DXCharacteristic;
using platform::home::DXHome;
using platform::home::DXService;

namespace {

// An empty string counts as blank too, since the search finds nothing in it.
bool isBlankName(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

template <typename List>
std::size_t countOf(const List& list) {
    return list.size();
}

}  // namespace

// The other two factories build on this one, so a blank nib name gives null from all three. They
// store their accessory or service only after this returns, which means commonInit runs without
// it. setup reads these fields when the view loads, so the view must not be loaded before the
// factory is done.
std::shared_ptr<DMToolboxDetailedViewController> DMToolboxDetailedViewController::initWithNibNameHome(
    const std::string& nibName, std::shared_ptr<DXHome> home, std::uint64_t mode) {
    if (isBlankName(nibName)) return nullptr;
    auto screen = std::make_shared<DMToolboxDetailedViewController>(nibName);
    screen->toolboxMode_ = mode;
    screen->selectedHome_ = std::move(home);
    screen->commonInit();
    return screen;
}

std::shared_ptr<DMToolboxDetailedViewController> DMToolboxDetailedViewController::initWithNibNameAccessory(
    const std::string& nibName, std::shared_ptr<DXAccessory> accessory, std::shared_ptr<DXHome> home,
    std::uint64_t mode) {
    // The home travels along although this level lists only services: the characteristics screen
    // needs its name when it adds a test.
    auto screen = initWithNibNameHome(nibName, std::move(home), mode);
    if (screen) screen->selectedAccessory_ = std::move(accessory);
    return screen;
}

std::shared_ptr<DMToolboxDetailedViewController> DMToolboxDetailedViewController::initWithNibNameAccessoryService(
    const std::string& nibName, std::shared_ptr<DXService> service, std::shared_ptr<DXHome> home,
    std::uint64_t mode) {
    auto screen = initWithNibNameHome(nibName, std::move(home), mode);
    if (screen) screen->selectedAccessoryService_ = std::move(service);
    return screen;
}

// In the other two modes the call returns at once. It works on the members alone, because self()
// cannot give a shared pointer once destruction has begun.
DMToolboxDetailedViewController::~DMToolboxDetailedViewController() {
    // Every notification-capable characteristic of the service is turned off, also those that
    // were on before the screen opened.
    setNotificationsEnabled(false);
}

// Works only while a shared_ptr owns the screen, as it does for one made by the factories; it must
// not be called from a constructor or the destructor.
std::shared_ptr<DMToolboxDetailedViewController> DMToolboxDetailedViewController::self() {
    return std::static_pointer_cast<DMToolboxDetailedViewController>(shared_from_this());
}

void DMToolboxDetailedViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The refresh control has to exist before setup runs, because the characteristics mode uses it
    // there without a null check.
    refreshControl_ = std::make_shared<RefreshControl>();
    refreshControl_->addTarget(self(), &DMToolboxDetailedViewController::handleRefresh, ControlEvent::ValueChanged);
    refreshControl_->setAccessibilityIdentifier("home.detail.refresh");
    if (auto table = dmToolboxDetailedTableView.lock()) {
        table->setRefreshControl(refreshControl_);
        table->setBackgroundColor(Color::rgb255(26, 214, 253));
    }
    setup();
}

// Cells from a nib are registered here, before the table asks for rows. The services mode
// registers none, since serviceRow makes its own cell when there is nothing to reuse.
void DMToolboxDetailedViewController::setup() {
    auto table = dmToolboxDetailedTableView.lock();
    auto item = navigationItem();
    switch (toolboxMode_) {
        case kModeAccessories:
            item->setTitle("Accessories");
            if (selectedHome_) selectedHome_->setDelegate(std::static_pointer_cast<platform::home::DXHomeDelegate>(self()));
            if (table)
                table->registerNib(InterfaceDescription::named(AccessoriesTableViewCell::kDescriptionName),
                                   AccessoriesTableViewCell::kReuseIdentifier);
            break;
        // For an accessory named Lamp the title reads "Lamp ' Services'".
        case kModeServices:
            // The quotes stand as the title was designed.
            item->setTitle((selectedAccessory_ ? selectedAccessory_->name() : std::string("(null)")) + " ' Services'");
            break;
        case kModeCharacteristics:
            if (table)
                table->registerNib(InterfaceDescription::named(CharacteristicsTableViewCell::kDescriptionName),
                                   CharacteristicsTableViewCell::kReuseIdentifier);
            item->setTitle((selectedAccessoryService_ ? selectedAccessoryService_->name() : std::string("(null)")) +
                           " ' Characteristics'");
            // The delegate is set before the refresh below turns notifications on, so that an
            // update arriving right afterwards already finds this screen.
            if (selectedAccessoryService_)
                if (auto accessory = selectedAccessoryService_->accessory())
                    accessory->setDelegate(std::static_pointer_cast<platform::home::DXAccessoryDelegate>(self()));
            // Opening the screen counts as a first pull to refresh: the same handler turns
            // notifications on, ends the indicator and reloads the table.
            refreshControl_->beginRefreshing();
            handleRefresh(refreshControl_);
            break;
        // An unknown mode gives an empty title, no rows and taps without effect.
        default:
            item->setTitle("");
    }
}

// The indicator ends as soon as the requests are sent, without waiting for answers. The values
// come later, since the reload makes each configured row start its own read. Outside the
// characteristics mode only the indicator and the reload matter.
void DMToolboxDetailedViewController::handleRefresh(const std::shared_ptr<Control>&) {
    setNotificationsEnabled(true);
    if (refreshControl_) refreshControl_->endRefreshing();
    reloadTable();
}

// Each capable characteristic gets its own request, and the empty handler drops any error, so one
// failure does not stop the others. Nothing waits for the outcome; a row configured right
// afterwards may still show the earlier notification state.
void DMToolboxDetailedViewController::setNotificationsEnabled(bool enabled) {
    if (toolboxMode_ != kModeCharacteristics || !selectedAccessoryService_) return;
    for (const auto& characteristic : selectedAccessoryService_->characteristics())
        if (characteristic &&
            characteristic->hasProperty(platform::home::DXCharacteristicPropertySupportsEventNotification))
            characteristic->enableNotification(enabled, [](std::optional<platform::foundation::Error>) {});
}

void DMToolboxDetailedViewController::reloadTable() {
    if (auto table = dmToolboxDetailedTableView.lock()) table->reloadData();
}

// The count is taken from the home objects at each call, not from a copy held by the screen. The
// list can therefore change before a cell is asked for, and the row methods check their index
// again.
std::int64_t DMToolboxDetailedViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    switch (toolboxMode_) {
        case kModeAccessories:
            return selectedHome_ ? static_cast<std::int64_t>(countOf(selectedHome_->accessories())) : 0;
        case kModeServices:
            return selectedAccessory_ ? static_cast<std::int64_t>(countOf(selectedAccessory_->services())) : 0;
        case kModeCharacteristics:
            return selectedAccessoryService_
                       ? static_cast<std::int64_t>(countOf(selectedAccessoryService_->characteristics()))
                       : 0;
        default:
            return 0;
    }
}

std::optional<double> DMToolboxDetailedViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return toolboxMode_ == kModeCharacteristics ? kCharacteristicRowHeight : kRowHeight;
}

std::shared_ptr<TableViewCell> DMToolboxDetailedViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    std::shared_ptr<TableViewCell> cell;
    switch (toolboxMode_) {
        case kModeAccessories: cell = accessoryRow(table, indexPath.row); break;
        case kModeServices: cell = serviceRow(table, indexPath.row); break;
        case kModeCharacteristics: cell = characteristicRow(table, indexPath.row); break;
        default: break;
    }
    // The row helpers return null for an index out of range, a missing object or a cell of the
    // wrong class; the table still has to get a cell, so it gets an empty one.
    return cell ? cell : std::make_shared<TableViewCell>();
}

std::shared_ptr<TableViewCell> DMToolboxDetailedViewController::accessoryRow(TableView& table, std::int64_t row) {
    // The cast is null when nothing was dequeued as well as when the cell has another class. No
    // substitute is made, as the labels filled below exist only in this class.
    auto cell = std::dynamic_pointer_cast<AccessoriesTableViewCell>(
        table.dequeueReusableCellWithIdentifier(AccessoriesTableViewCell::kReuseIdentifier));
    const auto accessories = selectedHome_ ? selectedHome_->accessories() : std::vector<std::shared_ptr<DXAccessory>>{};
    if (!cell || row < 0 || static_cast<std::size_t>(row) >= accessories.size()) return nullptr;
    const auto& accessory = accessories[static_cast<std::size_t>(row)];
    if (auto label = cell->accessoryNameLabel.lock()) label->setText(accessory->name());
    if (auto label = cell->accessoryCategoryLabel.lock()) label->setText(accessory->category().localizedDescription);
    // An accessory without a room, like one that is not bridged, writes an empty text, so that a
    // reused cell does not show the previous accessory's.
    if (auto label = cell->accessoryRoomLabel.lock()) {
        auto room = accessory->room();
        label->setText(room ? room->name() : std::string());
    }
    if (auto label = cell->accessoryBridgedLabel.lock()) label->setText(accessory->isBridged() ? "Bridged" : "");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setAccessibilityIdentifier("Accessory " + accessory->name());
    return cell;
}

std::shared_ptr<TableViewCell> DMToolboxDetailedViewController::serviceRow(TableView& table, std::int64_t row) {
    if (!selectedAccessory_) return nullptr;
    const auto& services = selectedAccessory_->services();
    if (row < 0 || static_cast<std::size_t>(row) >= services.size()) return nullptr;
    auto cell = table.dequeueReusableCellWithIdentifier(kServiceCellIdentifier);
    // The Subtitle style supplies the second line that the service type's description goes into.
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, kServiceCellIdentifier);
    const auto& service = services[static_cast<std::size_t>(row)];
    auto title = cell->textLabel();
    title->setFont(Font::preferred(TextStyle::Title2));
    title->setText(service->name());
    auto detail = cell->detailTextLabel();
    detail->setText(localizedDescriptionForServiceType(service->serviceType()).value_or(""));
    detail->setLineBreakMode(LineBreakMode::WordWrapping);
    detail->setNumberOfLines(4);
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setAccessibilityIdentifier("Service " + service->name());
    return cell;
}

std::shared_ptr<TableViewCell> DMToolboxDetailedViewController::characteristicRow(TableView& table, std::int64_t row) {
    auto cell = std::dynamic_pointer_cast<CharacteristicsTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CharacteristicsTableViewCell::kReuseIdentifier));
    if (!cell || !selectedAccessoryService_) return nullptr;
    const auto& characteristics = selectedAccessoryService_->characteristics();
    if (row < 0 || static_cast<std::size_t>(row) >= characteristics.size()) return nullptr;
    // This is a copy of the shared pointer, not a reference into the service's list, so the
    // characteristic stays alive to the end of the method even if the list changes.
    const auto characteristic = characteristics[static_cast<std::size_t>(row)];
    // Marks what the cell shows now, and must be set before the read starts, because showReadValue
    // compares against it. If the cell is reused for another row first, the mark differs and the
    // late answer is dropped.
    cell->shownCharacteristic = characteristic;

    // Shown anew each time, since showReadValue hid it after the previous read of a reused cell.
    if (auto loading = cell->characteristicLoadingView.lock()) {
        loading->setAlpha(1);
        loading->startAnimating();
    }
    // Every configuration reads anew; the answer comes on the framework's queue and is written on
    // the main queue, into the row only while it still shows this characteristic.
    std::weak_ptr<CharacteristicsTableViewCell> weakCell = cell;
    // A pending read keeps neither the cell nor the characteristic alive; if either is gone, its
    // answer is ignored.
    std::weak_ptr<DXCharacteristic> weakCharacteristic = characteristic;
    characteristic->readValueWithCompletionHandler([weakCell, weakCharacteristic](std::optional<platform::foundation::Error> error) {
        platform::dispatch::Queue::main()->async([weakCell, weakCharacteristic, error] {
            auto shown = weakCell.lock();
            auto read = weakCharacteristic.lock();
            if (shown && read) showReadValue(*shown, read, error);
        });
    });
    // The button's action receives only the sender, so the tag carries the row to addAPIToTest. It
    // is written at every configuration, because a cell first used for row 2 may come back as row
    // 7.
    if (auto add = cell->addCharacteristicToTestButton.lock()) {
        add->addTarget(self(), &DMToolboxDetailedViewController::addAPIToTest, ControlEvent::TouchUpInside);
        add->setTag(row);
    }
    if (auto label = cell->characteristicDescriptionLabel.lock()) label->setText(characteristic->localizedDescription());
    if (auto label = cell->characteristicTypeLabel.lock()) label->setText(localizedCharacteristicType(characteristic));
    if (auto label = cell->characteristicNotificationEnabledLabel.lock())
        label->setText(std::string("Notification Enabled:") + (characteristic->isNotificationEnabled() ? "YES" : "NO"));
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setAccessibilityIdentifier("Characteristic " + characteristic->localizedDescription());
    return cell;
}

// Needs no screen object: the read's answer calls it with the cell and the characteristic alone,
// on the main queue.
void DMToolboxDetailedViewController::showReadValue(CharacteristicsTableViewCell& cell,
                                                    const std::shared_ptr<DXCharacteristic>& characteristic,
                                                    const std::optional<platform::foundation::Error>& error) {
    // The loading view is left running on this path, as it now belongs to the newer
    // characteristic's own read.
    if (cell.shownCharacteristic.lock() != characteristic) return;  // the row shows another one by now
    if (auto label = cell.characteristicValueLabel.lock()) {
        // Both branches set text, font and colour, so a good read after a failed one does not stay
        // red. A null value without an error is a successful read and shows "No Value".
        if (error) {
            label->setText(error->localizedDescription());
            label->setFont(Font::preferred(TextStyle::Subheadline));
            label->setTextColor(Color::redColor());
        } else {
            const auto value = characteristic->value();
            label->setText(value.isNull() ? std::string("No Value") : localizedDescriptionForValue(characteristic, value));
            label->setFont(Font::preferred(TextStyle::Title3));
            label->setTextColor(Color::blackColor());
        }
    }
    // Reached after a failed read too, so an error also ends the loading state.
    if (auto loading = cell.characteristicLoadingView.lock()) {
        loading->setAlpha(0);
        loading->stopAnimating();
    }
}

void DMToolboxDetailedViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    const auto row = indexPath.row;
    std::shared_ptr<DMToolboxDetailedViewController> next;
    if (toolboxMode_ == kModeAccessories && selectedHome_) {
        const auto accessories = selectedHome_->accessories();
        if (row < 0 || static_cast<std::size_t>(row) >= accessories.size()) return;
        next = initWithNibNameAccessory(kDescriptionName, accessories[static_cast<std::size_t>(row)], selectedHome_,
                                        kModeServices);
    } else if (toolboxMode_ == kModeServices && selectedAccessory_) {
        const auto& services = selectedAccessory_->services();
        if (row < 0 || static_cast<std::size_t>(row) >= services.size()) return;
        next = initWithNibNameAccessoryService(kDescriptionName, services[static_cast<std::size_t>(row)],
                                               selectedHome_, kModeCharacteristics);
    } else {
        // This also covers a screen whose home or accessory is missing.
        return;  // a characteristic row acts only through its add button
    }
    if (!next) return;
    // Passed on at every level, because only the characteristics screen calls it, two pushes after
    // the accessories screen.
    next->setTestDelegate(testDelegate());
    if (auto navigation = navigationController()) navigation->pushViewController(next, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

// Sends names, not objects, together with whether the characteristic can be written as text.
// Without a sender, a test delegate or a service the tap does nothing.
void DMToolboxDetailedViewController::addAPIToTest(const std::shared_ptr<Control>& sender) {
    auto delegate = testDelegate();
    if (!sender || !delegate || !selectedAccessoryService_) return;
    const auto& characteristics = selectedAccessoryService_->characteristics();
    const auto row = sender->tag();
    // The tag dates from the row's last configuration, and the list may have become shorter since.
    if (row < 0 || static_cast<std::size_t>(row) >= characteristics.size()) return;
    const auto& characteristic = characteristics[static_cast<std::size_t>(row)];
    // The service and the accessory are looked up from the characteristic itself; if either is
    // gone, its name is sent as an empty string.
    auto service = characteristic->service();
    auto accessory = service ? service->accessory() : nullptr;
    delegate->addTestForDomoraCharacteristic(characteristic->localizedDescription(), service ? service->name() : "",
                                             accessory ? accessory->name() : "",
                                             selectedHome_ ? selectedHome_->name() : "", isTextWritable(characteristic));
}

// The table may be touched only on the main queue, so the work is moved there. The screen is held
// weakly and may close in between, which drops the update; the service and the characteristic are
// held strongly, so they are still there to compare.
void DMToolboxDetailedViewController::accessoryServiceDidUpdateValueForCharacteristic(
    const std::shared_ptr<DXAccessory>&, const std::shared_ptr<DXService>& service,
    const std::shared_ptr<DXCharacteristic>& characteristic) {
    std::weak_ptr<DMToolboxDetailedViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak, service, characteristic] {
        auto screen = weak.lock();
        if (!screen) return;
        // The new value's text in the standard detail line of the row at the characteristic's
        // place in the service that reported it, then every row reads again.
        if (auto table = screen->dmToolboxDetailedTableView.lock(); table && service && characteristic) {
            const auto& list = service->characteristics();
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Compared by pointer: if the third characteristic reports, the loop stops at i =
                // 2 and addresses row 2.
                if (list[i] != characteristic) continue;
                // The table's own row count is checked first, since it need not match the length
                // of the reporting service's list.
                if (i < static_cast<std::size_t>(table->numberOfRowsInSection(0)))
                    if (auto cell = table->cellForRowAtIndexPath(IndexPath{0, static_cast<std::int64_t>(i)}))
                        if (auto detail = cell->detailTextLabelIfMade())
                            detail->setText(localizedDescriptionForValue(characteristic, characteristic->value()));
                break;
            }
        }
        // Runs even when no row matched or the cell has no detail line.
        screen->reloadTable();
    });
}

void DMToolboxDetailedViewController::accessoryDidUpdateName(const std::shared_ptr<DXAccessory>& accessory) {
    // Only the accessories mode lists accessories, so a rename reported in another mode changes
    // nothing here.
    if (toolboxMode_ != kModeAccessories || !selectedHome_ || !accessory) return;
    auto table = dmToolboxDetailedTableView.lock();
    if (!table) return;
    const auto accessories = selectedHome_->accessories();
    for (std::size_t i = 0; i < accessories.size(); ++i)
        if (accessories[i] == accessory) {
            if (auto cell = table->cellForRowAtIndexPath(IndexPath{0, static_cast<std::int64_t>(i)}))
                cell->textLabel()->setText(accessory->name());
            return;
        }
}

}  // namespace vetrix
