#include <functional>

#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

namespace persistence = platform::persistence;
using Change = persistence::FetchedResultsChangeType;

// A test R with steps s1, s2, s3 under the root, open on the screen.
class LiveUpdatesTest : public EditorFixture {
public:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
        onMain([&] {
            root = node("R", 0, nullptr, 9);
            s1 = node("s1", 1, root);
            s2 = node("s2", 2, root);
            s3 = node("s3", 3, root);
            save();
            open(root);
        });
    }
    // One batch that reports `object` changed, as the list reports a change of a record in place.
    void reportUpdate(const std::shared_ptr<persistence::ManagedObject>& object) {
        auto& frc = *screen->fetchedResultsController();
        screen->controllerWillChangeContent(frc);
        screen->controllerDidChangeObject(frc, object, std::nullopt, Change::Update, std::nullopt);
        screen->controllerDidChangeContent(frc);
    }
    HeaderPtr root, s1, s2, s3;
};

TEST_F(LiveUpdatesTest, ChangesBecomeTableUpdatesThenTheInterfaceIsBroughtInLine) {
    struct Case {
        const char* what;
        std::int64_t mode;
        std::function<void(LiveUpdatesTest&)> change;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"a new step is inserted with a fade", 0,
         [](LiveUpdatesTest& t) {
             t.node("s4", 4, t.root);
             t.save();
         },
         {"insert 4 fade", "updateUserInterface"}},
        {"a deleted step is removed with a fade", 0,
         [](LiveUpdatesTest& t) {
             t.store().deleteObjects({t.s2});
             t.save();
         },
         {"delete 2 fade", "updateUserInterface"}},
        {"a move reloads both places", 0,
         [](LiveUpdatesTest& t) {
             t.s1->setIndex(2);
             t.s2->setIndex(1);
             t.save();
         },
         {"reload 2 1 none", "reload 1 2 none", "updateUserInterface"}},
        {"a move in the edit tools reloads the old place only", 1,
         [](LiveUpdatesTest& t) {
             t.s1->setIndex(2);
             t.s2->setIndex(1);
             t.save();
         },
         {"reload 2 none", "reload 1 none", "updateUserInterface"}},
        {"a move while rows are dragged ends with a full reload", 4,
         [](LiveUpdatesTest& t) {
             t.s1->setIndex(2);
             t.s2->setIndex(1);
             t.save();
         },
         {"reload 2 1 none", "reload 1 2 none", "reloadData", "updateUserInterface"}},
        {"an update of a header reloads its row", 0, [](LiveUpdatesTest& t) { t.reportUpdate(t.s2); },
         {"reload 2 none", "updateUserInterface"}},
        {"an update of a step's test reloads the step's row", 0,
         [](LiveUpdatesTest& t) { t.reportUpdate(t.s3->test()); }, {"reload 3 none", "updateUserInterface"}},
        {"an update of a step's parameter reloads the step's row", 0,
         [](LiveUpdatesTest& t) {
             auto p = t.insert<trelmo::TestAPIParameter>();
             t.s1->test()->addTestAPIParametersObject(p);
             t.reportUpdate(p);
         },
         {"reload 1 none", "updateUserInterface"}},
        {"an update of a record of another kind reloads nothing", 0,
         [](LiveUpdatesTest& t) { t.reportUpdate(t.insert<trelmo::API>()); }, {"updateUserInterface"}},
        {"an update of the root reloads row 0", 0, [](LiveUpdatesTest& t) { t.reportUpdate(t.root); },
         {"reload 0 none", "updateUserInterface"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::AssertionCapture assertions;
        onMain([&] {
            // Each case starts from s1, s2, s3 at rest.
            open(root);
            screen->setTestEditingMode(c.mode);
            c.change(*this);
            EXPECT_EQ(screen->calls, c.calls);
            screen->setTestEditingMode(0);
        });
        EXPECT_EQ(assertions.messages(), std::vector<std::string>{}) << "the table saw an invalid update";
        onMain([&] {
            // Back to s1, s2, s3 at indexes 1, 2, 3.
            std::vector<HeaderPtr> steps;
            for (auto& h : screen->listedHeaders())
                if (h != root && h->name() != std::optional<std::string>("s4")) steps.push_back(h);
            if (steps.size() < 3) {
                s2 = node("s2", 2, root);
                save();
            }
            s1->setIndex(1);
            s2->setIndex(2);
            s3->setIndex(3);
            for (auto& h : screen->listedHeaders())
                if (h->name() == std::optional<std::string>("s4")) store().deleteObjects({h});
            save();
        });
    }
}

// While a collapsed group runs, its steps' rows are left alone except at the start and the end
// of the run (remaining iterations equal to all of them, or none); the group's own row always
// reloads.
TEST_F(LiveUpdatesTest, CollapsedRunningGroupShowsItsStepsAtTheStartAndEndOfARunOnly) {
    onMain([&] {
        auto g = group("G", 4, root, 4);
        g->setIterations(3);
        auto inner = node("g1", 5, g);
        save();
        open(root);
        struct Case {
            std::int64_t remaining;
            std::vector<std::string> calls;
        };
        const Case cases[] = {
            {3, {"reload 5 none", "updateUserInterface"}},
            {2, {"updateUserInterface"}},
            {1, {"updateUserInterface"}},
            {0, {"reload 5 none", "updateUserInterface"}},
        };
        for (const auto& c : cases) {
            g->setRemainingIterations(c.remaining);
            screen->calls.clear();
            reportUpdate(inner);
            EXPECT_EQ(screen->calls, c.calls) << "remaining " << c.remaining;
            screen->calls.clear();
            reportUpdate(g);
            EXPECT_EQ(screen->calls, (std::vector<std::string>{"reload 4 none", "updateUserInterface"}))
                << "remaining " << c.remaining;
        }
        // The same group expanded, or no longer running, shows every change.
        screen->expanded.insert(*g->identifier());
        g->setRemainingIterations(2);
        screen->calls.clear();
        reportUpdate(inner);
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reload 5 none", "updateUserInterface"}));
        screen->expanded.clear();
        g->test()->setResult(0);
        screen->calls.clear();
        reportUpdate(inner);
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reload 5 none", "updateUserInterface"}));
    });
}

// A stored index that names no row of the table (the tree mid-way through a rearrangement)
// reloads nothing for that record; the whole table reloads after the batch, and the table never
// sees an invalid update.
TEST_F(LiveUpdatesTest, StoredIndexPastTheLastRowReloadsTheWholeTableAfterTheBatch) {
    testsupport::AssertionCapture assertions;
    onMain([&] {
        s3->setIndex(10);
        reportUpdate(s3);
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reloadData", "updateUserInterface"}));
        screen->calls.clear();
        s2->setIndex(-1);
        reportUpdate(s2->test());
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reloadData", "updateUserInterface"}));
        screen->calls.clear();
        // Outside a batch, too.
        screen->reloadRowsForNSManagedObject(s3, *table());
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"reloadData"}));
        EXPECT_EQ(table()->numberOfRowsInSection(0), 4);
    });
    EXPECT_EQ(assertions.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace editortest
