// The interface descriptions of the home toolbox: the homes screen, the drill-down screen, their
// rows, and the characteristic picker.

#include "app/screens/editor/HomeToolboxInterfaces.h"

#include "app/screens/editor/AccessoriesTableViewCell.h"
#include "app/screens/editor/BelowNavigationBar.h"
#include "app/screens/editor/CharacteristicsTableViewCell.h"
#include "app/screens/editor/DMCharWithNotificationPickerVC.h"
#include "app/screens/editor/DMToolboxDetailedViewController.h"
#include "app/screens/editor/DomoraToolboxViewController.h"
#include "app/screens/editor/HomeTableViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// Read inside each builder, so a row takes the screen width at the moment it is built, not at
// registration.
double screenWidth() { return Screen::main().bounds().size.width; }

// A table below the navigation bar over the rest of the screen, the owner its data source and delegate.
template <typename Owner>
Views homeTableScreen(const std::shared_ptr<Responder>& owner, std::weak_ptr<TableView> Owner::*outlet,
                      const char* identifier) {
    const auto bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    // The table fills what is left under the bar: were the bar's bottom at 64 on a screen 844
    // high, the table would start at 64 and be 780 high.
    auto table = std::make_shared<TableView>(
        Rect(0, kNavigationBarBottom, bounds.size.width, bounds.size.height - kNavigationBarBottom), TableViewStyle::Plain);
    table->setAccessibilityIdentifier(identifier);
    root->addSubview(table);
    // An owner that is null or of another class fails the cast. The view is still returned, but
    // its table then has no outlet, data source or delegate.
    if (auto screen = std::dynamic_pointer_cast<Owner>(owner)) {
        (*screen).*outlet = table;
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    return {root};
}

// Frames are in the content view's coordinates. Callers store the result in the cell's weak
// outlets, so it is the content view that keeps the label alive once the builder returns; without
// addSubview the outlet would be empty.
std::shared_ptr<Label> rowLabel(TableViewCell& cell, Rect frame, Font font, const char* identifier) {
    auto label = std::make_shared<Label>();
    label->setFrame(frame);
    label->setFont(font);
    label->setAccessibilityIdentifier(identifier);
    cell.contentView()->addSubview(label);
    return label;
}

// Cell must inherit the constructor taking a style and a reuse identifier, and declare
// kReuseIdentifier. The identifier given here has to be the one the table registers the row under,
// or the row cannot be reused.
template <typename Cell>
std::shared_ptr<Cell> makeRow(double height) {
    auto cell = std::make_shared<Cell>(TableViewCellStyle::Default, Cell::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, screenWidth(), height));
    // The standard parts exist before anything reads the row (the front end's renderer asks for them).
    (void)cell->textLabel();
    (void)cell->imageView();
    return cell;
}

}  // namespace

// Registration only stores the builders; each runs when its description is instantiated, so this
// has to be called before a screen or table asks for one of the names. The screen builders connect
// their outlets to the owner they are given, while the row builders ignore it, because a row's
// outlets are members of the cell itself.
void registerHomeToolboxInterfaceDescriptions() {
    InterfaceDescription::registerNamed(DomoraToolboxViewController::kDescriptionName, [](const auto& owner) {
        return homeTableScreen(owner, &DomoraToolboxViewController::homesTableView, "homes.table");
    });
    InterfaceDescription::registerNamed(DMToolboxDetailedViewController::kDescriptionName, [](const auto& owner) {
        return homeTableScreen(owner, &DMToolboxDetailedViewController::dmToolboxDetailedTableView,
                               "home.detail.table");
    });
    InterfaceDescription::registerNamed(HomeTableViewCell::kDescriptionName, [](const auto&) {
        const double w = screenWidth();
        auto cell = makeRow<HomeTableViewCell>(DomoraToolboxViewController::kRowHeight);
        auto image = std::make_shared<ImageView>();
        // The picture spans 16 to 116 across, which leaves a gap of 16 before the text at 132. A
        // change to its width has to move both labels too.
        image->setFrame(Rect(16, 25, 100, 100));
        image->setContentMode(ContentMode::ScaleAspectFit);
        cell->contentView()->addSubview(image);
        cell->homeImageView = image;
        // On a screen 390 wide the label is 220 wide and ends at 352, leaving 38 free at the right
        // edge. The name ends at 80 and the line below it starts at 84.
        cell->homeNameLabel = rowLabel(*cell, Rect(132, 36, w - 170, 44), Font::preferred(TextStyle::Title1), "home.name");
        auto primary = rowLabel(*cell, Rect(132, 84, w - 170, 24), Font::systemFont(15), "home.primary");
        primary->setTextColor(Color::darkGrayColor());
        cell->homePrimaryOrSharedLabel = primary;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(AccessoriesTableViewCell::kDescriptionName, [](const auto&) {
        // The width leaves 16 on the left and 40 on the right: on a screen 390 wide the labels are
        // 334 wide and end at 350.
        const double w = screenWidth() - 56;
        auto cell = makeRow<AccessoriesTableViewCell>(DMToolboxDetailedViewController::kRowHeight);
        cell->accessoryNameLabel =
            rowLabel(*cell, Rect(16, 14, w, 32), Font::preferred(TextStyle::Title2), "accessory.name");
        cell->accessoryCategoryLabel = rowLabel(*cell, Rect(16, 52, w, 22), Font::systemFont(15), "accessory.category");
        cell->accessoryRoomLabel = rowLabel(*cell, Rect(16, 80, w, 22), Font::systemFont(15), "accessory.room");
        // The lowest of the four labels ends at 130, so kRowHeight must not fall below that if the
        // whole row is to show.
        auto bridged = rowLabel(*cell, Rect(16, 108, w, 22), Font::systemFont(15, FontWeight::Semibold),
                                "accessory.bridged");
        bridged->setTextColor(Color::darkGrayColor());
        cell->accessoryBridgedLabel = bridged;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(CharacteristicsTableViewCell::kDescriptionName, [](const auto&) {
        const double w = screenWidth();
        auto cell = makeRow<CharacteristicsTableViewCell>(DMToolboxDetailedViewController::kCharacteristicRowHeight);
        // Text stops short of the column that holds the add button and the loading indicator. On a
        // screen 390 wide it is 310 wide and ends at 326, while that column starts at 330.
        // Widening the text by more than 4 would run it under the button.
        const double text = w - 80;
        cell->characteristicDescriptionLabel = rowLabel(*cell, Rect(16, 10, text, 28),
                                                        Font::systemFont(20, FontWeight::Semibold), "characteristic.name");
        cell->characteristicTypeLabel = rowLabel(*cell, Rect(16, 40, text, 20), Font::systemFont(14), "characteristic.type");
        auto notifying = rowLabel(*cell, Rect(16, 62, text, 20), Font::systemFont(14), "characteristic.notification");
        notifying->setTextColor(Color::darkGrayColor());
        cell->characteristicNotificationEnabledLabel = notifying;
        auto value = rowLabel(*cell, Rect(16, 90, text, 56), Font::preferred(TextStyle::Title3), "characteristic.value");
        // The frame's height of 56 is meant for two lines of this font, so the line limit and the
        // height should change together. The label ends at 146, the lowest point of the row.
        value->setNumberOfLines(2);
        cell->characteristicValueLabel = value;
        auto loading = std::make_shared<ActivityIndicatorView>();
        // Centred on the value label: the label runs from 90 to 146 and the indicator from 104 to
        // 132, so both have their middle at 118. Moving one means moving the other.
        loading->setFrame(Rect(w - 60, 104, 28, 28));
        loading->setAccessibilityIdentifier("characteristic.loading");
        cell->contentView()->addSubview(loading);
        cell->characteristicLoadingView = loading;
        auto add = Button::withType(ButtonType::ContactAdd);
        add->setImage(Image::named("plus_lhd"), ControlState::Normal);
        // Shares its left edge with the loading indicator but ends at 46, well above the
        // indicator's top at 104, so the two never overlap.
        add->setFrame(Rect(w - 60, 12, 34, 34));
        add->setAccessibilityIdentifier("characteristic.add.button");
        cell->contentView()->addSubview(add);
        cell->addCharacteristicToTestButton = add;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(DMCharWithNotificationPickerVC::kDescriptionName, [](const auto& owner) {
        const auto bounds = Screen::main().bounds();
        auto root = std::make_shared<View>(bounds);
        root->setBackgroundColor(Color::whiteColor());
        auto picker = std::make_shared<PickerView>();
        picker->setFrame(Rect(0, kNavigationBarBottom + 20, bounds.size.width, 216));
        picker->setAccessibilityIdentifier("characteristic.picker");
        root->addSubview(picker);
        // Only the outlet is connected here, unlike the table screens, whose data source and
        // delegate are set as well. The outlet is assigned after addSubview, and the root view
        // keeps the picker alive.
        if (auto screen = std::dynamic_pointer_cast<DMCharWithNotificationPickerVC>(owner)) screen->charPickView = picker;
        return Views{root};
    });
}

}  // namespace vetrix
