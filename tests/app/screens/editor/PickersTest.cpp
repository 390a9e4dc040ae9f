// The characteristic picker's hand-over to a caller waiting off the main queue, and the accessory
// picker's row, collection view and tiles.
#include <atomic>

#include <gtest/gtest.h>

#include "app/engine/Utilities.h"
#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"
#include "app/screens/editor/DMCharWithNotificationPickerVC.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/Image.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/support/Outcome.h"
#include "tests/support/UiTestSupport.h"

namespace {

using vetrix::DMAccessoryCollectionViewCell;
using vetrix::DMCharClassForPickerViewData;
using vetrix::DMCharWithNotificationPickerVC;
namespace ui = platform::ui;

// Presents the picker as a waiting caller would, with a semaphore for the hand-over and a shared
// atomic row for the answer, and taps its Done button through the UI driver.
class CharacteristicPickerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // Runs before each test, so registering the same descriptions again has to be harmless.
        onMain([] { vetrix::registerEditorInterfaceDescriptions(); });
    }
    void TearDown() override {
        // The window goes before the root controller it shows, both on the main queue and before
        // the base class tears down its own part.
        onMain([&] {
            window.reset();
            root.reset();
        });
        uitest::UiTest::TearDown();
    }
    // The picker over `names`, presented from a plain screen in a window, with the caller's
    // semaphore and row variable (its default `row`).
    std::shared_ptr<DMCharWithNotificationPickerVC> present(const std::vector<std::string>& names, std::int64_t row) {
        // A new semaphore and row for every call, so a signal or a choice from an earlier picker
        // in the same test cannot count for this one.
        semaphore = platform::dispatch::Semaphore::make();
        chosen = std::make_shared<std::atomic<std::int64_t>>(row);
        auto picker = std::make_shared<DMCharWithNotificationPickerVC>();
        for (const auto& n : names)
            picker->pickerViewData.push_back(
                std::make_shared<DMCharClassForPickerViewData>(n, "id", "type", "service type", "svc", "char"));
        // The list, semaphore and row are all in place before the picker is presented, as its view
        // takes its rows from the list.
        picker->semaphore = semaphore;
        picker->selectedRow = chosen;
        onMain([&] {
            root = std::make_shared<ui::ViewController>();
            window = show(root);
            // The navigation controller gives the picker the bar that holds its Done button.
            // Without animation the picker is in place when onMain returns.
            root->presentViewController(std::make_shared<ui::NavigationController>(picker), false, nullptr);
        });
        return picker;
    }
    // Taps the bar item through the driver instead of calling its action, so the button also has
    // to be present and reachable. A failed ASSERT leaves the lambda but not the calling test.
    void tapDone(const std::shared_ptr<DMCharWithNotificationPickerVC>& picker) {
        onMain([&] {
            ui::Driver driver(window);
            auto done = picker->navigationItem()->leftBarButtonItem();
            ASSERT_TRUE(done);
            EXPECT_TRUE(driver.tap(done));
        });
    }

    std::shared_ptr<platform::dispatch::Semaphore> semaphore;
    // Atomic because the main queue writes it while the caller reads it on another thread. The
    // picker shares ownership, so either side may let go first.
    DMCharWithNotificationPickerVC::Row chosen;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

TEST_F(CharacteristicPickerTest, AWaitingCallerReadsTheLastRowSettledOnAfterDone) {
    auto picker = present({"Power State", "Brightness", "Hue"}, 0);
    EXPECT_EQ(picker->navigationItem()->title(), "Choose Characteristic");
    // Carries the value from the worker to the test thread. The worker holds its own copy of this
    // handle and needs nothing from the test's stack.
    auto read = testsupport::Outcome<std::int64_t>::make();
    // The caller's side, off the main queue; it keeps only the shared semaphore and row.
    platform::dispatch::Queue::global()->async([semaphore = semaphore, chosen = chosen, read] {
        // The time limit keeps the worker from hanging if Done never signals. In that case nothing
        // is set, and the wait below cannot yield 1.
        if (semaphore->waitFor(std::chrono::seconds(30))) read->set(chosen->load());
    });
    onMain([&] {
        auto view = picker->charPickView.lock();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->numberOfRowsInComponent(0), 3);
        EXPECT_EQ(view->titleForRow(1, 0), "Brightness");
        ui::Driver driver(window);
        // The row goes from 0 to 2 to 1. Ending on 1 tells the last choice from both the default
        // and the first pick.
        EXPECT_TRUE(driver.pickRow(view, 2, 0));
        EXPECT_TRUE(driver.pickRow(view, 1, 0));
    });
    tapDone(picker);
    EXPECT_EQ(read->wait(), 1);
    EXPECT_FALSE(root->presentedViewController()) << "dismissed";
}

TEST_F(CharacteristicPickerTest, DoneSignalsOnceAndLeavesAnUnmovedChoiceAsItWasAlsoForAnEmptyList) {
    for (const auto& names : {std::vector<std::string>{"Power State"}, std::vector<std::string>{}}) {
        // 7 lies outside both lists, so a picker that wrote row 0 on loading or on Done would be
        // noticed.
        auto picker = present(names, 7);
        EXPECT_EQ(picker->charPickView.lock()->numberOfRowsInComponent(0), static_cast<std::int64_t>(names.size()));
        tapDone(picker);
        // A zero timeout polls: the first call takes the signal Done has already given, and the
        // second finds none left.
        EXPECT_TRUE(semaphore->waitFor(std::chrono::seconds(0)));
        EXPECT_FALSE(semaphore->waitFor(std::chrono::seconds(0))) << "signalled once";
        EXPECT_EQ(chosen->load(), 7);
        EXPECT_FALSE(root->presentedViewController());
    }
}

TEST_F(CharacteristicPickerTest, ACallerThatStoppedWaitingLeavesNothingTheScreenCouldTouchFreed) {
    auto picker = present({"Power State", "Brightness"}, 0);
    // Watches the row without owning it. Once the test drops its two pointers below, as a caller
    // that gave up would, what is left belongs to the picker.
    std::weak_ptr<std::atomic<std::int64_t>> row = chosen;
    semaphore.reset();
    chosen.reset();
    onMain([&] {
        ui::Driver driver(window);
        EXPECT_TRUE(driver.pickRow(picker->charPickView.lock(), 1, 0));
    });
    ASSERT_FALSE(row.expired()) << "the screen keeps the row it writes";
    EXPECT_EQ(row.lock()->load(), 1);
    // Done now signals a semaphore that nobody waits for, and this must still go through.
    tapDone(picker);
}

// The tiles and the row, made and laid out on the main queue's thread.
class AccessoryPickerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // The tile finds its picture by name, so the image folder has to be known before a tile is
        // made.
        onMain([] { ui::Image::addResourceFolder(platform::foundation::Folders::resources() / "images"); });
    }
};

TEST_F(AccessoryPickerTest, ATilesIconIsASixthOfItsHeightAtCreationAndItsTitleWrapsBetweenInsets) {
    onMain([&] {
        struct Case {
            ui::Rect frame;
            double icon;
        };
        // The side is the height divided by six: 90 / 6 = 15, 0 / 6 = 0, 60 / 6 = 10. The 120 by
        // 60 tile shows that the width plays no part, since that would give 20.
        for (const auto& c : {Case{ui::Rect(0, 0, 90, 90), 15}, Case{ui::Rect{}, 0}, Case{ui::Rect(0, 0, 120, 60), 10}}) {
            DMAccessoryCollectionViewCell tile(c.frame);
            const auto& icon = tile.accessoryIconImageView();
            EXPECT_EQ(tile.iconSide(), c.icon);
            ASSERT_TRUE(icon->image()) << "the picture home_accessory_icon";
            EXPECT_EQ(icon->image()->name(), "home_accessory_icon");
            EXPECT_EQ(icon->frame(), ui::Rect(8, 8, c.icon, c.icon)) << "the card's margins";
            EXPECT_EQ(icon->superview(), tile.accessoryBackgroundView());
            // Height a constant, width equal to the height, left and top on the card's margins.
            EXPECT_EQ(tile.accessoryBackgroundView()->constraints().size(), 4u + 5u);
            EXPECT_EQ(tile.accessoryBackgroundView()->layer().cornerRadius, 8);
        }
        DMAccessoryCollectionViewCell tile(ui::Rect(0, 0, 90, 90));
        tile.setAccessoryName("A Lamp With A Name Far Too Long For One Line");
        const auto& title = tile.accessoryNameLabel();
        EXPECT_EQ(title->text(), "A Lamp With A Name Far Too Long For One Line");
        // 0 sets no limit on the number of lines, so a long name wraps instead of being cut off.
        EXPECT_EQ(title->numberOfLines(), 0);
        EXPECT_EQ(title->font(), ui::Font::boldSystemFont(12));
        EXPECT_EQ(title->frame().origin.x, 8);
        // 58 points: the long name must fit this width and may not stretch the title.
        EXPECT_EQ(title->frame().size.width, 90 - 16 - 16);
        EXPECT_EQ(tile.accessibilityIdentifier(), "Nearby Accessory A Lamp With A Name Far Too Long For One Line");
        // Made from a name alone the tile has no height yet, hence an icon side of 0. An empty
        // name is accepted as it is.
        auto named = DMAccessoryCollectionViewCell::initWithName("");
        EXPECT_EQ(named->accessoryNameLabel()->text(), "");
        EXPECT_EQ(named->iconSide(), 0);
    });
}

TEST_F(AccessoryPickerTest, TheCollectionViewFillsTheRowWhateverItsHeightOnAthensGrey) {
    onMain([&] {
        for (double height : {44.0, 120.0, 0.0}) {
            vetrix::DMAccessoryPickerTableViewCell row(ui::TableViewCellStyle::Default,
                                                       vetrix::DMAccessoryPickerTableViewCell::kReuseIdentifier);
            row.setFrame(ui::Rect(0, 0, 390, height));
            // Called by hand because the row is in no window that would lay it out.
            row.layoutSubviews();
            const auto& collection = row.accessoryPickerCollectionView;
            EXPECT_EQ(collection->frame(), row.contentView()->bounds()) << height;
            EXPECT_EQ(collection->backgroundColor(), vetrix::athensGray());
            // Were this on, constraints derived from the frame would compete with the row's own
            // four.
            EXPECT_FALSE(collection->translatesAutoresizingMaskIntoConstraints());
            EXPECT_EQ(row.contentView()->constraints().size(), 4u);
        }
    });
}

}  // namespace
