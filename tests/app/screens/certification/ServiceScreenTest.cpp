// The service-test screen: its console from any thread, the text backup, the disclaimer, share,
// trash.
#include "tests/app/screens/certification/CertificationFixture.h"

#include <thread>

#include "app/run/DMCaptureWrenlogActivity.h"
#include "app/run/DMTestManager.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ActivityViewController.h"

namespace {

using certificationtest::CertificationFixture;
using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;

// Drives the service-test screen through its public calls and alert buttons, then checks what its
// console, header view, alerts and stored settings show. Most tests start from openAccepted, which
// leaves the screen up with its disclaimer gone; the disclaimer test opens the screen itself
// because it needs that alert. Tests that need an open test build a small tree with storeRoot and
// open it by root identifier. Direct view work goes through onMain, and drain or pumpUntil must
// run before the results of queued work are read. Table-driven tests reuse one screen, so the
// order of their cases matters.
class ServiceScreenTest : public CertificationFixture {
protected:
    // The menu, row 0, and the disclaimer accepted.
    std::shared_ptr<vetrix::DMTestViewController> openAccepted() {
        showMenu();
        auto screen = openServiceScreen();
        // EXPECT rather than ASSERT, because a gtest ASSERT needs a function returning void. Each
        // caller therefore asserts the returned screen itself before using it.
        EXPECT_TRUE(screen);
        EXPECT_TRUE(tapAlert("Accept"));
        return screen;
    }
    // A stored root (with one step) whose test shows `status`.
    HeaderPtr storeRoot(std::int64_t status) {
        auto& store = trelmo::DataManager::sharedInstance();
        // Captures by reference, so every node made here gets the same `status`: storeRoot(4)
        // gives both the root and its step a test showing 4.
        auto make = [&](const std::string& name, std::int64_t index, const HeaderPtr& parent, std::int64_t type) {
            auto h = std::dynamic_pointer_cast<trelmo::TestHeader>(
                store.addNewEntity(trelmo::TestHeader::kEntityName, store.managedObjectContext()));
            const auto id = platform::foundation::text::uuidString();
            h->setIdentifier(id);
            h->setName(name);
            h->setIndex(index);
            h->setType(type);
            // A root points to its own identifier and a child copies its parent's root identifier,
            // so the whole tree shares one value. That value is what callers pass to
            // openTestWithIdentifier.
            h->setRootIdentifier(parent ? parent->rootIdentifier() : std::optional<std::string>(id));
            if (parent) h->setParentid(parent->identifier());
            auto t = std::dynamic_pointer_cast<trelmo::Test>(
                store.addNewEntity(trelmo::Test::kEntityName, store.managedObjectContext()));
            t->setResult(status);
            h->setTest(t);
            return h;
        };
        auto root = make("Root", 0, nullptr, 9);
        make("Step", 1, root, 10);
        store.save();
        return root;
    }
};

TEST_F(ServiceScreenTest, LinesFromAWorkerAppearInCallOrderWithTimeStamps) {
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    std::thread worker([&] {
        screen->updateHeaderViewWithText("Waiting for Domora", false);
        screen->updateHeaderViewWithText(std::string("Lamp PASS"), false);
    });
    // The join only proves that both calls have returned; the text may still be waiting for the
    // main thread, hence the pumping that follows. "PASS" occurs only in the second line, so
    // finding it means the later call has arrived.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return screen->consoleText().find("PASS") != std::string::npos; }, "both lines"));
    // The manual clock starts at 1.7e9 s: 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(screen->consoleText(), "\n11/14 22:13:20 - Waiting for Domora\n11/14 22:13:20 - Lamp PASS");
    onMain([&] {
        EXPECT_FALSE(screen->headerView->outputTextView->isHidden());
        EXPECT_TRUE(screen->headerView->cameraView->isHidden());
    });
}

TEST_F(ServiceScreenTest, TextBackupSavesAndRestoresTheConsole) {
    struct Step {
        enum Kind { Line, Camera, Backup } kind;
        // Read only for Backup steps; Line and Camera steps leave it at 0.
        std::uint64_t value = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string console;
        bool textShown;
    };
    // The manual clock is not advanced in this test, so each "x" line carries the same stamp and
    // two of them are simply line + line.
    const std::string line = "\n11/14 22:13:20 - x";
    // Value 0 saves the console, 1 puts the saved text back and 7 changes nothing. In "1 alone"
    // nothing was saved, so the restore replaces the one line with empty text. In the first case
    // the text comes back but the camera view stays in front, so textShown is false.
    const Case cases[] = {
        {"0 then camera then 1", {{Step::Line}, {Step::Backup, 0}, {Step::Camera}, {Step::Backup, 1}}, line, false},
        {"0 then 1 then a line", {{Step::Line}, {Step::Backup, 0}, {Step::Backup, 1}, {Step::Line}}, line + line, true},
        {"1 alone", {{Step::Line}, {Step::Backup, 1}}, "", true},
        {"7", {{Step::Line}, {Step::Backup, 0}, {Step::Line}, {Step::Backup, 7}}, line + line, true},
    };
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            // Both the console and the saved text must be emptied between cases. Otherwise "1
            // alone" would restore the line saved by the case before it. The view left by a camera
            // step needs no reset, since each case begins with a text line.
            screen->removeLogs();
            screen->oldText.clear();
        });
        for (const auto& s : c.steps) {
            if (s.kind == Step::Line) screen->updateHeaderViewWithText("x", false);
            if (s.kind == Step::Camera) screen->updateHeaderViewWithText("ignored", true);
            if (s.kind == Step::Backup) screen->textBackup(s.value);
        }
        drain();
        EXPECT_EQ(screen->consoleText(), c.console);
        EXPECT_EQ(!screen->headerView->outputTextView->isHidden(), c.textShown);
    }
}

TEST_F(ServiceScreenTest, DisclaimerOnEveryAppearanceUntilAcceptWhichStoresTheDate) {
    showMenu();
    auto screen = openServiceScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(alertOn(screen));
    // Decline ends the application with status 0 (the handler stands in for the end).
    ASSERT_TRUE(tapAlert("Decline"));
    // Comparing the whole vector checks both the status and that the end was requested exactly
    // once.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(screen->dislclaimerDisplayedOnLaunch);

    // The screen appears again (dismissed and presented anew): the disclaimer again.
    onMain([&] {
        // The same screen object is presented again, so its accepted flag carries over between
        // appearances; a new object would not test that.
        menu->dismissViewControllerAnimated(false);
        menu->presentViewController(screen, false, nullptr);
    });
    drain();
    ASSERT_TRUE(alertOn(screen));
    // Checked before Accept is tapped, which shows that neither the first appearance nor Decline
    // stored a date.
    EXPECT_FALSE(trelmo::GlobalSettings::sharedSettings().lastDisclaimerAcceptedDate());
    ASSERT_TRUE(tapAlert("Accept"));
    EXPECT_TRUE(screen->dislclaimerDisplayedOnLaunch);
    const auto accepted = trelmo::GlobalSettings::sharedSettings().lastDisclaimerAcceptedDate();
    ASSERT_TRUE(accepted);
    EXPECT_NEAR(accepted->secondsSince1970, 1.7e9, 1);

    onMain([&] {
        menu->dismissViewControllerAnimated(false);
        menu->presentViewController(screen, false, nullptr);
    });
    drain();
    EXPECT_FALSE(alertOn(screen)) << "accepted on this screen";
}

TEST_F(ServiceScreenTest, ShareOffersTheConsoleOrThePlaceholderAndMakesAManager) {
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    struct Case {
        const char* line;  // nullptr: an empty console
        const char* shared;
    };
    // The empty console has to come first: nothing clears the console between the cases, so the
    // "done" line would remain.
    const Case cases[] = {
        {nullptr, "No Results Found. Please run a test case to create results."},
        {"done", "\n11/14 22:13:20 - done"},
    };
    std::shared_ptr<vetrix::DMTestManager> manager;
    for (const auto& c : cases) {
        if (c.line) screen->updateHeaderViewWithText(std::string(c.line), false);
        drain();
        // A failed ASSERT inside this lambda leaves only the lambda, not the test, so the drain
        // and the next case still run.
        onMain([&] {
            screen->domoraShareButtonTapped();
            auto sheet = std::dynamic_pointer_cast<platform::ui::ActivityViewController>(screen->presentedViewController());
            ASSERT_TRUE(sheet);
            ASSERT_EQ(sheet->activityItems().size(), 1u);
            ASSERT_TRUE(sheet->activityItems()[0].text());
            EXPECT_EQ(*sheet->activityItems()[0].text(), c.shared);
            ASSERT_EQ(sheet->applicationActivities().size(), 1u);
            EXPECT_TRUE(std::dynamic_pointer_cast<vetrix::DMCaptureWrenlogActivity>(sheet->applicationActivities()[0]));
            namespace type = platform::ui::ActivityType;
            auto excluded = sheet->excludedActivityTypes();
            // Both lists are sorted so that only their contents are compared, not the order in
            // which the screen names them.
            std::sort(excluded.begin(), excluded.end());
            std::vector<std::string> expected = {type::NearbyTransfer,   type::Print,          type::AssignToContact,
                                                 type::SaveToCameraRoll, type::AddToReadingList, type::PostToFlickr,
                                                 type::PostToVimeo};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(excluded, expected);
            ASSERT_TRUE(screen->dmTestManager);
            // Empty on the first pass, so the identity check takes effect on the second. Holding
            // the shared pointer also keeps the first manager alive, so a new one could not appear
            // equal by reusing its address.
            if (manager) {
                EXPECT_EQ(screen->dmTestManager, manager) << "made only when there is none";
            }
            manager = screen->dmTestManager;
            EXPECT_EQ(manager->testVC(), std::static_pointer_cast<vetrix::TestScreen>(screen));
            // Closes the sheet so that the next case can present its own.
            EXPECT_TRUE(sheet->userCancel());
        });
        drain();
    }
}

TEST_F(ServiceScreenTest, TrashDoesNothingRefusesDuringARunOrAsksToDeleteAll) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> rootStatus;  // none: no open test
        std::optional<std::string> alertTitle;
    };
    // "no root" must stay first, because a root opened by a later case remains open on the shared
    // screen.
    const Case cases[] = {
        {"no root", std::nullopt, std::nullopt},
        {"running root", 4, "Cannot Delete"},
        {"finished root", 0, "Delete All?"},
    };
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootStatus) {
            auto root = storeRoot(*c.rootStatus);
            onMain([&] { screen->openTestWithIdentifier(*root->rootIdentifier()); });
        }
        onMain([&] { screen->domoraTrashButtonTapped(); });
        drain();
        auto alert = alertOn(screen);
        // Maps a missing alert to nullopt, so one comparison covers both the expected title and
        // the expectation of no alert.
        EXPECT_EQ(alert ? std::optional<std::string>(alert->title()) : std::nullopt, c.alertTitle);
        if (!alert) continue;
        if (*c.alertTitle == "Cannot Delete") {
            // Gone by itself after 5 seconds; nothing deleted.
            advance(5);
            // Waiting here also keeps this alert from being mistaken for the next case's alert.
            EXPECT_TRUE(pumpUntil([&] { return !alertOn(screen); }, "the timed alert to go"));
            // The open tree still has its two nodes, root and step; after the delete below, the
            // same call gives 0.
            EXPECT_EQ(screen->lastIndex(), 2);
        } else {
            // Gives the delete something to clear, so the empty console checked below means
            // something. The drain makes sure the line has landed before Delete is tapped rather
            // than after it.
            screen->updateHeaderViewWithText("kept until the delete", false);
            drain();
            ASSERT_TRUE(tapAlert("Delete"));
            EXPECT_EQ(screen->lastIndex(), 0);
            EXPECT_EQ(screen->consoleText(), "") << "the delete clears the console";
        }
    }
}

// The service-test screen keeps its own update: whatever mode the bar actions set, its run button
// stays hidden and empty, its bar hidden, its share, edit and menu items off, the toolbar out.
TEST_F(ServiceScreenTest, ModeActionsChangeNothingTheScreenShows) {
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    auto root = storeRoot(2);
    onMain([&] { screen->openTestWithIdentifier(*root->rootIdentifier()); });
    // Flattens the visible state into one string, so a single comparison covers it all and a
    // failure prints which part differs. The three item entries come in the order share, edit,
    // menu.
    auto shown = [&] {
        std::string s;
        auto run = screen->testRunButton.lock();
        s += run->isHidden() ? "run hidden" : "run shown";
        s += run->isEnabled() ? " on" : " off";
        s += run->imageForState(platform::ui::ControlState::Normal) ? " image" : " no image";
        s += screen->testViewNavigationbar.lock()->isHidden() ? ", bar hidden" : ", bar shown";
        for (const auto& item : {screen->shareButton.lock(), screen->editingToolsButton.lock(),
                                 screen->showMenuButton.lock()})
            s += std::string(", ") + (item->isEnabled() ? "on" : "off") +
                 (item->tintColor() && item->tintColor()->isClear() ? " clear" : " tinted");
        // A negative bottom constraint counts as the toolbar being out; zero or more counts as in.
        s += screen->toolsToolbarBottomConstraint.lock()->constant() < 0 ? ", toolbar out" : ", toolbar in";
        return s;
    };
    onMain([&] {
        const std::string before = shown();
        // Pins the starting state to a literal, so a state that is wrong from the outset fails
        // too, not just one that changes.
        EXPECT_EQ(before, "run hidden off no image, bar hidden, off clear, off clear, off clear, toolbar out");
        using Action = void (vetrix::TestViewController::*)(const vetrix::TestViewController::BarItemPtr&);
        const std::pair<const char*, Action> actions[] = {
            {"showEditingTools", &vetrix::TestViewController::showEditingTools},
            {"deleteAndGroup", &vetrix::TestViewController::deleteAndGroup},
            {"inReport", &vetrix::TestViewController::inReport},
            {"reorderTests", &vetrix::TestViewController::reorderTests},
            {"doneEditing", &vetrix::TestViewController::doneEditing},
        };
        // Pressing twice covers both halves of an action that toggles. Nothing is reset between
        // actions, so each one also runs after those listed before it.
        for (const auto& [name, action] : actions)
            for (int press = 1; press <= 2; ++press) {
                ((*screen).*action)(nullptr);
                EXPECT_EQ(shown(), before) << name << " pressed " << press << " time(s)";
            }
    });
}

}  // namespace
