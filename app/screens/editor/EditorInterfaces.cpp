// The interface descriptions of the test tree screen and of the reusable cells.

#include "app/screens/editor/EditorInterfaces.h"

#include "app/screens/editor/ButtonTableViewCell.h"
#include "app/screens/editor/HomeToolboxInterfaces.h"
#include "app/screens/editor/MultipeerDeviceCells.h"
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "app/screens/editor/TestViewController.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/ToolboxInterfaces.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// The menu panel: a strip on the right, a fifth of the screen wide, with the test-name field and
// a column of buttons under it.
struct MenuPanel {
    // The column and the name field are already subviews of the panel, so adding the panel to a
    // view brings them along. They are kept here as well so that buildTestViewController can hand
    // them to the screen as outlets.
    std::shared_ptr<View> panel, column;
    std::shared_ptr<TextField> nameField;
};

// Places everything with fixed frames worked out from the given size. With w = 1000 the strip is
// 200 wide and starts at x = 800, and the field and the column are 192 wide, which leaves 4 points
// on each side. The field ends at y = 102, so the column starts 8 points under it at 110 and runs
// down to the bottom of the panel. The column is still empty when it is returned.
MenuPanel buildMenuPanel(double w, double h) {
    const double width = 0.2 * w;
    MenuPanel menu;
    menu.panel = std::make_shared<View>(Rect(w - width, 0, width, h));
    menu.panel->setAccessibilityIdentifier("TestViewControllerMenuPanel");
    menu.panel->setBackgroundColor(Color::rgb255(239, 239, 244));
    menu.nameField = std::make_shared<TextField>();
    menu.nameField->setFrame(Rect(4, 72, width - 8, 30));
    menu.nameField->setPlaceholder("Name");
    menu.nameField->setFont(Font::systemFont(12));
    menu.nameField->setAccessibilityIdentifier("TestViewControllerTestNameField");
    menu.panel->addSubview(menu.nameField);
    menu.column = std::make_shared<View>(Rect(4, 110, width - 8, h - 110));
    menu.column->setAccessibilityIdentifier("TestViewControllerMenuColumn");
    menu.panel->addSubview(menu.column);
    return menu;
}

// The tools toolbar's Delete, Group and Duplicate, and the menu's test operations.
void connectTreeEditActions(const std::shared_ptr<TestViewController>& screen,
                            const std::shared_ptr<BarButtonItem>& del, const std::shared_ptr<BarButtonItem>& group,
                            const std::shared_ptr<BarButtonItem>& duplicate) {
    // The actions are stored in controls that belong to the screen's own view, so a strong pointer
    // in them could keep the screen alive through its own buttons. Each action locks the weak
    // pointer first and does nothing once the screen is gone.
    std::weak_ptr<TestViewController> weak = screen;
    using Edit = void (TestViewController::*)(const std::shared_ptr<void>&);
    // Pairs each bar item with the name of its action and the method to call. The methods must
    // share the Edit signature to fit in one table; a method with another signature needs a table
    // of its own, as the menu operations below have.
    const std::pair<std::shared_ptr<BarButtonItem>, std::pair<const char*, Edit>> edits[] = {
        {del, {"deleteSelectedTests", &TestViewController::deleteSelectedTests}},
        {group, {"groupSelectedTests", &TestViewController::groupSelectedTests}},
        {duplicate, {"duplicateSelectedTests", &TestViewController::duplicateSelectedTests}},
    };
    for (const auto& [item, named] : edits) {
        // The method pointer is copied to a local because the table lives only until this function
        // returns, while the action may run long after. The action ignores the tapped item and
        // passes null as the sender.
        const auto edit = named.second;
        item->setAction(named.first, [weak, edit](const auto&) {
            if (auto s = weak.lock()) ((*s).*edit)(nullptr);
        });
    }
    using Operation = void (TestViewController::*)();
    // Holds the addresses of the screen's outlets, not the buttons themselves, so the outlets must
    // be filled before this function is called. buildTestViewController does that in its menu
    // loop.
    const std::pair<std::weak_ptr<Button>*, std::pair<const char*, Operation>> operations[] = {
        {&screen->menuNewTestButton, {"createNewTest", &TestViewController::createNewTest}},
        {&screen->menuDuplicateButton, {"duplicateTest", &TestViewController::duplicateTest}},
        {&screen->menuEditableCopyButton, {"createNewEditableCopy", &TestViewController::createNewEditableCopy}},
        {&screen->menuDeleteButton, {"deleteTest", &TestViewController::deleteTest}},
    };
    for (const auto& [outlet, named] : operations) {
        auto button = outlet->lock();
        // An outlet without a button is passed over, and the other operations are still connected.
        if (!button) continue;
        const auto operation = named.second;
        // The menu buttons are made disabled, so a button takes taps only from the point where it
        // is also given its operation.
        button->setEnabled(true);
        button->addAction(
            named.first,
            [weak, operation](const auto&) {
                if (auto s = weak.lock()) ((*s).*operation)();
            },
            ControlEvent::TouchUpInside);
    }
}

// The tree screen: the table container (navigation bar, run button, table, tools toolbar) over
// the whole screen, with the constraints the panels and the editing modes move, and the menu
// panel under the container's right end.
Views buildTestViewController(const std::shared_ptr<Responder>& owner) {
    // The screen's size sets the starting frames, and the constraints further down are given
    // constants that agree with them. A change to one of these numbers, such as the table's top at
    // 65, has to be made in both places.
    const auto bounds = Screen::main().bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    auto root = std::make_shared<View>(bounds);
    auto menuPanel = buildMenuPanel(w, h);
    // Added before the container because later subviews lie on top. The container has the same
    // bounds as the root, so the panel is fully covered until the container moves.
    root->addSubview(menuPanel.panel);
    auto container = std::make_shared<View>(bounds);
    container->setAccessibilityIdentifier("TestViewControllerTableContainer");
    // Opaque, so that the panels under it show only where it has slid away.
    container->setBackgroundColor(Color::whiteColor());
    root->addSubview(container);

    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame(Rect(0, 20, w, 44));
    auto runButton = Button::withType(ButtonType::Custom);
    // Centred over the table's top inset, between the bar's items.
    runButton->setFrame(Rect(w / 2 - 22, 30, 44, 44));
    runButton->setAccessibilityIdentifier("TestViewControllerRunButton");
    runButton->setImage(Image::named("test_run_trelmo"), ControlState::Normal);
    auto table = std::make_shared<TableView>(Rect(0, 65, w, h - 65), TableViewStyle::Plain);
    // The tools toolbar starts below the screen, where its constraint puts it.
    auto toolbar = std::make_shared<Toolbar>();
    toolbar->setFrame(Rect(0, h, w, 44));
    toolbar->setAccessibilityIdentifier("TestViewControllerToolsToolbar");
    // The order decides what lies on top. The bar ends at y = 64 and the table starts at 65, but
    // the run button reaches from 30 to 74 and overlaps both, so it has to be added after them.
    // The toolbar comes last and covers the table's lower end when it is raised.
    container->addSubview(table);
    container->addSubview(bar);
    container->addSubview(runButton);
    container->addSubview(toolbar);

    auto item = [](const char* title) { return BarButtonItem::withTitle(title); };
    auto toolbox = item("Toolbox"), share = item("Share"), menu = item("Menu"), tools = item("Edit");
    auto navigation = std::make_shared<NavigationItem>();
    navigation->setLeftBarButtonItems({toolbox});
    navigation->setRightBarButtonItems({share, menu, tools});
    bar->setItems({navigation});
    // The variables are named after their actions and not their titles: deleteAndGroup is shown as
    // "Select" and reorder as "Move", just as tools above is shown as "Edit".
    auto done = item("Done"), del = item("Delete"), group = item("Group"), duplicate = item("Duplicate"),
         deleteAndGroup = item("Select"), inReport = item("InReport"), reorder = item("Move");
    toolbar->setItems({done, del, group, duplicate, deleteAndGroup, inReport, reorder});
    // Names for scripts (the screen names the bar items that it names itself when it loads).
    done->setAccessibilityIdentifier("TestViewControllerDoneButton");
    del->setAccessibilityIdentifier("TestViewControllerDeleteButton");
    group->setAccessibilityIdentifier("TestViewControllerGroupButton");
    duplicate->setAccessibilityIdentifier("TestViewControllerDuplicateButton");
    inReport->setAccessibilityIdentifier("TestViewControllerInReportButton");

    auto top = table->topAnchor().constraintEqualToAnchor(container->topAnchor(), 65);
    // The container's edge comes first, so a positive constant lifts the table's bottom: 44 would
    // leave 44 points free under the table, the height of the toolbar.
    auto bottom = container->bottomAnchor().constraintEqualToAnchor(table->bottomAnchor(), 0);
    // A constant of -44 puts the toolbar's bottom 44 points under the container's. With h = 800
    // the toolbar spans 800 to 844, just out of sight, which matches its frame; a constant of 0
    // brings it up to 756 to 800.
    auto toolbarBottom = container->bottomAnchor().constraintEqualToAnchor(toolbar->bottomAnchor(), -44);
    auto runTop = runButton->topAnchor().constraintEqualToAnchor(container->topAnchor(), 30);
    auto runCentre = runButton->centerXAnchor().constraintEqualToAnchor(container->centerXAnchor(), 0);
    // A negative constant slides the container to the left and uncovers the menu panel. With w =
    // 1000, a leading constant of -200 and a trailing one of 200 put the container at -200 to 800,
    // still 1000 wide, and leave the 200-point strip free. Changing just one of the two would ask
    // for a different width.
    auto leading = container->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 0);
    // The screen's trailing edge = the container's + the trailing constant, so that the container
    // keeps its width as both constants move it (the trailing constant is always minus the leading).
    auto trailing = root->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), 0);
    // Activated after the addSubview calls, when both views of every constraint are in the same
    // view tree.
    Constraint::activateConstraints({top, bottom, toolbarBottom, runTop, runCentre, leading, trailing});

    // With an owner of another type, or none, the views are still built and returned, but no
    // outlet is set and no action connected.
    if (auto screen = std::dynamic_pointer_cast<TestViewController>(owner)) {
        screen->toolboxButton = toolbox;
        screen->shareButton = share;
        screen->showMenuButton = menu;
        screen->editingToolsButton = tools;
        screen->doneButton = done;
        screen->deleteButton = del;
        screen->groupButton = group;
        screen->duplicateButton = duplicate;
        screen->deleteAndGroupButton = deleteAndGroup;
        screen->inReportButton = inReport;
        screen->reorderButton = reorder;
        screen->testRunButton = runButton;
        screen->testTableView = table;
        screen->testTableContainerView = container;
        screen->testViewNavigationbar = bar;
        screen->toolsToolbar = toolbar;
        // The screen gets the constraints themselves so that it can change their constants later.
        // The run button's centre constraint is not handed over: the button stays centred in the
        // container and moves sideways with it.
        screen->tableViewTopConstraint = top;
        screen->tableViewBottomConstraint = bottom;
        screen->toolsToolbarBottomConstraint = toolbarBottom;
        screen->testRunButtonTopConstraint = runTop;
        screen->containerViewLeadingConstraint = leading;
        screen->containerViewTrailingConstraint = trailing;
        screen->menuPanel = menuPanel.panel;
        screen->menuButtonColumn = menuPanel.column;
        screen->testNameTextField = menuPanel.nameField;
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        bar->setDelegate(std::static_pointer_cast<NavigationBarDelegate>(screen));
        menuPanel.nameField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(screen));
        // Shared by the actions below. As in connectTreeEditActions, the screen is locked for the
        // length of the call and a tap after it has gone does nothing.
        std::weak_ptr<TestViewController> weak = screen;
        toolbox->setAction("showToolbox", [weak](const auto&) {
            if (auto s = weak.lock()) s->showToolbox(nullptr);
        });
        share->setAction("shareTest", [weak](const auto&) {
            if (auto s = weak.lock()) s->shareTest(nullptr);
        });
        menu->setAction("showTrelmoMenu", [weak](const auto&) {
            if (auto s = weak.lock()) s->showTrelmoMenu(nullptr);
        });
        using ModeAction = void (TestViewController::*)(const TestViewController::BarItemPtr&);
        // Unlike the toolbox, share and menu actions, which pass null, these methods receive the
        // bar item that was tapped, so the table has its own method type and the action forwards
        // its sender.
        const std::pair<std::shared_ptr<BarButtonItem>, std::pair<const char*, ModeAction>> modeActions[] = {
            {tools, {"showEditingTools", &TestViewController::showEditingTools}},
            {done, {"doneEditing", &TestViewController::doneEditing}},
            {deleteAndGroup, {"deleteAndGroup", &TestViewController::deleteAndGroup}},
            {inReport, {"inReport", &TestViewController::inReport}},
            {reorder, {"reorderTests", &TestViewController::reorderTests}},
        };
        for (const auto& [item, named] : modeActions) {
            const auto action = named.second;
            item->setAction(named.first, [weak, action](const std::shared_ptr<BarButtonItem>& sender) {
                if (auto s = weak.lock()) ((*s).*action)(sender);
            });
        }
        // Filled by the operations that arrive later; until then they take no taps.
        const std::pair<std::weak_ptr<Button>*, std::pair<const char*, const char*>> menuButtons[] = {
            {&screen->menuNewTestButton, {"New Test", "TestViewControllerMenuNewTestButton"}},
            {&screen->menuDuplicateButton, {"Duplicate", "TestViewControllerMenuDuplicateButton"}},
            {&screen->menuEditableCopyButton, {"Editable Copy", "TestViewControllerMenuEditableCopyButton"}},
            {&screen->menuDeleteButton, {"Delete", "TestViewControllerMenuDeleteButton"}},
            {&screen->menuHomesButton, {"Homes", "TestViewControllerMenuHomesButton"}},
        };
        // Makes the buttons in the order of the table and stores each in its outlet, even when
        // addMenuButton returns none; the outlet is then empty and the later steps skip it. Every
        // button starts disabled: connectTreeEditActions enables the first four and the step after
        // it enables Homes.
        for (const auto& [outlet, text] : menuButtons) {
            auto button = screen->addMenuButton(text.first, text.second);
            if (button) button->setEnabled(false);
            *outlet = button;
        }
        // Has to follow the loop above, since it finds the menu buttons through the outlets filled
        // there.
        connectTreeEditActions(screen, del, group, duplicate);
        if (auto homes = screen->menuHomesButton.lock()) {
            homes->setEnabled(true);
            homes->addAction(
                "showHomes",
                [weak](const auto&) {
                    if (auto s = weak.lock()) s->showHomes();
                },
                ControlEvent::TouchUpInside);
        }
        runButton->addAction(
            "runTest",
            [weak](const auto&) {
                if (auto s = weak.lock()) s->runTest(nullptr);
            },
            ControlEvent::TouchUpInside);
    }
    // The root is the one top-level object. It holds the menu panel and the container, and through
    // them the other views.
    return {root};
}

// Cell must offer kReuseIdentifier and a constructor taking a style and an identifier. The full
// screen width is set here because addControl and the builders measure from the cell's frame; 44
// is the standard height, which a builder may replace afterwards.
template <typename Cell>
std::shared_ptr<Cell> makeCell() {
    auto cell = std::make_shared<Cell>(TableViewCellStyle::Default, Cell::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, Screen::main().bounds().size.width, 44));
    return cell;
}

// The label spans x = 15 to 175, which leaves 5 points before the controls that addControl places
// at 180. A wider label would run under them.
std::shared_ptr<Label> addLabel(TableViewCell& cell) {
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(15, 0, 160, 44));  // "Accessory Name" in full
    cell.contentView()->addSubview(label);
    return label;
}

// Fills the space right of the label and stops 15 points before the cell's edge: in a cell 375
// wide the view is 180 wide and ends at 360. With 7 points above and below, its height of 30 is
// centred in a row of 44. The view is returned with its own type so that the caller can store it
// in a typed outlet.
template <typename V>
std::shared_ptr<V> addControl(TableViewCell& cell, std::shared_ptr<V> view) {
    view->setFrame(Rect(180, 7, cell.frame().size.width - 195, 30));
    cell.contentView()->addSubview(view);
    return view;
}

// Registers one builder for each kind of cell under its description name. A builder makes a new
// cell on each call, fills its outlets and returns it as the single top-level object; it ignores
// its argument, since these cells need nothing from an owner.
void registerCells() {
    InterfaceDescription::registerNamed(TextFieldTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<TextFieldTableViewCell>();
        cell->nameLabel = addLabel(*cell);
        cell->textField = addControl(*cell, std::make_shared<TextField>());
        return Views{cell};
    });
    // A row of the editor's height (60): the label takes what the number and its stepper leave,
    // "Number of Iterations" in full.
    InterfaceDescription::registerNamed(StepperTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<StepperTableViewCell>();
        const double w = cell->frame().size.width;
        // Replaces the height of 44 from makeCell. The label is given a new frame for the same
        // reason, as addLabel sizes it for the lower row.
        cell->setFrame(Rect(0, 0, w, 60));
        auto label = addLabel(*cell);
        label->setFrame(Rect(15, 0, w - 190, 60));
        cell->nameLabel = label;
        auto field = std::make_shared<TextField>();
        // The three parts share the width without overlapping. In a cell 375 wide the label spans
        // 15 to 200, the field 205 to 255 and the stepper 265 to 359. Changing one width means
        // moving its neighbours too.
        field->setFrame(Rect(w - 170, 15, 50, 30));
        cell->contentView()->addSubview(field);
        cell->textField = field;
        auto stepper = std::make_shared<Stepper>();
        stepper->setFrame(Rect(w - 110, 15, 94, 30));
        // Room for a time-out in seconds (a number parameter's stepper keeps these bounds).
        stepper->setMaximumValue(86400);
        cell->contentView()->addSubview(stepper);
        cell->stepper = stepper;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(UISwitchTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<UISwitchTableViewCell>();
        cell->nameLabel = addLabel(*cell);
        cell->toggleSwitch = addControl(*cell, std::make_shared<Switch>());
        return Views{cell};
    });
    InterfaceDescription::registerNamed(UIButtonTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<UIButtonTableViewCell>();
        cell->nameLabel = addLabel(*cell);
        cell->button = addControl(*cell, Button::withType(ButtonType::System));
        return Views{cell};
    });
    // This cell has no name label, so its button takes the whole row less 15 points at each end:
    // 345 points in a cell 375 wide.
    InterfaceDescription::registerNamed(ButtonTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<ButtonTableViewCell>();
        auto button = Button::withType(ButtonType::System);
        button->setFrame(Rect(15, 7, cell->frame().size.width - 30, 30));
        cell->contentView()->addSubview(button);
        cell->button = button;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(ValueTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<ValueTableViewCell>();
        cell->nameLabel = addLabel(*cell);
        // A plain label placed by addControl, so that the value lines up with the fields, switches
        // and buttons of the other rows.
        cell->valueLabel = addControl(*cell, std::make_shared<Label>());
        return Views{cell};
    });
}

}  // namespace

// Has to run before a description is asked for by name, since the names are made known here. The
// tree screen and the common cells are registered directly, and the remaining groups through their
// own functions. A new description must be added here or in one of the functions called.
void registerEditorInterfaceDescriptions() {
    InterfaceDescription::registerNamed(TestViewController::kDescriptionName, buildTestViewController);
    registerCells();
    registerMultipeerDeviceCellDescriptions();
    registerStepEditorInterfaceDescriptions();
    registerToolboxInterfaceDescriptions();
    registerHomeToolboxInterfaceDescriptions();
}

}  // namespace vetrix
