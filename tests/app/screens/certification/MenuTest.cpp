// The root menu: what loading it sets up, its rows, opening and closing the service-test screen.
#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/StressStoryboard.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/screens/certification/CertificationFixture.h"

#include "app/engine/VTDDomora.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using certificationtest::CertificationFixture;
using platform::ui::IndexPath;

using MenuTest = CertificationFixture;

// The type is set to 0 first, so the 2 found afterwards can only come from showing the menu.
TEST_F(MenuTest, LoadingSetsTheServiceTestTypeAndShowsTwoRows) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    showMenu();
    onMain([&] {
        EXPECT_EQ(trelmo::DMGlobalData::sharedInstance().appType(), 2);
        EXPECT_EQ(menu->title(), "Zovantis");
        auto table = menu->certificationTableView.lock();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->numberOfRowsInSection(0), 2);
        struct Row {
            const char* title;
            const char* description;
        };
        const Row rows[] = {
            {"Domora Service",
             "Used to run functional, DCP, BT, and IP scenarios for Domora Acessories. Not for certification."},
            {"Domora Stress Test", "Used to run stress tests for Domora Acessories."},
        };
        // The cells are taken from the table as the user would see them, and the cast also proves
        // that the menu's own cell class is used.
        for (int i = 0; i < 2; ++i) {
            auto cell = std::dynamic_pointer_cast<vetrix::CertificationTableViewCell>(
                table->cellForRowAtIndexPath(IndexPath{0, i}));
            ASSERT_TRUE(cell) << i;
            EXPECT_EQ(cell->titleTextLabel.lock()->text(), rows[i].title);
            EXPECT_EQ(cell->descriptionTextLabel.lock()->text(), rows[i].description);
            EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, i}).size.height, 150);
        }
    });
}

// Follows one screen from opening to sign-out, then a second one, to show who keeps the first
// alive and when it is let go.
TEST_F(MenuTest, RowZeroOpensANewScreenHandedToTheEngineAndSignOutBringsTheMenuBack) {
    showMenu();
    auto first = openServiceScreen();
    ASSERT_TRUE(first);
    onMain([&] {
        // The engine holds the screen as a TestScreen, so the pointer is cast to that base before
        // the two are compared.
        EXPECT_EQ(vetrix::VTDDomora::sharedInstance().testVC(), std::static_pointer_cast<vetrix::TestScreen>(first));
        // While the screen is open the menu's table is made transparent, not removed. Signing out
        // has to set the alpha back to 1, or the menu would return blank.
        EXPECT_EQ(menu->certificationTableView.lock()->alpha(), 0);
        EXPECT_EQ(first->view()->alpha(), 1);
        ASSERT_TRUE(alertOn(first)) << "the disclaimer";
    });
    ASSERT_TRUE(tapAlert("Accept"));
    // Leaves a line in the first console, so that the empty console of the second screen further
    // down means something.
    first->updateHeaderViewWithText("a line", false);
    drain();
    ASSERT_NE(first->consoleText(), "");

    onMain([&] { first->domoraCloseButtonTapped(); });
    ASSERT_TRUE(tapAlert("Sign Out"));
    onMain([&] {
        EXPECT_EQ(menu->presentedViewController(), nullptr);
        EXPECT_EQ(menu->certificationTableView.lock()->alpha(), 1);
    });
    // Closed, the screen stays the engine's console until the next opening.
    std::weak_ptr<vetrix::DMTestViewController> closed = first;
    // Drops the test's own strong reference. From here on the weak pointer tells whether anything
    // else still keeps the screen.
    first.reset();
    onMain([&] {
        // This strong pointer lives only inside the block. Kept any longer, it would hold the old
        // screen past the second opening and the expiry check would fail.
        auto console = closed.lock();
        ASSERT_TRUE(console) << "the closed screen is kept";
        EXPECT_EQ(vetrix::VTDDomora::sharedInstance().testVC(), std::static_pointer_cast<vetrix::TestScreen>(console));
    });

    auto second = openServiceScreen();
    ASSERT_TRUE(second);
    onMain([&] {
        EXPECT_TRUE(closed.expired()) << "a new screen; the old one is let go";
        EXPECT_EQ(second->consoleText(), "");
        // Nothing of the first screen carries over: neither its text nor an opened test.
        EXPECT_FALSE(second->rootIdentifier());
        auto disclaimer = alertOn(second);
        ASSERT_TRUE(disclaimer) << "the disclaimer again";
        EXPECT_EQ(disclaimer->title(), "App Start Disclaimer");
        EXPECT_EQ(vetrix::VTDDomora::sharedInstance().testVC(), std::static_pointer_cast<vetrix::TestScreen>(second));
    });
}

TEST_F(MenuTest, RowOneWithoutTheStressTesterPresentsNothing) {
    showMenu();
    onMain([&] {
        // The stress storyboard is not registered in this test, so selecting the row has nothing
        // to present and the table must not be made transparent either.
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(menu->certificationTableView.lock(), IndexPath{0, 1}));
        EXPECT_EQ(menu->presentedViewController(), nullptr);
        EXPECT_EQ(menu->certificationTableView.lock()->alpha(), 1);
    });
}

TEST_F(MenuTest, RowOnePresentsTheStressTestersStackAndCloseBringsTheMenuBack) {
    showMenu();
    onMain([&] {
        // The registration has to come before the row is selected, since it is what gives the row
        // a screen to open.
        vetrix::registerStressStoryboard();
        platform::ui::Driver driver(window);
        ASSERT_TRUE(driver.selectRow(menu->certificationTableView.lock(), IndexPath{0, 1}));
        auto stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(menu->presentedViewController());
        ASSERT_TRUE(stack);
        // The menu presents a navigation stack, so the stress tester is found as its top
        // controller and not as the presented one.
        auto root = std::dynamic_pointer_cast<vetrix::AccessoryStressTableViewController>(stack->topViewController());
        ASSERT_TRUE(root);
        EXPECT_EQ(root->navigationItem()->title(), "Stress Tester");
        ASSERT_TRUE(driver.tapBarItem("Close"));
        EXPECT_EQ(menu->presentedViewController(), nullptr);
    });
}

TEST_F(MenuTest, CellImageBecomesACircleOfItsWidth) {
    onMain([&] {
        // Two widths show that the radius is worked out from the image: 60 gives 30 and 44 gives
        // 22. A fixed number would fail one of them.
        for (const double width : {60.0, 44.0}) {
            auto cell = std::make_shared<vetrix::CertificationTableViewCell>();
            auto image = std::make_shared<platform::ui::ImageView>();
            image->setFrame(platform::ui::Rect(0, 0, width, width));
            cell->customImageView = image;
            // Called by hand because the cell is built in code and no nib wakes it. The image
            // needs its frame and its place in the cell before this, since the radius comes from
            // the width.
            cell->awakeFromNib();
            EXPECT_EQ(image->layer().cornerRadius, width / 2);
            EXPECT_TRUE(image->clipsToBounds());
        }
    });
}

}  // namespace
