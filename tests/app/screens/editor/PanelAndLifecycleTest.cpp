/*
 * Drives the editor screen through opening and closing its toolbox, rotating, opening a test and
 * deleting a whole test, then reads the outcome back from constraint constants, frames, touch
 * reachability and the hook names the screen records in `calls`. Screen bounds are set before the
 * screen is shown where a test depends on exact widths. showToolbox toggles, so the same call
 * opens the panel and closes it again. Steps that change the UI run inside onMain, and drain()
 * follows where the screen puts work off, as it does with the delete alert.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Screen.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

// The helpers lock the screen's weak outlets without checking them, so call them after
// showScreen() and while the screen's views are alive.
class PanelAndLifecycleTest : public EditorFixture {
protected:
    // Positive while the container has moved over for the toolbox, 0 while the panel is closed.
    // trailing() mirrors it with the opposite sign.
    double leading() const { return screen->containerViewLeadingConstraint.lock()->constant(); }
    double trailing() const { return screen->containerViewTrailingConstraint.lock()->constant(); }
    double panelWidth() const { return screen->navController()->view()->frame().size.width; }
    // Compares by identity, so it answers false both when the screen has no recognizer and when it
    // has one that is not attached to the container.
    bool tapOnContainer() const {
        auto tap = screen->tapGestureRecognizer();
        if (!tap) return false;
        for (auto& r : screen->testTableContainerView.lock()->gestureRecognizers())
            if (r == tap) return true;
        return false;
    }
};

// On a 375-pt screen the panel opens to L 301 with a 300-pt toolbox and the table ignores
// touches; a tap on the table closes it, gives the table its touches back and puts the
// toolbox's search bar away.
TEST_F(PanelAndLifecycleTest, ToolboxPanelOpensAndATapOnTheTableClosesIt) {
    onMain([&] { platform::ui::Screen::main().setBounds(platform::ui::Rect(0, 0, 375, 667)); });
    showScreen();
    onMain([&] {
        screen->showToolbox(nullptr);
        EXPECT_DOUBLE_EQ(leading(), 301);
        EXPECT_DOUBLE_EQ(trailing(), -301);
        EXPECT_DOUBLE_EQ(panelWidth(), 300);
        EXPECT_FALSE(table()->isUserInteractionEnabled());
        // Also guards the dereference of the recognizer below. A failed ASSERT leaves the lambda,
        // which here holds the rest of the test.
        ASSERT_TRUE(tapOnContainer());
        // The whole list is compared: one hook call for the opening, and none left over from
        // showing the screen.
        EXPECT_EQ(screen->calls, std::vector<std::string>{"updateUserInterface"});

        // Sends the recognizer straight to its ended state, so the closing is tested without
        // depending on where a touch would land.
        EXPECT_TRUE(screen->tapGestureRecognizer()->drive(platform::ui::GestureState::Ended));
        EXPECT_DOUBLE_EQ(leading(), 0);
        EXPECT_DOUBLE_EQ(trailing(), 0);
        // Closed, the toolbox has the full screen width again, not the 300 points it had when
        // open.
        EXPECT_DOUBLE_EQ(panelWidth(), 375);
        EXPECT_TRUE(table()->isUserInteractionEnabled());
        EXPECT_FALSE(tapOnContainer());
        EXPECT_EQ(toolbox->searchBarDismissals, 1);
    });
}

// The container slides aside with its constraint, so the open panel takes touches (nothing
// covers it) and, closed again, the table does.
TEST_F(PanelAndLifecycleTest, OpenPanelIsUncoveredForTouchesAndTheTableAgainWhenClosed) {
    onMain([&] { platform::ui::Screen::main().setBounds(platform::ui::Rect(0, 0, 375, 667)); });
    showScreen();
    onMain([&] {
        platform::ui::Driver driver(window);
        auto panel = toolbox->view();
        // With touches enabled on the panel itself, the answers below depend on what lies over it.
        // A reason means unreachable, nullopt means a touch gets through.
        panel->setUserInteractionEnabled(true);
        EXPECT_TRUE(driver.unreachableReason(panel)) << "closed: under the container";
        screen->showToolbox(nullptr);
        EXPECT_DOUBLE_EQ(screen->testTableContainerView.lock()->frame().origin.x, 301);
        EXPECT_DOUBLE_EQ(screen->navController()->navigationBar()->frame().size.width, 300) << "the bar spans the panel";
        EXPECT_EQ(driver.unreachableReason(panel), std::nullopt);
        // The second call closes the panel, this time without the tap recognizer.
        screen->showToolbox(nullptr);
        EXPECT_DOUBLE_EQ(screen->testTableContainerView.lock()->frame().origin.x, 0);
        EXPECT_TRUE(driver.unreachableReason(panel));
        EXPECT_EQ(driver.unreachableReason(table()), std::nullopt);
    });
}

// A rotation keeps an open panel's share of the width: 615.4 of 768 becomes about 820.5 of
// 1024; the container's shadow is back afterwards.
TEST_F(PanelAndLifecycleTest, RotationKeepsAnOpenPanelsShare) {
    onMain([&] { platform::ui::Screen::main().setBounds(platform::ui::Rect(0, 0, 768, 1024)); });
    showScreen();
    onMain([&] {
        window->transitionToSize(platform::ui::Size{768, 1024});
        screen->showToolbox(nullptr);
        // The opening constant fits 0.8 of the width plus one point: 0.8 * 768 + 1 = 615.4, as 0.8
        // * 375 + 1 = 301 on the narrow screen.
        EXPECT_NEAR(leading(), 615.4, 1e-9);
        window->transitionToSize(platform::ui::Size{1024, 768});
        // The old constant is scaled as a whole, not worked out anew: 615.4 / 768 * 1024 is about
        // 820.53, whereas opening at 1024 by the same rule would give 820.2.
        EXPECT_NEAR(leading(), 615.4 / 768 * 1024, 1e-9);
        EXPECT_NEAR(trailing(), -615.4 / 768 * 1024, 1e-9);
        // After a rotation the panel is as wide as the leading constant, without the one-point
        // difference seen when it opens on the 375-pt screen.
        EXPECT_NEAR(panelWidth(), 615.4 / 768 * 1024, 1e-9);
        EXPECT_DOUBLE_EQ(screen->testTableContainerView.lock()->layer().shadowOpacity, 0.8);

        screen->showToolbox(nullptr);
        EXPECT_DOUBLE_EQ(leading(), 0);
        window->transitionToSize(platform::ui::Size{768, 1024});
        EXPECT_DOUBLE_EQ(leading(), 0) << "with the panels closed nothing moves";
    });
}

// Opening a test places the tools toolbar by the root's status: off screen for a finished or
// not-scheduled test, on screen otherwise.
TEST_F(PanelAndLifecycleTest, OpeningATestPlacesTheToolsToolbarByStatus) {
    showScreen();
    struct Case {
        std::int64_t status;
        bool onScreen;
    };
    // The off-screen statuses come first, so the later cases also show that the constant returns
    // to 0 after having been negative. Statuses missing from this list are not covered.
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {9, false}, {13, false}, {16, false},
                          {3, true},  {4, true},  {5, true},  {17, true}};
    for (const auto& c : cases) {
        onMain([&] {
            auto root = node("R", 0, nullptr, 9, c.status);
            save();
            // Drops whatever creating and saving the record may have recorded, so that the last
            // entry belongs to the opening.
            screen->calls.clear();
            screen->openTestWithIdentifier(*root->rootIdentifier());
            const double height = screen->toolsToolbar.lock()->bounds().size.height;
            // With a height of 0 both positions would be the same constant and the check below
            // could not tell them apart.
            ASSERT_GT(height, 0);
            EXPECT_DOUBLE_EQ(screen->toolsToolbarBottomConstraint.lock()->constant(), c.onScreen ? 0 : -height)
                << "status " << c.status;
            EXPECT_EQ(screen->calls.back(), "updateUserInterface");
        });
    }
}

// "Delete All?": Cancel keeps every record; Delete removes them, leaves no test open and calls
// both hooks.  An empty test asks nothing.
TEST_F(PanelAndLifecycleTest, DeleteAllAsksFirstAndDeletesEveryRecordOnDelete) {
    showScreen();
    HeaderPtr root;
    onMain([&] {
        root = node("R", 0, nullptr, 9);
        node("a", 1, root);
        node("b", 2, root);
        auto other = node("Other", 0, nullptr, 9);
        save();
        open(root);
        screen->deleteTest();
        EXPECT_FALSE(screen->presentedViewController()) << "the alert comes after the call has returned";
    });
    // Lets the deferred presentation run, as the alert does not exist until the main queue has
    // worked through what deleteTest() left there.
    drain();
    auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Delete All?"));
    EXPECT_EQ(alert->message(), std::optional<std::string>(
                                    "This will delete all test cases in the queue. Tap Delete to proceed"));
    onMain([&] { EXPECT_TRUE(alert->tapAction("Cancel")); });
    drain();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"R", "a", "b"}));
    // Cancel must not reach any of the hooks that Delete calls further down.
    EXPECT_EQ(screen->calls, std::vector<std::string>{});

    onMain([&] { screen->deleteTest(); });
    drain();
    alert = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    onMain([&] { EXPECT_TRUE(alert->tapAction("Delete")); });
    drain();
    onMain([&] {
        // The results controller goes while the root identifier stays, so a remaining identifier
        // does not mean that a test is open.
        EXPECT_FALSE(screen->fetchedResultsController());
        EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(screen->currentRootIdentifier(), root->rootIdentifier()) << "the identifier stays";
        // The order counts too: the table is reloaded before the interface is updated and then
        // reset.
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reloadData", "updateUserInterface", "resetUserInterface"}));
        auto left = store().fetchTestHeadersForRootIdentifier(*root->rootIdentifier());
        ASSERT_TRUE(left);
        EXPECT_TRUE(left->empty());
        auto others = store().fetchTestHeadersWithPredicate(
            platform::persistence::Predicate::parse("name == %@", {Value("Other")}).value());
        ASSERT_TRUE(others);
        EXPECT_EQ(others->size(), 1u) << "other tests stay";

        // The root identifier is still set here but has no records left, which is the empty case:
        // even after a drain no alert may appear.
        screen->calls.clear();
        screen->deleteTest();
    });
    drain();
    EXPECT_FALSE(screen->presentedViewController()) << "nothing to delete, nothing asked";
}

}  // namespace
}  // namespace editortest
