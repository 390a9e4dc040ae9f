/*
 * Checks copying, inserting, duplicating and deleting of whole test trees and of single rows. The
 * fixture saves one small tree before each test. A test then calls TestUtilities and compares the
 * resulting tree, the custom parameters found by name and the record counts of five entities with
 * the state before. Row operations go through a controller opened on the tree, whose rows have to
 * agree with the store afterwards. Two tests make SQLite refuse a write, to show that a failed
 * operation leaves the counts as they were.
 */
#include <set>

#include "framework/store/Domora.h"
#include "platform/foundation/Folders.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/StoreSchema.h"
#include "tests/framework/store/TreeFixture.h"

namespace storetest {
namespace {

using trelmo::TestResult;

class TreeCopiesTest : public TreeFixture {
protected:
    // root(0) -> group G(1) -> steps S1(2), S2(3); the step S1 carries parameters, a target and
    // results, and G has a repeat and a verification parameter.
    void SetUp() override {
        // The base fixture has to be set up first, since the lines below already insert into the
        // store.
        TreeFixture::SetUp();
        root = group("root", 0, nullptr);
        g = group("G", 1, root);
        s1 = node("S1", 2, g);
        s2 = node("S2", 3, g);
        // These run values are chosen to differ from those of a fresh copy, for example 2
        // iterations remaining out of 5, so that a value carried over by mistake shows.
        s1->setIterations(5);
        s1->setRemainingIterations(2);
        s1->setFailCount(3);
        s1->setMmsResultsSent(1);
        s1->setStartDate(platform::foundation::Date{1000});
        auto test = s1->test();
        test->setCurrentTestCounter(4);
        test->setApiName(std::string("readCharacteristic"));
        test->setTestAPIParameters({parameter("accessoryName", "lamp"), parameter("timeout", "30")});
        auto target = insert<trelmo::Domora>();
        target->setAccessoryName(std::string("lamp"));
        test->setDomoraConfig(target);
        for (int r : {0, 1}) {
            auto result = insert<TestResult>();
            result->setResult(r);
            // setResults takes the whole list, so the second pass hands back the first result
            // together with the new one. Only element 0 is kept, so the expression serves exactly
            // two results.
            test->setResults(test->results().empty()
                                 ? std::vector<std::shared_ptr<TestResult>>{result}
                                 : std::vector<std::shared_ptr<TestResult>>{test->results()[0], result});
        }
        // Custom parameters hang on the group by name only, its identifier plus a suffix. Copying
        // or deleting the group has to find them that way.
        parameter(*g->identifier() + "-Repeat", "7");
        parameter(*g->identifier() + "-Verification", "on");
        store().save();
    }
    std::string id(const HeaderPtr& h) { return *h->identifier(); }
    std::optional<std::string> customValue(const std::string& identifier, const char* kind) {
        // A failed fetch, a missing record and a record without a value all come back as nullopt.
        auto list = store().fetchEntities(TestAPIParameter::kEntityName,
                                          predicate("name == %@", {identifier + "-" + kind}), "name");
        if (!list || list->empty()) return std::nullopt;
        return std::dynamic_pointer_cast<TestAPIParameter>(list->front())->value();
    }
    // Everything of the test family in the store, for "nothing changed" checks.
    std::vector<std::uint64_t> counts() {
        std::vector<std::uint64_t> out;
        // The order is fixed: the tests address the counts by position, 0 for headers, 1 for
        // tests, 2 for results, 3 for parameters and 4 for targets.
        for (const char* e : {"TestHeader", "Test", "TestResult", "TestAPIParameter", "Domora"})
            out.push_back(count(e));
        return out;
    }

public:
    HeaderPtr root, g, s1, s2;
};

TEST_F(TreeCopiesTest, CopyOfAWholeTree) {
    auto before = counts();
    // The number is the status for the root's test. The other copies get 2, as the loop below
    // checks.
    auto copied = TestUtilities::newTestFromRootIdentifier(id(root), 3);
    ASSERT_TRUE(copied);
    EXPECT_NE(*copied, id(root));
    EXPECT_TRUE(platform::foundation::text::isUuid(*copied));
    auto copies = tree(*copied);
    ASSERT_EQ(names(copies), (std::vector<std::string>{"root", "G", "S1", "S2"}));

    // The identifiers of the source, none of which may turn up again in the copy.
    std::set<std::string> old{id(root), id(g), id(s1), id(s2)};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& c = copies[i];
        SCOPED_TRACE(*c->name());
        // The indexes run without gaps in the order of the walk: root 0, G 1, S1 2, S2 3.
        EXPECT_EQ(c->index(), static_cast<std::int64_t>(i));
        EXPECT_EQ(c->rootIdentifier(), copied);
        EXPECT_FALSE(old.count(*c->identifier()));
        ASSERT_TRUE(c->test());
        EXPECT_EQ(c->test()->result(), i == 0 ? 3 : 2);
        EXPECT_TRUE(c->test()->results().empty());
        EXPECT_EQ(c->test()->header(), c);
    }
    // The returned identifier is that of the new root header, which the whole copy also carries as
    // its root identifier.
    EXPECT_EQ(copies[0]->identifier(), copied);
    EXPECT_FALSE(copies[0]->parentid());
    // Parents have to be translated to the new identifiers. One left as it was would hang the
    // copied node under the source tree.
    EXPECT_EQ(copies[1]->parentid(), copies[0]->identifier());
    EXPECT_EQ(copies[2]->parentid(), copies[1]->identifier());
    EXPECT_EQ(copies[3]->parentid(), copies[1]->identifier());

    // What is reset and what is carried.
    auto& c1 = copies[2];
    EXPECT_EQ(c1->iterations(), 5);
    // The remaining count starts again from the 5 iterations instead of taking over the 2 that S1
    // had left.
    EXPECT_EQ(c1->remainingIterations(), 5);
    EXPECT_EQ(c1->failCount(), 0);
    EXPECT_EQ(c1->mmsResultsSent(), 0);
    EXPECT_FALSE(c1->startDate());
    EXPECT_FALSE(c1->test()->currentTestCounter());
    EXPECT_EQ(c1->test()->apiName(), std::optional<std::string>("readCharacteristic"));
    std::vector<std::string> parameters;
    for (auto& p : c1->test()->testAPIParameters()) parameters.push_back(*p->name() + "=" + *p->value());
    EXPECT_EQ(parameters, (std::vector<std::string>{"accessoryName=lamp", "timeout=30"}));
    ASSERT_TRUE(c1->test()->domoraConfig());
    // The copy owns a target record of its own with the same content. With a shared one, changing
    // or deleting either tree would touch the other.
    EXPECT_NE(c1->test()->domoraConfig(), s1->test()->domoraConfig());
    EXPECT_EQ(c1->test()->domoraConfig()->accessoryName(), std::optional<std::string>("lamp"));

    // Custom parameters follow the copy's identifier; a node without them gets none.
    EXPECT_EQ(customValue(id(copies[1]), "Repeat"), std::optional<std::string>("7"));
    EXPECT_EQ(customValue(id(copies[1]), "Verification"), std::optional<std::string>("on"));
    EXPECT_EQ(customValue(id(copies[2]), "Repeat"), std::nullopt);
    EXPECT_EQ(customValue(id(g), "Repeat"), std::optional<std::string>("7"));

    // Exactly the walk's records: four headers and tests, two parameters and two custom ones,
    // one target, and no results.
    auto after = counts();
    EXPECT_EQ(after,
              (std::vector<std::uint64_t>{before[0] + 4, before[1] + 4, before[2], before[3] + 4, before[4] + 1}));
    // The source is untouched.
    EXPECT_EQ(names(tree(id(root))), (std::vector<std::string>{"root", "G", "S1", "S2"}));
    EXPECT_EQ(s1->test()->results().size(), 2u);
}

TEST_F(TreeCopiesTest, CopyTakesUnsavedEditsAndKeepsTheOrderOfEqualIndexes) {
    s2->setName(std::string("S2 renamed"));  // not saved
    s2->setIndex(2);  // equal to S1's: the older, S1, comes first
    // This overload takes the headers themselves, which is how the unsaved name and index reach
    // the copy. No status is passed, and the root's test ends up with 2.
    auto copied =
        TestUtilities::newTestFromTestHeaders(*TestUtilities::getChildTestHeadersForTestWithIdentifier(id(root)));
    ASSERT_TRUE(copied);
    auto copies = tree(*copied);
    EXPECT_EQ(names(copies), (std::vector<std::string>{"root", "G", "S1", "S2 renamed"}));
    EXPECT_EQ(copies[0]->test()->result(), 2);
}

TEST_F(TreeCopiesTest, EmptyListsAndRefusedCopiesStoreNothing) {
    EXPECT_FALSE(TestUtilities::newTestFromTestHeaders({}));
    EXPECT_FALSE(TestUtilities::newTestFromRootIdentifier("no-such-test", 2));
    EXPECT_EQ(TestUtilities::cloneAndAddTestWithIdentifier("no-such-test", id(root)), 0);

    auto before = counts();
    {
        // The connection is closed at the end of this block, before the copy starts writing to the
        // same file.
        auto db = p::sqlite::Connection::open((platform::foundation::Folders::documents() / "Trelmo.sqlite").string())
                      .value();
        auto& model = *context()->model();
        // The trigger aborts inserts of targets. S1 has one, so saving the copy of this tree must
        // fail.
        ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON " + p::tableName(*model.entityNamed("Domora")) +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    platform::oslog::LogCapture log;
    EXPECT_FALSE(TestUtilities::newTestFromRootIdentifier(id(root), 2));
    EXPECT_TRUE(log.contains("Error while copying the test " + id(root))) << log.text();
    // The refusal hits a single table, yet no header, test or parameter of the copy may remain
    // either.
    EXPECT_EQ(counts(), before);
}

TEST_F(TreeCopiesTest, InsertingOneTestIntoAnother) {
    auto b = group("B", 0, nullptr);
    node("B1", 1, b);
    store().save();
    // The return value counts the inserted headers, the source's root included, so 4 here and 6 in
    // the joined tree.
    EXPECT_EQ(TestUtilities::cloneAndAddTestWithIdentifier(id(root), id(b)), 4);
    auto copies = tree(id(b));
    ASSERT_EQ(copies.size(), 6u);
    // B's own nodes and the four copies, which the caller still has to place among them.
    std::vector<HeaderPtr> inserted;
    // The copies are picked by name because position would not do: B1 was saved at index 1, which
    // the first inserted node gets as well.
    for (auto& h : copies)
        if (h->name() != "B" && h->name() != "B1") inserted.push_back(h);
    ASSERT_EQ(names(inserted), (std::vector<std::string>{"root", "G", "S1", "S2"}));
    // The source's root loses its role and becomes an ordinary child of B.
    EXPECT_EQ(inserted[0]->parentid(), b->identifier());
    for (std::size_t k = 0; k < inserted.size(); ++k) {
        EXPECT_EQ(inserted[k]->index(), static_cast<std::int64_t>(k + 1));
        EXPECT_EQ(inserted[k]->isExpanded(), false);
    }
    EXPECT_EQ(inserted[1]->parentid(), inserted[0]->identifier());
    EXPECT_TRUE(context()->hasChanges());  // the last changes are the caller's to save
}

TEST_F(TreeCopiesTest, DuplicatingAGroupWithTwoSteps) {
    auto c = controller(id(root));
    auto resultsBefore = count("TestResult");
    // A path is section and row, so {0, 1} is G. Its two steps are copied along although they are
    // not selected.
    TestUtilities::cloneAndAddHeadersAtIndexPaths({{0, 1}}, c);
    auto list = tree(id(root));
    ASSERT_EQ(names(list), (std::vector<std::string>{"root", "G", "S1", "S2", "G", "S1", "S2"}));
    EXPECT_EQ(names(c), names(list));
    auto& groupCopy = list[4];
    EXPECT_EQ(groupCopy->index(), 4);
    EXPECT_EQ(groupCopy->parentid(), root->identifier());
    EXPECT_NE(groupCopy->identifier(), g->identifier());
    // A copied step sits three places after its source: 5 belongs to S1 at 2, and 6 to S2 at 3.
    for (std::size_t i : {5u, 6u}) {
        EXPECT_EQ(list[i]->index(), static_cast<std::int64_t>(i));
        EXPECT_EQ(list[i]->parentid(), groupCopy->identifier());
        EXPECT_NE(list[i]->identifier(), list[i - 3]->identifier());
    }
    // Row copies carry status, results and the custom parameters of their sources.
    EXPECT_EQ(list[5]->test()->results().size(), 2u);
    // Both new results come from S1, the one node of the group that has any.
    EXPECT_EQ(count("TestResult"), resultsBefore + 2);
    EXPECT_EQ(customValue(id(groupCopy), "Repeat"), std::optional<std::string>("7"));
    EXPECT_EQ(customValue(id(groupCopy), "Verification"), std::optional<std::string>("on"));
    EXPECT_EQ(customValue(id(g), "Repeat"), std::optional<std::string>("7"));
}

TEST_F(TreeCopiesTest, DeletingRowsRenumbersWithoutGaps) {
    // Seven rows: root, G, S1, S2, S3, S4, S5 (all but S1 and S2 directly under the root).
    auto s3 = node("S3", 4, root);
    node("S4", 5, root);
    node("S5", 6, root);
    parameter(id(s3) + "-Repeat", "2");
    store().save();
    auto c = controller(id(root));
    ASSERT_EQ(c->numberOfObjects(), 7u);
    auto before = counts();
    // Both rows are meant as numbered before the call. If S1 went first and row 5 were looked up
    // afterwards, it would be S5 instead of S4.
    TestUtilities::deleteItemsAtIndexPaths({{0, 2}, {0, 5}}, c);  // S1 and S4
    auto list = tree(id(root));
    EXPECT_EQ(names(list), (std::vector<std::string>{"root", "G", "S2", "S3", "S5"}));
    // The gaps close in order: S2 moves from 3 to 2, S3 from 4 to 3 and S5 from 6 to 4.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->index(), static_cast<std::int64_t>(i));
    EXPECT_EQ(names(c), names(list));
    // S1 took its test, two parameters, target and two results; S4 its test.
    auto after = counts();
    EXPECT_EQ(after,
              (std::vector<std::uint64_t>{before[0] - 2, before[1] - 2, before[2] - 2, before[3] - 2, before[4] - 1}));
    // Renumbering changes the index but not the identifier, so the custom parameter of S3 is still
    // found.
    EXPECT_EQ(customValue(id(s3), "Repeat"), std::optional<std::string>("2"));
}

TEST_F(TreeCopiesTest, DeletingARowTakesItsCustomParameters) {
    auto c = controller(id(root));
    auto parameters = count("TestAPIParameter");
    // Deleting the group row leaves its steps (they were not selected).
    TestUtilities::deleteItemsAtIndexPaths({{0, 1}}, c);
    EXPECT_EQ(names(tree(id(root))), (std::vector<std::string>{"root", "S1", "S2"}));
    EXPECT_EQ(customValue(id(g), "Repeat"), std::nullopt);
    EXPECT_EQ(customValue(id(g), "Verification"), std::nullopt);
    // Exactly the group's two custom parameters are gone. Those of S1 stay with their step.
    EXPECT_EQ(count("TestAPIParameter"), parameters - 2);
}

TEST_F(TreeCopiesTest, DeletingAWholeTest) {
    // A second test with a parameter and a custom parameter of its own would lose records if the
    // delete reached beyond the chosen tree.
    auto other = group("other", 0, nullptr);
    auto otherStep = node("other step", 1, other);
    otherStep->test()->setTestAPIParameters({parameter("x", "1")});
    parameter(id(otherStep) + "-Repeat", "3");
    store().save();
    auto before = counts();
    auto c = controller(id(root));
    ASSERT_EQ(c->numberOfObjects(), 4u);

    // A store that refuses the delete keeps every record and says why.
    auto path = (platform::foundation::Folders::documents() / "Trelmo.sqlite").string();
    {
        auto db = p::sqlite::Connection::open(path).value();
        // Refusing the parameters alone is enough to show that the delete is all or nothing:
        // headers, tests and results must survive it too.
        ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE DELETE ON " +
                             p::tableName(*context()->model()->entityNamed("TestAPIParameter")) +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    {
        platform::oslog::LogCapture log;
        TestUtilities::deleteTestWithRootHeader(s2);
        EXPECT_TRUE(log.contains("Batch Delete Error: ")) << log.text();
        EXPECT_EQ(counts(), before);
        // The controller must not drop its rows when the store has kept the records.
        EXPECT_EQ(c->numberOfObjects(), 4u);
    }
    // The trigger lives in the database file, so it would also stop the second attempt if it were
    // not dropped.
    ASSERT_TRUE(p::sqlite::Connection::open(path).value()->exec("DROP TRIGGER refuse"));

    TestUtilities::deleteTestWithRootHeader(s2);  // any header names its test
    EXPECT_TRUE(tree(id(root)).empty());
    // The open controller has to follow the delete and show no rows.
    EXPECT_EQ(c->numberOfObjects(), 0u);
    EXPECT_EQ(customValue(id(g), "Repeat"), std::nullopt);
    EXPECT_EQ(customValue(id(g), "Verification"), std::nullopt);
    // Only the other test's records are left: its two headers and tests, its parameter and its
    // custom one.
    EXPECT_EQ(counts(), (std::vector<std::uint64_t>{2, 2, 0, 2, 0}));
    EXPECT_EQ(names(tree(id(other))), (std::vector<std::string>{"other", "other step"}));
    EXPECT_EQ(customValue(id(otherStep), "Repeat"), std::optional<std::string>("3"));
}

// G already has index 1, so the two are equal and the newer node goes first. Copying a tree
// settles equal indexes the other way, with the older node first. The controller is opened before
// the save, so it also has to take in the new node by itself.
TEST_F(TreeCopiesTest, ControllerShowsANodeSavedAtIndexOneRightAfterTheRoot) {
    auto c = controller(id(root));
    auto newGroup = group("New Group", 1, root);
    store().save();
    EXPECT_EQ(names(c), (std::vector<std::string>{"root", "New Group", "G", "S1", "S2"}));
}

}  // namespace
}  // namespace storetest
