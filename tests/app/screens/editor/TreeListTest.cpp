#include <thread>

#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

class TreeListTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
        onMain([&] {
            a = node("A", 0, nullptr, 9);
            node("a1", 1, a);
            node("a2", 2, a);
            b = node("B", 0, nullptr, 9);
            node("b1", 1, b);
            save();
        });
    }
    HeaderPtr a, b;
};

// The list holds exactly the open test's records, root first; opening another test replaces it,
// and the table follows.
TEST_F(TreeListTest, ListsTheOpenTestOnlyAndReopeningReplacesIt) {
    onMain([&] {
        EXPECT_FALSE(screen->getRootTestHeader()) << "no list before a test is opened";
        EXPECT_EQ(table()->numberOfRowsInSection(0), 0);

        screen->openTestWithIdentifier(*a->rootIdentifier());
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "a1", "a2"}));
        EXPECT_EQ(screen->getRootTestHeader(), a);
        EXPECT_EQ(screen->lastIndex(), 3);
        EXPECT_EQ(table()->numberOfRowsInSection(0), 3);

        screen->openTestWithIdentifier(*b->rootIdentifier());
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"B", "b1"}));
        EXPECT_EQ(table()->numberOfRowsInSection(0), 2);
        EXPECT_EQ(screen->currentRootIdentifier(), b->rootIdentifier());

        screen->openTestWithIdentifier("no-such-test");
        EXPECT_FALSE(screen->getRootTestHeader()) << "an empty list has no root";
        EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
    });
}

// A refresh takes the list's predicate from the current root identifier again: after the
// identifier changed, the other test's records are listed, without an interface update.
TEST_F(TreeListTest, RefreshAppliesTheCurrentRootIdentifier) {
    onMain([&] {
        open(a);
        screen->setRootIdentifier(b->rootIdentifier());
        const auto before = screen->calls.size();
        screen->refreshData();
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"B", "b1"}));
        EXPECT_EQ(table()->numberOfRowsInSection(0), 2);
        EXPECT_EQ(std::count(screen->calls.begin() + static_cast<std::ptrdiff_t>(before), screen->calls.end(),
                             "updateUserInterface"),
                  0);
    });
}

// Saving and closing keeps an unsaved edit (its row shows it), asks the subclass to close the
// test, and makes the main context forget the records it held.
TEST_F(TreeListTest, SaveAndCloseSavesClosesThenForgetsTheRecords) {
    onMain([&] {
        open(a);
        screen->getRootTestHeader()->setName(std::string("A renamed"));
        auto context = store().managedObjectContext();
        ASSERT_TRUE(context->hasChanges());
        screen->saveAndCloseCurrentTest();
        // The save's live update shows the new name on the root's row before the test closes.
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reload 0 none", "updateUserInterface", "createNewTest"}));
        EXPECT_FALSE(context->hasChanges());
        EXPECT_FALSE(a->managedObjectContext()) << "the context forgot the records it held";
        screen->openTestWithIdentifier(*a->rootIdentifier());
        EXPECT_EQ(screen->getRootTestHeader()->name(), std::optional<std::string>("A renamed")) << "the edit was saved";
    });
}

// Records of equal index keep the order they were made in when a list is fetched anew, and a
// record new to an open list comes before the one that already held its index (a new group at
// index 1 lands right after the root).
TEST_F(TreeListTest, EqualIndexesKeepCreationOrderAndANewcomerComesFirst) {
    onMain([&] {
        auto root = node("R", 0, nullptr, 9);
        node("first", 1, root);
        node("second", 1, root);
        node("third", 2, root);
        save();
        open(root);
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"R", "first", "second", "third"}));

        node("newcomer", 1, root, 9);
        save();
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"R", "newcomer", "first", "second", "third"}));
        screen->openTestWithIdentifier(*root->rootIdentifier());
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"R", "first", "second", "newcomer", "third"}))
            << "a fresh fetch orders equal indexes by creation";
    });
}

// The peer link's run request comes from its own thread: nothing happens until the main queue
// runs, then the requested test is open and runTest is sent once.
TEST_F(TreeListTest, RunRequestFromAnotherThreadOpensTheTestThenRunsItOnce) {
    onMain([&] { open(a); });
    std::thread peer([&] { screen->runTestWithRootTestHeader(b); });
    peer.join();
    EXPECT_EQ(screen->calls, std::vector<std::string>{}) << "the request only queues its work";
    EXPECT_EQ(screen->rootIdentifier(), a->rootIdentifier());

    drain();
    EXPECT_EQ(screen->rootIdentifier(), b->rootIdentifier());
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"B", "b1"}));
    EXPECT_EQ(std::count(screen->calls.begin(), screen->calls.end(), "runTest"), 1);
    EXPECT_EQ(screen->calls.back(), "runTest") << "the test is open before it is run";
}

// The screen takes the toolbox as its delegate, and its view as the panel under the table.
TEST_F(TreeListTest, ToolboxSitsUnderTheTableWithTheScreenAsItsDelegate) {
    onMain([&] {
        EXPECT_EQ(toolbox->delegate.lock(), std::static_pointer_cast<vetrix::TMTestDelegate>(screen));
        ASSERT_TRUE(screen->navController());
        EXPECT_EQ(screen->navController()->topViewController(), toolbox);
        EXPECT_EQ(screen->view()->subviews().front(), screen->navController()->view())
            << "the panel is the lowest subview";
        EXPECT_EQ(screen->testEditingMode(), 0);
    });
}

}  // namespace
}  // namespace editortest
