// Navigation stacks and storyboard segues: which screen is on top, what the bar shows, and the
// life-cycle calls in the platform's order.
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "tests/platform/ui/LifeCycleRecorder.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;
using uitest::Recorder;
using Journal = std::vector<std::string>;

// Every Recorder from make() writes to the fixture's one journal, so a single comparison checks
// the order of calls across screens. GoogleTest builds a new fixture for each test, so the journal
// starts empty.
class NavigationTest : public uitest::UiTest {
protected:
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, journal); }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Driver driver;
};

TEST_F(NavigationTest, PushPopAndPopToGiveLifeCycleCallsInOrder) {
    onMain([&] {
        auto a = make("A"), b = make("B"), c = make("C"), d = make("D");
        auto nav = std::make_shared<NavigationController>(a);
        auto window = show(nav);
        EXPECT_EQ(*journal, (Journal{"A.load", "A.willAppear", "A.didAppear"}));
        EXPECT_EQ(a->navigationController(), nav);

        // Clearing before each step leaves only that step's calls for the exact comparison that
        // follows.
        journal->clear();
        nav->pushViewController(b, true);
        // The new screen loads first. Then the two "will" calls run, then the two "did" calls,
        // with the leaving screen ahead of the arriving one in each pair.
        EXPECT_EQ(*journal, (Journal{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
        EXPECT_EQ(nav->topViewController(), b);
        EXPECT_EQ(b->navigationController(), nav);

        nav->pushViewController(c, false);
        nav->pushViewController(d, false);
        journal->clear();
        EXPECT_EQ(nav->popViewControllerAnimated(true), d);
        // C was loaded when it was pushed, so coming back to it gives appear calls but no second
        // "C.load".
        EXPECT_EQ(*journal, (Journal{"D.willDisappear", "C.willAppear", "D.didDisappear", "C.didAppear"}));
        EXPECT_EQ(d->parentViewController(), nullptr);

        // Pop-to: only the leaving top and the arriving screen hear about it.
        journal->clear();
        // The stack is A, B, C here, since D is already gone. Popping to A returns the removed
        // screens from the bottom up, {b, c}, and B is missing from the journal because C was
        // covering it.
        auto popped = nav->popToViewController(a, true);
        EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
        EXPECT_EQ(*journal, (Journal{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
        EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{a}));
        EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root stays";
    });
}

TEST_F(NavigationTest, PopToAScreenFoundByWalkingTheStack) {
    onMain([&] {
        auto nav = std::make_shared<NavigationController>(make("home"));
        auto window = show(nav);
        auto list = make("list");
        nav->pushViewController(list, false);
        nav->pushViewController(make("detail"), false);
        nav->pushViewController(make("result"), false);
        std::shared_ptr<ViewController> target;
        // The stack hands out base class pointers, so each is cast to Recorder to read its name.
        // The search runs from the root up and stops at the first match.
        for (const auto& vc : nav->viewControllers())
            if (auto r = std::dynamic_pointer_cast<Recorder>(vc); r && r->name() == "list") {
                target = vc;
                break;
            }
        // The stack is home, list, detail, result. The target stays and the two screens above it
        // go, hence 2.
        EXPECT_EQ(nav->popToViewController(target, true).size(), 2u);
        EXPECT_EQ(nav->topViewController(), list);
        EXPECT_EQ(window->visibleViewController(), list);
        // A screen that is not on the stack: nothing pops.
        ::testing::internal::CaptureStderr();
        // Stderr capture has to begin before the call, and reading it below also ends it. The
        // refusal shows in two ways: an empty result and a warning.
        EXPECT_TRUE(nav->popToViewController(make("stranger"), true).empty());
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("not on the navigation stack"), std::string::npos);
    });
}

TEST_F(NavigationTest, ABarShowsTheTopItemAndABackItemNamedAfterTheScreenBelow) {
    onMain([&] {
        auto a = make("Tests"), b = make("Detail");
        auto nav = std::make_shared<NavigationController>(a);
        auto window = show(nav);
        struct Target {
            int done = 0;
            void tapped() { ++done; }
        };
        auto target = std::make_shared<Target>();
        // The button is set up before the push, so the bar has it as soon as B's item becomes the
        // top one.
        b->navigationItem()->setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Done, target, &Target::tapped));
        nav->pushViewController(b, true);
        EXPECT_EQ(nav->backItemTitle(), "Tests");
        // The back item belongs to the screen below, so it is set on A and not on B. It takes
        // effect although B is already on top, and it wins over A's title.
        a->navigationItem()->setBackBarButtonItem(BarButtonItem::withTitle("", BarButtonItemStyle::Plain));
        EXPECT_EQ(nav->backItemTitle(), "");
        EXPECT_EQ(nav->navigationBar()->topItem(), b->navigationItem());

        EXPECT_TRUE(driver.tapBarItem("Done"));
        EXPECT_EQ(target->done, 1);
        // A renderer names things by identity.
        const auto done = b->navigationItem()->rightBarButtonItem();
        EXPECT_EQ(driver.barItemWithIdentity(done->identity()), done);
        EXPECT_EQ(driver.viewWithIdentity(nav->navigationBar()->identity()), nav->navigationBar());
        // Views and bar items are looked up separately: the identity of a bar item finds no view.
        EXPECT_EQ(driver.viewWithIdentity(done->identity()), nullptr);
        // A disabled item takes no tap; a clear one still does.
        b->navigationItem()->rightBarButtonItem()->setTintColor(Color::clearColor());
        EXPECT_TRUE(driver.tapBarItem("Done"));
        b->navigationItem()->rightBarButtonItem()->setEnabled(false);
        EXPECT_FALSE(driver.tapBarItem("Done"));
        // Two of the three later taps are not enough to guess from: one tap counted as first set
        // up, one with the clear tint, and the disabled one never reached the target.
        EXPECT_EQ(target->done, 2);

        // The back tap pops B. With only A left, a second one has nowhere to go and returns false.
        EXPECT_TRUE(driver.tapBack());
        EXPECT_EQ(nav->topViewController(), a);
        EXPECT_FALSE(driver.tapBack()) << "nothing below the root";
    });
}

// A screen's own navigation bar (a view of the screen, not a navigation controller's) offers its
// items by title, identifier and identity while it is shown, and none while it is hidden.
TEST_F(NavigationTest, AScreensOwnBarOffersItsItemsWhileShown) {
    onMain([&] {
        auto screen = make("Own");
        auto window = show(screen);
        auto bar = std::make_shared<NavigationBar>();
        bar->setFrame(Rect(0, 20, 320, 44));
        // The bar goes into the view tree of a screen that is already in the window, with no
        // navigation controller involved.
        screen->view()->addSubview(bar);
        auto item = std::make_shared<NavigationItem>();
        auto menu = BarButtonItem::withTitle("Menu");
        menu->setAccessibilityIdentifier("own.menu");
        int taps = 0;
        // The action holds a reference to the local counter, so the item must not be tapped after
        // this block ends.
        menu->setAction("menu", [&](const auto&) { ++taps; });
        item->setRightBarButtonItems({menu});
        bar->setItems({item});
        EXPECT_EQ(driver.findBarItem("Menu"), menu);
        EXPECT_EQ(driver.barItemWithIdentity(menu->identity()), menu);
        EXPECT_TRUE(driver.tapBarItem("own.menu"));
        EXPECT_EQ(taps, 1);
        // The bar keeps its items while hidden; it is the driver's lookups, by identifier and by
        // identity, that stop finding them.
        bar->setHidden(true);
        EXPECT_EQ(driver.findBarItem("own.menu"), nullptr);
        EXPECT_EQ(driver.barItemWithIdentity(menu->identity()), nullptr);
    });
}

TEST_F(NavigationTest, NamedSeguesPrepareThenPushTheirDestination) {
    onMain([&] {
        auto sb = Storyboard::registerNamed("Stress");
        // This builder asks for "accessories", which is added only afterwards. That works because
        // builders run when a scene is instantiated, not when it is added.
        sb->addScene("nav", [](Storyboard& s) {
            return std::make_shared<NavigationController>(s.instantiateViewController("accessories"));
        });
        // The builder captures the fixture to reach make(), so the scene may be instantiated only
        // while this test is running.
        sb->addScene("accessories", [this](Storyboard&) { return make("accessories"); });
        sb->addScene("paired", [this](Storyboard&) { return make("paired"); });
        sb->addSegue("accessories", "selectPaired", "paired");
        sb->setInitialScene("nav");

        // Fetches the storyboard by name instead of using sb, so the registration is tested as
        // well. The initial scene "nav" then builds its own root from "accessories".
        auto nav = std::dynamic_pointer_cast<NavigationController>(
            Storyboard::named("Stress")->instantiateInitialViewController());
        ASSERT_TRUE(nav);
        auto window = show(nav);
        auto source = std::dynamic_pointer_cast<Recorder>(nav->topViewController());
        journal->clear();
        EXPECT_TRUE(source->performSegueWithIdentifier("selectPaired", std::any(std::string("sender"))));
        // Must hold before prepared[0] is read. The next check compares pointers: the screen given
        // to prepareForSegue is the very one that gets pushed, not a second instance.
        ASSERT_EQ(source->prepared.size(), 1u);
        EXPECT_EQ(nav->topViewController(), source->prepared[0]);
        EXPECT_EQ(journal->front(), "accessories.prepare:selectPaired") << "prepare comes before the new screen loads";

        ::testing::internal::CaptureStderr();
        // An unknown identifier returns false and leaves a warning that quotes the name.
        EXPECT_FALSE(source->performSegueWithIdentifier("nope", {}));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("no segue with identifier \"nope\""),
                  std::string::npos);
    });
}

TEST_F(NavigationTest, OnlyTheSelectedTabIsOnScreen) {
    onMain([&] {
        auto tabs = std::make_shared<TabBarController>();
        auto one = make("one"), two = make("two");
        tabs->setViewControllers({one, two});
        auto window = show(tabs);
        // No index has been set yet, so the first tab is the selected one.
        EXPECT_EQ(window->visibleViewController(), one);
        journal->clear();
        tabs->setSelectedIndex(1);
        // "two.load" appears only now, so a tab's screen is not loaded until it is selected. The
        // rest follows the same order as a push.
        EXPECT_EQ(*journal,
                  (Journal{"two.load", "one.willDisappear", "two.willAppear", "one.didDisappear", "two.didAppear"}));
        EXPECT_EQ(window->visibleViewController(), two);
    });
}

TEST_F(NavigationTest, AStoryboardTableScreenDequeuesItsPrototypeCellsAndPresentsBySegue) {
    struct Results : TableViewController {
        int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 2; }
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            // The identifier must match the prototype added to the "list" scene below, since the
            // table makes its cells from that builder.
            auto cell = tv.dequeueReusableCellWithIdentifierForIndexPath("DetailCell", ip);
            cell->textLabel()->setText("run " + std::to_string(ip.row));
            return cell;
        }
    };
    onMain([&] {
        auto sb = Storyboard::registerNamed("Results");
        sb->addScene("list", [](Storyboard&) { return std::make_shared<Results>(); });
        sb->addScene("detail", [this](Storyboard&) { return make("detail"); });
        sb->addPrototypeCell("list", "DetailCell", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Value1, id);
        });
        // This list has no navigation controller around it, so the segue is given the Present kind
        // instead of the default used in the push test.
        sb->addSegue("list", "results", "detail", SegueKind::Present);
        // No initial scene is set here; the test relies on the first one added, "list", being
        // used.
        auto list = std::dynamic_pointer_cast<Results>(sb->instantiateInitialViewController());
        auto window = show(list);
        // Section 0, row 1 is the last of the two rows, and its row number gives the text "run 1".
        // The Value1 style shows that the cell came from the prototype builder.
        auto cell = list->tableView()->cellForRowAtIndexPath({0, 1});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->style(), TableViewCellStyle::Value1);
        EXPECT_EQ(cell->textLabel()->text(), "run 1");
        EXPECT_TRUE(list->performSegueWithIdentifier("results", {}));
        EXPECT_EQ(window->visibleViewController()->className(), "Recorder");
        // The presented screen carries the name of the scene it was built from, which tells it
        // apart from other Recorder screens.
        EXPECT_EQ(list->presentedViewController()->storyboardIdentifier(), "detail");
    });
}

}  // namespace
