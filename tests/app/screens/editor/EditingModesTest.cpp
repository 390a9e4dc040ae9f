// The test tree screen's editing modes: the control states of each mode, the mode actions, the run
// button's image, the tools toolbar's constraints, the left-edge pan's enabling, the menu panel
// and the name field.
#include <map>

#include "platform/ui/Driver.h"
#include "platform/ui/Screen.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using platform::ui::BarButtonItem;
using platform::ui::Color;
using platform::ui::Image;

// The fixture's screen with the real dispatcher.
class ModesScreen : public TreeScreen {
public:
    void updateUserInterface() override {
        TreeScreen::updateUserInterface();
        TestViewController::updateUserInterface();
    }
    // Expansion is recorded, not carried out: a set of identifiers grows on opening and shrinks on
    // closing, so a test can compare what is open now. The second argument is ignored.
    void expandHeaderWithIdentifier(const std::string& id, std::uint64_t) override { expanded.insert(id); }
    void closeHeaderWithIdentifier(const std::string& id, std::uint64_t) override { expanded.erase(id); }
};

class EditingModesTest : public EditorFixture {
protected:
    // Shows the screen with no test open; most tests store a tree and open it after this call.
    void showModesScreen() {
        onMain([&] {
            // Set before the screen is made, because the frame checks below are computed from a
            // width of 375 and a height of 667.
            platform::ui::Screen::main().setBounds(platform::ui::Rect(0, 0, 375, 667));
            // Registered so that the screen and the tests can get these images by name. "pre"
            // belongs to no mode; it marks a control whose image was not replaced.
            for (const char* name : {"move_row", "select", "test_run_trelmo", "test_pause_trelmo", "pre"})
                Image::registerNamed(name);
            toolbox = std::make_shared<ToolboxStandIn>();
            screen = vetrix::TestViewController::initWithToolboxController<ModesScreen>(toolbox);
            window = show(screen);
            // Drops the calls recorded while the screen was being shown, so a test sees those made
            // after this point.
            screen->calls.clear();
        });
    }
    // A root with three steps; the root's test has `status`.
    HeaderPtr storeTree(std::int64_t status = 2, bool readOnly = false) {
        HeaderPtr root;
        onMain([&] {
            root = group("Suite", 0, nullptr, status);
            root->setReadOnly(readOnly);
            for (int i = 1; i <= 3; ++i) node("Step " + std::to_string(i), i, root);
            save();
        });
        return root;
    }
    // Changes the stored result alone. The callers refresh the screen afterwards to make the
    // controls follow it.
    void setStatus(const HeaderPtr& h, std::int64_t status) { h->test()->setResult(status); }

    // The names are the keys of the expected tables. Note that "select" is the
    // deleteAndGroupButton, while "delete" and "group" are separate items. Weak outlets are locked
    // here, so the callers hold the items for as long as they use the list.
    std::vector<std::pair<const char*, std::shared_ptr<BarButtonItem>>> barItems() const {
        return {{"done", screen->doneButton},
                {"delete", screen->deleteButton.lock()},
                {"group", screen->groupButton.lock()},
                {"duplicate", screen->duplicateButton},
                {"select", screen->deleteAndGroupButton.lock()},
                {"inReport", screen->inReportButton},
                {"reorder", screen->reorderButton.lock()}};
    }
    // "on|off tint title image", tint as clear, view, blue, red (the marker of an untouched item).
    std::string describe(const std::shared_ptr<BarButtonItem>& item) const {
        std::string s = item->isEnabled() ? "on" : "off";
        const auto tint = item->tintColor();
        const Color viewTint = screen->view()->tintColor();
        s += !tint ? " -"
             : tint->isClear()               ? " clear"
             : *tint == viewTint             ? " view"
             : *tint == Color::blueColor()   ? " blue"
             : *tint == Color::redColor()    ? " red"
                                             : " other";
        s += item->title() ? " '" + *item->title() + "'" : std::string(" nil");
        s += " " + (item->image() ? item->image()->name() : std::string("-"));
        return s;
    }
    // Bar items get the full description, the run button its state and image, and share, toolbox
    // and tools just on or off. The result is a map, so one comparison covers every control and a
    // failure prints them all.
    std::map<std::string, std::string> controls() const {
        std::map<std::string, std::string> out;
        for (auto& [name, item] : barItems()) out[name] = describe(item);
        auto run = screen->testRunButton.lock();
        auto image = run->imageForState(platform::ui::ControlState::Normal);
        out["run"] = std::string(run->isEnabled() ? "on " : "off ") + (image ? image->name() : "-");
        auto flag = [](const std::weak_ptr<BarButtonItem>& i) { return i.lock()->isEnabled() ? "on" : "off"; };
        out["share"] = flag(screen->shareButton);
        out["toolbox"] = flag(screen->toolboxButton);
        out["tools"] = flag(screen->editingToolsButton);
        return out;
    }
    // Every control at a marker state, so that a control a mode leaves alone shows it.
    void markControls() {
        for (auto& [name, item] : barItems()) {
            item->setEnabled(true);
            item->setTintColor(Color::redColor());
            item->setTitle("X");
            item->setImage(Image::named("pre"));
        }
        auto run = screen->testRunButton.lock();
        run->setEnabled(false);
        run->setImage(Image::named("pre"), platform::ui::ControlState::Normal);
        for (auto* item : {&screen->shareButton, &screen->toolboxButton, &screen->editingToolsButton})
            item->lock()->setEnabled(false);
    }
    double constant(const std::weak_ptr<platform::ui::Constraint>& c) const { return c.lock()->constant(); }
    bool navigationHidden() const { return screen->testViewNavigationbar.lock()->isHidden(); }
};

// Mode × F × n against the table of control states; a mode above 4 shows the default controls
// and leaves the bars where they are.
TEST_F(EditingModesTest, ControlStatesFollowTheModeTable) {
    using Row = std::map<std::string, std::string>;
    // markClear is an item that was disabled and made transparent but kept its title and image, so
    // it is hidden by tint alone.
    const std::string mark = "on red 'X' pre", markClear = "off clear 'X' pre";
    const Row finishedDefault = {{"done", mark},          {"delete", markClear},
                                 {"group", markClear},    {"duplicate", markClear},
                                 {"select", "on clear 'X' pre"}, {"inReport", markClear},
                                 {"reorder", "on clear nil move_row"}, {"run", "on test_run_trelmo"},
                                 {"share", "on"},         {"toolbox", "on"},
                                 {"tools", "on"}};
    // Takes the row by value, so the base tables stay as they are. For mode 0 with status 4 it
    // replaces six entries of finishedDefault and keeps the other five.
    auto with = [](Row row, const Row& changes) {
        for (auto& [k, v] : changes) row[k] = v;
        return row;
    };
    const Row editTools = {{"done", "on view 'Done' pre"},   {"delete", "off clear '' pre"},
                           {"group", "off clear '' pre"},    {"duplicate", "off clear '' pre"},
                           {"select", "on view 'X' pre"},    {"inReport", "on view 'InReport' pre"},
                           {"reorder", "on view nil move_row"}, {"run", "off pre"},
                           {"share", "off"},                 {"toolbox", "off"},
                           {"tools", "off"}};
    const Row deleteAndGroup = {{"done", "on view 'X' pre"},        {"delete", "off view 'Delete' pre"},
                                {"group", "off view 'Group' pre"},  {"duplicate", "off view 'Duplicate' pre"},
                                {"select", markClear},               {"inReport", "off clear '' pre"},
                                {"reorder", "on blue '' -"},         {"run", "off pre"},
                                {"share", "off"},                    {"toolbox", "off"},
                                {"tools", "off"}};
    // selected is the number of rows chosen before the refresh. barsMove tells whether the refresh
    // should write the toolbar's constant or leave it alone.
    struct Case {
        std::int64_t mode, status;
        int selected;
        Row expected;
        bool barsMove;
    };
    // Status 2 stands for a finished root and 4 for a running one. The two mode 2 cases differ in
    // the selection alone: with none, Delete, Group and Duplicate are off, and with three rows
    // they come on and the title counts them as "Delete(3)". Mode 7 repeats the default controls
    // but must not move the bars.
    const std::vector<Case> cases = {
        {0, 2, 0, finishedDefault, true},
        {0, 4, 0,
         with(finishedDefault, {{"select", markClear},
                                {"reorder", "off clear nil -"},
                                {"run", "on test_pause_trelmo"},
                                {"share", "off"},
                                {"toolbox", "off"},
                                {"tools", "off"}}),
         true},
        {1, 2, 0, editTools, true},
        {1, 4, 0, with(editTools, {{"select", "off view 'X' pre"}, {"inReport", "off view 'InReport' pre"}}), true},
        {2, 2, 0, deleteAndGroup, false},
        {2, 2, 3,
         with(deleteAndGroup, {{"delete", "on view 'Delete(3)' pre"},
                               {"group", "on view 'Group' pre"},
                               {"duplicate", "on view 'Duplicate' pre"}}),
         false},
        {3, 2, 0,
         {{"done", "off view 'X' pre"}, {"delete", markClear}, {"group", markClear}, {"duplicate", markClear},
          {"select", markClear}, {"inReport", mark}, {"reorder", markClear}, {"run", "off pre"}, {"share", "off"},
          {"toolbox", "off"}, {"tools", "off"}},
         false},
        {4, 2, 0,
         {{"done", "on view 'X' pre"}, {"delete", markClear}, {"group", markClear}, {"duplicate", markClear},
          {"select", markClear}, {"inReport", markClear}, {"reorder", mark}, {"run", "off pre"}, {"share", "off"},
          {"toolbox", "off"}, {"tools", "off"}},
         false},
        {7, 2, 0, finishedDefault, false},
    };
    showModesScreen();
    auto root = storeTree();
    open(root);
    for (const auto& c : cases) {
        onMain([&] {
            setStatus(root, c.status);
            auto t = table();
            // Several rows can be selected at once only while the table is editing with multiple
            // selection, so both flags are set before selecting. Selection starts at row 1 and
            // skips the root, and the tree's three steps are just enough for the largest case.
            t->setEditing(c.selected > 0);
            t->setAllowsMultipleSelectionDuringEditing(c.selected > 0);
            for (int r = 1; r <= c.selected; ++r) t->selectRowAtIndexPath(IndexPath{0, r}, false, platform::ui::TableViewScrollPosition::None);
            // Done after the status and selection are set, so that anything those steps changed on
            // the controls is overwritten and what differs afterwards comes from the refresh.
            markControls();
            // Bars at a place no mode puts them, to see which modes move them.
            screen->toolsToolbarBottomConstraint.lock()->setConstant(7);
            screen->testViewNavigationbar.lock()->setHidden(true);
            // The mode is set directly, not through its button, so the action's own changes to
            // controls and bars stay out of the result.
            screen->setTestEditingMode(c.mode);
            screen->updateUserInterface();
            const std::string what = "mode " + std::to_string(c.mode) + " status " + std::to_string(c.status) +
                                     " n " + std::to_string(c.selected);
            EXPECT_EQ(controls(), c.expected) << what;
            // 7 works as the marker because the modes that place the toolbar use 0 or -44, as the
            // constants test below shows.
            EXPECT_EQ(constant(screen->toolsToolbarBottomConstraint) != 7, c.barsMove) << what;
            // Leaves editing and reloads, so a selection made for this case does not reach the
            // count of the next.
            t->setEditing(false);
            t->reloadData();
        });
    }
}

// Each action enters its mode with its table flags and bars, and its second use (or Done) leaves
// it; the double presses leave "select" and "move_row" on their items.
TEST_F(EditingModesTest, ModeActionsSetTheTableAndTheBars) {
    showModesScreen();
    open(storeTree());
    onMain([&] {
        platform::ui::Driver driver(window);
        auto t = table();
        auto tap = [&](const std::weak_ptr<BarButtonItem>& item) { EXPECT_TRUE(driver.tap(item.lock())); };
        // Sums up the mode, both table flags and both bars in one text, so every step of the walk
        // can be checked with one comparison. The toolbar counts as in when its constant is 0.
        auto state = [&] {
            return std::to_string(screen->testEditingMode()) + (t->isEditing() ? " editing" : " still") +
                   (t->allowsMultipleSelectionDuringEditing() ? " multiple" : " single") +
                   (navigationHidden() ? " nav hidden" : " nav shown") +
                   (constant(screen->toolsToolbarBottomConstraint) == 0 ? " toolbar in" : " toolbar out");
        };
        // Mode 1 comes first each time, because it is the mode that makes the select, report and
        // reorder items visible and tappable.
        tap(screen->editingToolsButton);
        EXPECT_EQ(state(), "1 still single nav hidden toolbar in");

        tap(screen->deleteAndGroupButton);
        EXPECT_EQ(state(), "2 editing multiple nav hidden toolbar in");
        EXPECT_FALSE(t->allowsSelectionDuringEditing());
        EXPECT_FALSE(screen->toolsToolbar.lock()->isHidden());
        // The action is called directly for its second use: in mode 2 the select item is disabled,
        // as the mode table shows, so the driver could not tap it.
        screen->deleteAndGroup(screen->deleteAndGroupButton.lock());
        EXPECT_EQ(state(), "0 still single nav shown toolbar out");
        // Back in the default mode the item is enabled but transparent, with its title removed and
        // the "select" image in place.
        EXPECT_EQ(describe(screen->deleteAndGroupButton.lock()), "on clear nil select");

        tap(screen->editingToolsButton);
        tap(screen->inReportButton);
        EXPECT_EQ(state(), "3 editing multiple nav hidden toolbar in");
        EXPECT_EQ(screen->calls.front(), "updateUserInterface");
        screen->inReport(screen->inReportButton);
        EXPECT_EQ(state(), "0 still single nav shown toolbar out");
        // Mode 3 had disabled Done, and the default refresh leaves that item untouched according
        // to the mode table. Its blue tint and enabled state must therefore come from the action
        // that leaves the report mode.
        EXPECT_EQ(screen->doneButton->tintColor(), Color::blueColor());
        EXPECT_TRUE(screen->doneButton->isEnabled());

        tap(screen->editingToolsButton);
        tap(screen->reorderButton);
        EXPECT_EQ(state(), "4 editing single nav hidden toolbar in");
        tap(screen->reorderButton);
        EXPECT_EQ(state(), "0 still single nav shown toolbar out");
        EXPECT_EQ(describe(screen->reorderButton.lock()), "on clear nil move_row");

        // Done is checked as the way out of modes 2 and 4. Mode 3 is not in the loop because its
        // Done item is disabled.
        for (auto* enter : {&screen->deleteAndGroupButton, &screen->reorderButton}) {
            tap(screen->editingToolsButton);
            tap(*enter);
            tap(screen->doneButton);
            EXPECT_EQ(state(), "0 still single nav shown toolbar out");
        }
    });
}

// The report mode opens every group and the step directly under it on entry and closes them on
// leaving, through the expansion hooks, and saves.
TEST_F(EditingModesTest, ReportModeExpandsAndCollapsesEveryGroup) {
    showModesScreen();
    HeaderPtr root, g, inner;
    // One group inside another, each with a step directly under it, and one step outside any
    // group, to show where expansion stops.
    onMain([&] {
        root = group("Suite", 0, nullptr);
        g = group("G", 1, root);
        node("g1", 2, g);
        inner = group("H", 3, g);
        node("h1", 4, inner);
        node("loose", 5, root);
        save();
    });
    open(root);
    // Turns names into the identifiers that the expansion hooks receive. A name that isn't listed
    // adds nothing, so the names passed in have to be those of rows the screen shows.
    auto ids = [&](std::vector<std::string> names) {
        std::set<std::string> out;
        for (auto& h : screen->listedHeaders())
            if (std::find(names.begin(), names.end(), h->name().value_or("")) != names.end()) out.insert(*h->identifier());
        return out;
    };
    onMain([&] {
        // The same call enters and leaves the mode. It is made without a sender, straight from the
        // default mode.
        screen->inReport(nullptr);
        // "loose" is absent because it lies directly under the root, and the root itself is absent
        // too. "h1" shows that a nested group is treated like an outer one.
        EXPECT_EQ(screen->expanded, ids({"G", "g1", "H", "h1"}));
        screen->inReport(nullptr);
        EXPECT_TRUE(screen->expanded.empty());
        EXPECT_FALSE(store().managedObjectContext()->hasChanges());
    });
}

// The run button: "test_run_trelmo" with no root, a finished or not scheduled root or a paused one,
// "test_pause_trelmo" otherwise; a test of its root alone cannot run.
TEST_F(EditingModesTest, RunButtonImageFollowsTheRootsStatus) {
    showModesScreen();
    auto root = storeTree();
    onMain([&] {
        auto run = screen->testRunButton.lock();
        auto image = [&] { return run->imageForState(platform::ui::ControlState::Normal)->name(); };
        // No test has been opened yet, so this refresh shows the button for an absent root: the
        // run image, but disabled.
        screen->updateUserInterface();
        EXPECT_EQ(image(), "test_run_trelmo") << "no test open";
        EXPECT_FALSE(run->isEnabled());
        screen->openTestWithIdentifier(*root->rootIdentifier());
        // The two statuses that show the pause image come last, after all those that show the run
        // image. The button must stay enabled throughout, since a running test has to be pausable.
        for (std::int64_t status : {0, 1, 2, 5, 9, 13, 16, 3, 4}) {
            setStatus(root, status);
            screen->updateUserInterface();
            EXPECT_EQ(image(), status == 3 || status == 4 ? "test_pause_trelmo" : "test_run_trelmo") << status;
            EXPECT_TRUE(run->isEnabled()) << status;
        }
        auto alone = group("Alone", 0, nullptr);
        save();
        // No refresh is asked for here. The button was enabled for the previous root, so finding
        // it disabled shows that opening a test updates it.
        screen->openTestWithIdentifier(*alone->rootIdentifier());
        EXPECT_FALSE(run->isEnabled());
    });
}

// The toolbar's constants in modes 0 and 1 and for a running or paused root, and the frames that
// follow them.
TEST_F(EditingModesTest, ToolbarConstantsAndFramesFollowTheMode) {
    // The four numbers are layout constants, not positions. The frame checks below turn them into
    // places on the 375 by 667 screen.
    struct Case {
        std::int64_t mode, status;
        double toolbarBottom, tableBottom, tableTop, runTop;
        bool navigationHidden;
    };
    // -44 pushes the 44-point toolbar just below the bottom edge, and 0 brings it in, with the
    // table's bottom raised by the same 44. Mode 1 also hides the navigation bar, moves the
    // table's top from 65 to 21 and sends the run button above the screen at -74. A running or
    // paused root shows the toolbar in the default mode too.
    const Case cases[] = {
        {0, 2, -44, 0, 65, 30, false},
        {1, 2, 0, 44, 21, -74, true},
        {0, 4, 0, 44, 65, 30, false},
        {0, 5, 0, 44, 65, 30, false},
    };
    showModesScreen();
    auto root = storeTree();
    open(root);
    for (const auto& c : cases) {
        onMain([&] {
            // Returns to the default mode first, so a case doesn't start from the bars and table
            // flags left by the one before.
            screen->doneEditing(nullptr);
            setStatus(root, c.status);
            screen->setTestEditingMode(c.mode);
            screen->updateUserInterface();
            const std::string what = "mode " + std::to_string(c.mode) + " status " + std::to_string(c.status);
            EXPECT_EQ(constant(screen->toolsToolbarBottomConstraint), c.toolbarBottom) << what;
            EXPECT_EQ(constant(screen->tableViewBottomConstraint), c.tableBottom) << what;
            EXPECT_EQ(constant(screen->tableViewTopConstraint), c.tableTop) << what;
            EXPECT_EQ(constant(screen->testRunButtonTopConstraint), c.runTop) << what;
            EXPECT_EQ(navigationHidden(), c.navigationHidden) << what;
            // A larger constant lifts the toolbar. With -44 its top is 667 - 44 + 44 = 667, just
            // off the screen; with 0 it is 623.
            EXPECT_EQ(screen->toolsToolbar.lock()->frame().origin.y, 667 - 44 - c.toolbarBottom) << what;
            // The height is what the two constants leave. Mode 0 with a finished root gives 667 -
            // 0 - 65 = 602, mode 1 gives 667 - 44 - 21 = 602 as well, and a running root gives 667
            // - 44 - 65 = 558.
            EXPECT_EQ(table()->frame(), platform::ui::Rect(0, c.tableTop, 375, 667 - c.tableBottom - c.tableTop))
                << what;
            EXPECT_EQ(screen->testRunButton.lock()->frame().origin.y, c.runTop) << what;
        });
    }
}

// The left-edge pan in the default mode: off for a scheduled root, off for a read-only one outside
// an internal installation, on otherwise outside one; an internal installation leaves it.
TEST_F(EditingModesTest, EdgePanFollowsStatusReadOnlyAndInstallation) {
    // Same means the refresh must not touch the recognizer, so the expected value is whatever it
    // was before.
    enum Expect { On, Off, Same };
    struct Case {
        std::optional<std::int64_t> status;  // none: no test open
        bool readOnly, internal;
        Expect expected;
    };
    // The scheduled root is checked before the installation: status 4 turns the pan off even in an
    // internal one, while a read-only finished root is left alone there.
    const Case cases[] = {
        {std::nullopt, false, false, On}, {2, false, false, On},  {13, false, false, On},
        {0, false, false, Off},           {4, false, true, Off},  {2, true, false, Off},
        {2, true, true, Same},            {2, false, true, Same}, {std::nullopt, false, true, Same},
    };
    showModesScreen();
    for (const auto& c : cases) {
        auto root = c.status ? storeTree(*c.status, c.readOnly) : nullptr;
        setInternal(c.internal);
        onMain([&] {
            if (root)
                screen->openTestWithIdentifier(*root->rootIdentifier());
            else
                screen->deleteTestWithConfirmation(false);
            // Both starting values are needed. From one alone, a recognizer that was left
            // untouched could not be told from one set to the value it already had.
            for (bool before : {false, true}) {
                screen->screenEdgePanGestureRecognizer()->setEnabled(before);
                screen->updateUserInterface();
                const bool expected = c.expected == Same ? before : c.expected == On;
                EXPECT_EQ(screen->screenEdgePanGestureRecognizer()->isEnabled(), expected)
                    << "status " << c.status.value_or(-1) << " readOnly " << c.readOnly << " internal " << c.internal;
            }
        });
    }
}

// On a 375-pt screen the menu opens to L −75 with the toolbox panel transparent and the menu
// panel within reach, showing the open test's name; a second call closes it.
TEST_F(EditingModesTest, MenuPanelOpensAFifthAndCloses) {
    showModesScreen();
    open(storeTree());
    onMain([&] {
        platform::ui::Driver driver(window);
        auto leading = screen->containerViewLeadingConstraint.lock();
        auto trailing = screen->containerViewTrailingConstraint.lock();
        auto field = screen->testNameTextField.lock();
        // The driver gives a reason while a view can't be reached and no value once it can, so a
        // true result here means the field is out of reach.
        EXPECT_TRUE(driver.unreachableReason(field)) << "closed: under the container";
        EXPECT_TRUE(driver.tap(screen->showMenuButton.lock()));
        // A fifth of the width: 375 / 5 = 75. Both constants change by the same amount, so the
        // container shifts left without changing its size.
        EXPECT_DOUBLE_EQ(leading->constant(), -75);
        EXPECT_DOUBLE_EQ(trailing->constant(), 75);
        EXPECT_EQ(screen->navController()->view()->alpha(), 0);
        EXPECT_EQ(screen->testTableContainerView.lock()->frame().origin.x, -75);
        EXPECT_EQ(driver.unreachableReason(field), std::nullopt);
        EXPECT_EQ(field->text(), "Suite");
        // The panel fills the strip the container uncovers, from 375 - 75 = 300 to the right edge.
        EXPECT_EQ(screen->menuPanel.lock()->frame(), platform::ui::Rect(300, 0, 75, 667));
        EXPECT_EQ(screen->calls, std::vector<std::string>{"updateUserInterface"});

        // The same action closes an open menu. The toolbox panel is expected to stay transparent
        // afterwards, and the field goes back under the container.
        screen->showTrelmoMenu(nullptr);
        EXPECT_DOUBLE_EQ(leading->constant(), 0);
        EXPECT_DOUBLE_EQ(trailing->constant(), 0);
        EXPECT_EQ(screen->navController()->view()->alpha(), 0);
        EXPECT_TRUE(driver.unreachableReason(field));
        EXPECT_EQ(screen->testViewNavigationbar.lock()->barPosition(), platform::ui::BarPosition::TopAttached);
    });
}

// Ending the name field names the open test's root, the empty text included, and saves; with no
// test open nothing changes.
TEST_F(EditingModesTest, NameFieldRenamesTheOpenTest) {
    showModesScreen();
    auto root = storeTree();
    // Opens the menu, since the field can't be reached while it is closed, and closes it again at
    // the end. Because the action toggles, leaving the menu open would make the next call close
    // it.
    auto enter = [&](const std::string& text) {
        onMain([&] {
            platform::ui::Driver driver(window);
            auto field = screen->testNameTextField.lock();
            screen->showTrelmoMenu(nullptr);
            ASSERT_TRUE(driver.fillTextField(field, text));
            ASSERT_TRUE(driver.pressReturn(field));
            // Return must end the editing, as the name is taken over when the field gives up its
            // focus.
            EXPECT_FALSE(field->isFirstResponder());
            screen->showTrelmoMenu(nullptr);
        });
    };
    enter("Pantry");
    // The tree is stored but not open, so the text typed into the field must not reach it.
    onMain([&] { EXPECT_EQ(root->name(), "Suite") << "no test open"; });
    open(root);
    // The empty text comes second, so it has to replace "Pantry" and is stored as a real name, not
    // treated as a cancelled edit.
    for (const std::string name : {"Pantry", ""}) {
        enter(name);
        onMain([&] {
            EXPECT_EQ(root->name(), name);
            EXPECT_NE(std::find(screen->calls.begin(), screen->calls.end(), "reload 0 none"), screen->calls.end())
                << "the root's row shows the new name";
            // Cleared so that the second pass has to cause its own reload of row 0 and can't be
            // satisfied by the one recorded in the first.
            screen->calls.clear();
            EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
        });
    }
}

}  // namespace
}  // namespace editortest
