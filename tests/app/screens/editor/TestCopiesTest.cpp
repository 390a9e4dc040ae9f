// Closing the open test, copying it under a new name, and inserting another stored test into it.

#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using platform::ui::AlertController;

// The tests drive the screen directly and check three places: the screen's list, the table and the
// store. Alerts are looked for outside onMain, after the call that should raise them has returned.
class TestCopiesTest : public EditorFixture {
protected:
    // The base class comes first, as the screen is shown on top of what it sets up. No test is
    // open afterwards; each case opens its own or, on purpose, none.
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
    }
    // A finished run "Suite": its root failed (status 1), read-only, with a fail count; two steps
    // with results.
    HeaderPtr finishedSuite(const std::string& name = "Suite") {
        // The second argument is the position in the list and the last the status, so a at 1
        // passed with 0 and b at 2 failed with 1. Nothing is saved here; each caller calls save()
        // before it opens the run.
        auto root = node(name, 0, nullptr, 9, 1);
        root->setReadOnly(true);
        root->setFailCount(3);
        auto a = node("a", 1, root, 10, 0);
        auto b = node("b", 2, root, 10, 1);
        trelmo::TestUtilities::addResultToTest(a);
        trelmo::TestUtilities::addResultToTest(b);
        return root;
    }
    // Drains first because an alert may come only after the call that asked for it has returned.
    // The result is null when nothing is presented, and also when what is presented is not an
    // alert.
    std::shared_ptr<AlertController> shownAlert() {
        drain();
        std::shared_ptr<AlertController> alert;
        onMain([&] { alert = std::dynamic_pointer_cast<AlertController>(screen->presentedViewController()); });
        return alert;
    }
    // Keeps the order of the actions, so a comparison checks their order as well as their titles.
    std::vector<std::string> actionTitles(const AlertController& alert) {
        std::vector<std::string> out;
        for (auto& a : alert.actions()) out.push_back(a->title());
        return out;
    }
    // Counts roots only: a test inserted as a group has a parent and is left out. A failed fetch
    // also gives 0, so a count of 0 alone does not prove that the store was read.
    std::size_t rootsNamed(const std::string& name) {
        auto found = store().fetchTestHeadersWithPredicate(
            platform::persistence::Predicate::parse("name == %@ AND parentid == nil", {Value(name)}).value());
        return found ? found->size() : 0;
    }
    // Gives the nodes in list order, each with its stored index, so one comparison covers both. A
    // missing name shows as "?" and a missing index as -1, which no expected list contains.
    std::vector<std::pair<std::string, std::int64_t>> indexes() const {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (auto& h : screen->listedHeaders()) out.emplace_back(h->name().value_or("?"), h->index().value_or(-1));
        return out;
    }
};

// A finished run copied under a new name: a not-scheduled test, opened in the default mode, its
// root editable with no fail count, every node not scheduled and without results; the run keeps
// its own.
TEST_F(TestCopiesTest, CopyOfAFinishedRunIsANewNotScheduledTestThatOpens) {
    HeaderPtr run;
    onMain([&] {
        run = finishedSuite();
        save();
        open(run);
        // Leaves the default mode first; otherwise the check below could not tell that opening the
        // copy resets it.
        screen->setTestEditingMode(vetrix::TestViewController::kModeDeleteAndGroup);
        screen->createNewEditableCopyWithName("Suite 2");
        EXPECT_NE(screen->currentRootIdentifier(), run->rootIdentifier());
        EXPECT_EQ(screen->testEditingMode(), vetrix::TestViewController::kModeDefault);
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"Suite 2", "a", "b"}));
        auto root = screen->getRootTestHeader();
        // The fallback is the wrong answer on purpose: a flag that was never set reads as true and
        // fails the check. The fail count does the same with -1.
        EXPECT_FALSE(root->readOnly().value_or(true));
        EXPECT_EQ(root->failCount().value_or(-1), 0);
        for (auto& h : screen->listedHeaders()) {
            SCOPED_TRACE(h->name().value_or("?"));
            EXPECT_EQ(vetrix::TestViewController::statusOf(h), 2);
            EXPECT_TRUE(h->test()->results().empty());
        }
        // The copy saves itself; the test has not called save() since it was made.
        EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
        EXPECT_EQ(table()->numberOfRowsInSection(0), 3);
    });
    EXPECT_FALSE(shownAlert());
    onMain([&] {
        EXPECT_EQ(rootsNamed("Suite"), 1u) << "the run stays";
        // Fetches the run from the store by its root identifier, since the screen now lists the
        // copy. The identifier is still there because copying gave the new root one of its own.
        auto runSteps = store().fetchTestHeadersForRootIdentifier(*run->rootIdentifier());
        ASSERT_TRUE(runSteps);
        ASSERT_EQ(runSteps->size(), 3u);
        // Position 1 is a step. The root at 0 would not do, as finishedSuite() gives results only
        // to the two steps.
        EXPECT_EQ(runSteps->at(1)->test()->results().size(), 1u) << "the run keeps its results";
    });
}

// A name is refused only when a not-scheduled test has exactly that name: "Error", nothing made.
// A finished run of the same name does not block it.
TEST_F(TestCopiesTest, CopyNameTakenByANotScheduledTestIsRefused) {
    struct Case {
        const char* name;
        bool refused;
    };
    // "taken" differs only in its first letter and is allowed, "Suite" belongs to a finished run,
    // and a single blank counts as a name here, although the prompt makes no copy for an empty
    // one.
    const Case cases[] = {{"Taken", true}, {"taken", false}, {"Suite", false}, {" ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        HeaderPtr run;
        std::size_t before = 0;
        onMain([&] {
            auto taken = node("Taken", 0, nullptr, 9, 2);
            node("t", 1, taken);
            run = finishedSuite();
            save();
            open(run);
            // Counted in every row because the store keeps what earlier rows made. At the third
            // row three finished runs named "Suite" exist, so the copy must bring the count to 4,
            // not to 2.
            before = rootsNamed(c.name);
            screen->createNewEditableCopyWithName(c.name);
        });
        auto alert = shownAlert();
        onMain([&] {
            if (c.refused) {
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Error"));
                EXPECT_EQ(alert->message(),
                          std::optional<std::string>(std::string("A test named \"") + c.name + "\" already exists."));
                EXPECT_EQ(actionTitles(*alert), std::vector<std::string>{"Dismiss"});
                EXPECT_EQ(rootsNamed(c.name), before);
                EXPECT_EQ(screen->currentRootIdentifier(), run->rootIdentifier()) << "the run stays open";
                // The alert has to go, or it would still be presented when the next row looks for
                // one.
                EXPECT_TRUE(alert->tapAction("Dismiss"));
            } else {
                EXPECT_FALSE(alert);
                EXPECT_EQ(rootsNamed(c.name), before + 1);
                EXPECT_EQ(screen->getRootTestHeader()->name(), std::optional<std::string>(c.name));
            }
        });
    }
}

// Menu → Duplicate and Editable Copy ask for the name first; the default action copies under the
// typed name, an empty name or Cancel copies nothing.
TEST_F(TestCopiesTest, CopyPromptsAskForTheNameFirst) {
    struct Case {
        // A pointer to the menu operation, so both operations go through the same steps and differ
        // only in title and default action.
        void (vetrix::TestViewController::*operation)();
        const char* title;
        const char* action;
        const char* typed;
        const char* tapped;
        bool copied;
    };
    const Case cases[] = {
        {&vetrix::TestViewController::duplicateTest, "Duplicate Test", "Duplicate", "Suite 2", "Duplicate", true},
        {&vetrix::TestViewController::createNewEditableCopy, "Test is Read-Only. Creating a Editable Copy.", "Ok",
         "Suite 3", "Ok", true},
        {&vetrix::TestViewController::duplicateTest, "Duplicate Test", "Duplicate", "", "Duplicate", false},
        {&vetrix::TestViewController::duplicateTest, "Duplicate Test", "Duplicate", "Suite 4", "Cancel", false},
    };
    // One run serves all rows: the copies have other names and leave it as it is.
    HeaderPtr run;
    onMain([&] {
        run = finishedSuite();
        save();
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.typed + " / " + c.tapped);
        // Opened again for each row, because a row that copies leaves its copy open in place of
        // the run.
        open(run);
        onMain([&] {
            ((*screen).*c.operation)();
            EXPECT_FALSE(screen->presentedViewController()) << "the prompt comes after the call has returned";
        });
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        onMain([&] {
            EXPECT_EQ(alert->alertTitle(), std::optional<std::string>(c.title));
            // The default action comes first and Cancel second; the order is part of the check.
            EXPECT_EQ(actionTitles(*alert), (std::vector<std::string>{c.action, "Cancel"}));
            ASSERT_EQ(alert->textFields().size(), 1u);
            EXPECT_EQ(alert->textFields().front()->placeholder(), "New Test Name");
            // The text must be set before the tap, as the action takes the name from the field.
            alert->textFields().front()->setText(c.typed);
            EXPECT_TRUE(alert->tapAction(c.tapped));
        });
        drain();
        onMain([&] {
            if (c.copied) {
                EXPECT_EQ(screen->getRootTestHeader()->name(), std::optional<std::string>(c.typed));
                EXPECT_EQ(rootsNamed(c.typed), 1u);
            } else {
                // Nothing copied means two things: the same run is still open, and no root has the
                // typed name, which also holds for the empty name.
                EXPECT_EQ(screen->currentRootIdentifier(), run->rootIdentifier());
                EXPECT_EQ(rootsNamed(c.typed), 0u);
            }
            // The empty name is dropped silently: no second alert follows the prompt.
            EXPECT_FALSE(screen->presentedViewController());
        });
    }
}

// Inserting B (three nodes) into A (two children): B's copy comes first as a group, its nodes at
// 1 to 3, A's children behind at 4 and 5; B itself is unchanged.
TEST_F(TestCopiesTest, InsertionPutsTheOtherTestFirstAndRenumbersTheRest) {
    HeaderPtr b;
    onMain([&] {
        // The old indexes matter for the result: a1 at 1 and a2 at 2 both move up by 3, the number
        // of nodes in B, to 4 and 5.
        auto a = node("A", 0, nullptr, 9);
        node("a1", 1, a);
        node("a2", 2, a);
        b = node("B", 0, nullptr, 9);
        auto bg = group("bg", 1, b);
        node("b1", 2, bg);
        save();
        open(a);
        screen->insertTestWithHeader(b);
        EXPECT_EQ(indexes(), (std::vector<std::pair<std::string, std::int64_t>>{
                                 {"A", 0}, {"B", 1}, {"bg", 2}, {"b1", 3}, {"a1", 4}, {"a2", 5}}));
        auto list = screen->listedHeaders();
        // The copy keeps its inner shape: B hangs under the open root, bg under the new B and b1
        // under the new bg. Each parent is compared by the identifiers of the copies.
        EXPECT_EQ(list[1]->parentid(), list[0]->identifier()) << "the copy is a group of the open root";
        EXPECT_EQ(list[2]->parentid(), list[1]->identifier());
        EXPECT_EQ(list[3]->parentid(), list[2]->identifier());
        // A copy with the identifier of its source would leave two records that cannot be told
        // apart.
        EXPECT_NE(list[1]->identifier(), b->identifier());
        EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
        EXPECT_EQ(table()->numberOfRowsInSection(0), 6);
        auto source = store().fetchTestHeadersForRootIdentifier(*b->rootIdentifier());
        ASSERT_TRUE(source);
        // Still three nodes under its own root, so the nodes were copied and not moved.
        EXPECT_EQ(source->size(), 3u) << "the inserted test stays as it was";
    });
    EXPECT_FALSE(shownAlert());
}

// A test that may not be edited (read-only outside an internal installation, or one that has
// run) refuses the insertion with "Error"; nothing changes.
TEST_F(TestCopiesTest, InsertionIntoATestThatMayNotBeEditedIsRefused) {
    struct Case {
        const char* what;
        bool readOnly;
        std::int64_t status;
    };
    // Each row breaks one condition alone: the first is not scheduled but read-only, the second
    // may be written to but has run. Either is enough for a refusal.
    const Case cases[] = {{"read-only", true, 2}, {"finished", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderPtr a, b;
        onMain([&] {
            // The names carry the row's label, since both rows write to the same store and the
            // list is compared by name.
            a = node(std::string("A ") + c.what, 0, nullptr, 9, c.status);
            a->setReadOnly(c.readOnly);
            node("a1", 1, a, 10, c.status);
            b = node(std::string("B ") + c.what, 0, nullptr, 9);
            node("b1", 1, b);
            save();
            open(a);
            screen->insertTestWithHeader(b);
        });
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        onMain([&] {
            EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Error"));
            EXPECT_EQ(alert->message(), std::optional<std::string>("This is not allowed on read-only test"));
            EXPECT_EQ(actionTitles(*alert), std::vector<std::string>{"Dismiss"});
            EXPECT_EQ(alert->actions().front()->style(), platform::ui::AlertActionStyle::Default);
            EXPECT_TRUE(alert->tapAction("Dismiss"));
            // The list must be the same as before the attempt, with no part of B in it.
            EXPECT_EQ(listedNames(), (std::vector<std::string>{std::string("A ") + c.what, "a1"}));
        });
    }
}

// With no test open the insertion asks for a name, makes that test and inserts into it.
TEST_F(TestCopiesTest, InsertionWithNoOpenTestAsksForANameFirst) {
    HeaderPtr b;
    onMain([&] {
        b = node("B", 0, nullptr, 9);
        node("b1", 1, b);
        node("b2", 2, b);
        save();
        screen->insertTestWithHeader(b);
    });
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    onMain([&] {
        EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("New Test"));
        alert->textFields().front()->setText("Fresh");
        EXPECT_TRUE(alert->tapAction("Create"));
    });
    // The insertion follows the tap on Create, so the queue has to run before the list is read.
    drain();
    onMain([&] {
        // The new test has no children to move, so the copy of B simply follows the root, from 1
        // to 3.
        EXPECT_EQ(indexes(), (std::vector<std::pair<std::string, std::int64_t>>{
                                 {"Fresh", 0}, {"B", 1}, {"b1", 2}, {"b2", 3}}));
    });
}

// New Test closes the open test: no list, no root identifier, an empty table, and the menu panel
// toggled (it closes when open).
TEST_F(TestCopiesTest, NewTestClosesTheOpenTestAndTogglesTheMenu) {
    onMain([&] {
        auto root = node("R", 0, nullptr, 9);
        node("a", 1, root);
        save();
        open(root);
        // The screen holds the constraint weakly; the locked pointer keeps it alive for the
        // checks, and the assert catches one that is already gone.
        auto leading = screen->containerViewLeadingConstraint.lock();
        ASSERT_TRUE(leading);
        screen->showTrelmoMenu(nullptr);
        // Open is a negative constant and closed is 0. The value is remembered because the last
        // check wants the menu back at exactly this place.
        const double open = leading->constant();
        EXPECT_LT(open, 0) << "the menu is open";
        // Naming the class calls this version of the method, even if screen is of a derived type
        // that overrides it.
        screen->TestViewController::createNewTest();
        EXPECT_FALSE(screen->fetchedResultsController());
        EXPECT_FALSE(screen->currentRootIdentifier());
        EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(leading->constant(), 0) << "the menu closed";
        // No test is open any more, so this call has only the menu left to change, and the panel
        // must still toggle.
        screen->TestViewController::createNewTest();
        EXPECT_EQ(leading->constant(), open) << "and opens again";
    });
}

}  // namespace
}  // namespace editortest
