// The tree screen as it loads and appears: the table's look, the bar items' identifiers, the
// delete item's tint by installation, the setting enumerations it fetches, and the spinner made
// each time it appears.

#include "framework/store/APIParameterEnum.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Screen.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using platform::ui::ActivityIndicatorView;
using platform::ui::Color;

// The fixture adds no set-up of its own. Each test calls showScreen() itself, because the kind of
// installation and the stored enumerations have to be in place before the screen loads.
class TreeScreenSetUpTest : public EditorFixture {};

TEST_F(TreeScreenSetUpTest, LoadedScreenHasTheTablesLookAndTheBarItemsIdentifiers) {
    showScreen();
    onMain([&] {
        auto t = table();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->contentInset().top, 25);
        EXPECT_EQ(t->contentInset().left, 0);
        EXPECT_EQ(t->contentInset().bottom, 0);
        EXPECT_EQ(t->contentInset().right, 0);
        EXPECT_EQ(t->backgroundColor(), Color::white(0.98));
        EXPECT_EQ(t->separatorColor(), Color::white(0.5, 0.5));
        auto footer = t->tableFooterView();
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->frame().size.height, 0) << "an empty footer (the table gives it its width)";
        EXPECT_EQ(footer->backgroundColor(), Color::white(0.98));

        // Each entry points at the screen's own weak outlet, not at a copy. The identifier beside
        // it doubles as the failure message, so a failing entry names its item.
        const std::pair<std::weak_ptr<platform::ui::BarButtonItem>*, const char*> ids[] = {
            {&screen->toolboxButton, "TestViewControllerShowToolboxButton"},
            {&screen->editingToolsButton, "TestViewControllerShowEditingToolsButton"},
            {&screen->shareButton, "TestViewControllerShareButton"},
            {&screen->showMenuButton, "TestViewControllerShowMenuButton"},
            {&screen->deleteAndGroupButton, "TestViewControllerDeleteAndGroupButton"},
            {&screen->reorderButton, "TestViewControllerReorderButton"},
        };
        for (auto& [item, id] : ids) {
            auto b = item->lock();
            // The assertion returns from the lambda only, so one missing item also skips the
            // remaining items and the checks after the loop.
            ASSERT_TRUE(b) << id;
            EXPECT_EQ(b->accessibilityIdentifier(), id);
        }
        EXPECT_TRUE(screen->toolboxButton.lock()->isEnabled());
        EXPECT_EQ(screen->testEditingMode(), vetrix::TestViewController::kModeDefault);
        EXPECT_EQ(screen->fileOverwriteOption(), 0);
        EXPECT_TRUE(screen->expandedTestHeaderIdentifiers().empty());
    });
}

// The delete item is visible only on an internal installation: there it takes the view's tint.
TEST_F(TreeScreenSetUpTest, DeleteItemIsClearOutsideAnInternalInstallation) {
    for (bool internal : {false, true}) {
        // Set before the screen is shown, so that each pass loads a new screen under its own kind
        // of installation.
        setInternal(internal);
        showScreen();
        onMain([&] {
            auto del = screen->deleteButton.lock();
            ASSERT_TRUE(del);
            // The expected tint is read from the live view, not written as a constant: clear on
            // the first pass (false), the view's own tint on the second (true).
            const auto expected = internal ? screen->view()->tintColor() : Color::clearColor();
            EXPECT_EQ(del->tintColor(), expected) << (internal ? "internal" : "not internal");
            // Both are dropped on the main queue at the end of a pass, so the next showScreen()
            // does not start with the previous pass's window and screen still held by the fixture.
            window.reset();
            screen.reset();
        });
    }
}

// Each appearance makes a new hidden spinner, centred on the screen; the earlier ones stay, hidden.
TEST_F(TreeScreenSetUpTest, EveryAppearanceAddsANewHiddenSpinner) {
    showScreen();
    onMain([&] {
        // Showing the screen already counts as one appearance, so a spinner exists before the test
        // calls viewWillAppear itself.
        auto first = screen->spinner();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isHidden());
        EXPECT_EQ(first->frame().size.width, 50);
        EXPECT_EQ(first->frame().size.height, 50);
        EXPECT_EQ(first->layer().cornerRadius, 5);
        EXPECT_FALSE(first->isOpaque());
        EXPECT_EQ(first->backgroundColor(), Color::blackColor().withAlpha(0.6));
        EXPECT_EQ(first->color(), Color::whiteColor());
        const auto bounds = platform::ui::Screen::main().bounds();
        // The centre is measured against the whole screen's bounds, not those of the view that
        // holds the spinner.
        EXPECT_EQ(first->center().x, bounds.size.width / 2);
        EXPECT_EQ(first->center().y, bounds.size.height / 2);

        screen->viewWillAppear(false);
        auto second = screen->spinner();
        EXPECT_NE(second, first);
        int spinners = 0;
        // Only direct subviews are looked at; the cast gives null for the table and other views,
        // which are passed over.
        for (auto& v : screen->view()->subviews())
            if (auto s = std::dynamic_pointer_cast<ActivityIndicatorView>(v)) {
                ++spinners;
                EXPECT_TRUE(s->isHidden());
            }
        // One spinner from showScreen() and one from the direct viewWillAppear call; replacing the
        // old one would give 1.
        EXPECT_EQ(spinners, 2);
    });
}

// The run settings' enumerations, and nothing else, are fetched as the view loads.
TEST_F(TreeScreenSetUpTest, FetchesTheThreeRunSettingEnumerations) {
    onMain([&] {
        // Three names are wanted and two are not: "Timeout" is a different name, and "runif"
        // differs from "RunIf" only in case, so a match that ignores case would fail the test.
        for (const char* name : {"RunIf", "DumpFrequency", "HandleFailureAs", "Timeout", "runif"}) {
            auto e = insert<trelmo::APIParameterEnum>();
            e->setName(std::string(name));
        }
        // The records are saved before the screen is shown because the fetch happens while the
        // view loads.
        save();
    });
    showScreen();
    onMain([&] {
        std::set<std::string> names;
        // The set makes the fetch order irrelevant, but it also merges repeated names. A record
        // without a name becomes "?" and fails the comparison.
        for (auto& e : screen->testEnums()) names.insert(e->name().value_or("?"));
        EXPECT_EQ(names, (std::set<std::string>{"RunIf", "DumpFrequency", "HandleFailureAs"}));
    });
}

}  // namespace
}  // namespace editortest
