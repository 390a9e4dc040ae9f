/*
 * Checks what a fetch answers against five known nodes: sorting and paging, unsaved changes,
 * aggregates, batch deletion and fetches from two threads. SetUp saves the nodes, and the tests
 * then ask through `context`, which also shows its own pending changes, or through a new context,
 * which shows the stored state. Batch deletion goes past the contexts straight to the coordinator,
 * so a context has to be told about it afterwards.
 */
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

class FetchTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Names rise while indexes fall: a, b, c, d, e have indexes 10, 9, 8, 7, 6 and scores 0,
        // 1.5, 3, 4.5, 6. Sorting by index therefore gives the reverse of sorting by name.
        for (int i = 0; i < 5; ++i)
            node(context, std::string(1, static_cast<char>('a' + i)), 10 - i)->setValue("score", i * 1.5);
        ASSERT_TRUE(succeeded(context->save()));
    }
    p::FetchRequest sorted(const std::string& key, bool ascending) {
        p::FetchRequest r("Node");
        r.sortDescriptors = {{key, ascending}};
        return r;
    }
};

TEST_F(FetchTest, SortsLimitsAndOffsets) {
    auto r = sorted("index", true);
    EXPECT_EQ(names(context->executeFetchRequest(r).value()), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    // The offset is applied before the limit: from e, d, c, b, a one is skipped and the next two
    // are taken.
    r.fetchLimit = 2;
    r.fetchOffset = 1;
    EXPECT_EQ(names(context->executeFetchRequest(r).value()), (std::vector<std::string>{"d", "c"}));
    // Assigning a new request also drops the limit of 2 set above.
    r = sorted("name", false);
    r.fetchOffset = 3;
    EXPECT_EQ(names(context->executeFetchRequest(r).value()), (std::vector<std::string>{"b", "a"}));
    // The count respects the offset: 5 nodes less 3 skipped.
    EXPECT_EQ(context->countForFetchRequest(r).value(), 2u);
}

TEST_F(FetchTest, SeesTheContextsOwnUnsavedChanges) {
    node(context, "unsaved", 0);
    auto all = context->executeFetchRequest(sorted("index", true)).value();
    EXPECT_EQ(all.front()->value("name"), Value("unsaved"));
    // In index order the list is unsaved, e, d, c, b, a, so the last is the node with index 10 and
    // all[1] below is e.
    context->deleteObject(all.back());  // "a"
    all[1]->setValue("name", "renamed e");
    // The predicate is tested against the pending name, which the store does not have yet.
    EXPECT_EQ(fetchNames(context, "name BEGINSWITH 'renamed'"), (std::vector<std::string>{"renamed e"}));
    EXPECT_EQ(fetchNames(context, "TRUEPREDICATE"), (std::vector<std::string>{"b", "c", "d", "renamed e", "unsaved"}));
    // Nothing of it reached the store.
    EXPECT_EQ(fetchNames(newContext(), "TRUEPREDICATE"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(FetchTest, DictionaryResultsWithAllowedAggregates) {
    p::FetchRequest r("Node");
    r.resultType = p::FetchResultType::Dictionary;
    r.propertiesToFetch = {{"n", "name", "count", {}},
                           {"top", "index", "max", {}},
                           {"mean", "score", "average", {}},
                           {"", "score", "sum", {}}};
    auto rows = context->executeDictionaryFetch(r);
    ASSERT_TRUE(rows.ok()) << rows.error().localizedDescription();
    // Aggregates fold all five nodes into a single row: the scores add up to 15 and average 3, and
    // the highest index is 10.
    ASSERT_EQ(rows->size(), 1u);
    auto& d = rows->front();
    EXPECT_EQ(d.at("n"), Value(5));
    EXPECT_EQ(d.at("top"), Value(10));
    EXPECT_EQ(d.at("mean"), Value(3.0));
    EXPECT_EQ(d.at("score"), Value(15.0));

    // Without an aggregate the rows are plain nodes; the lowest index, 6, belongs to e.
    p::FetchRequest plain("Node");
    plain.propertiesToFetch = {{"", "name", "", {}}};
    plain.sortDescriptors = {{"index", true}};
    plain.fetchLimit = 1;
    EXPECT_EQ(context->executeDictionaryFetch(plain).value().front().at("name"), Value("e"));

    // A function name outside the allowed aggregates has to be an error. The second one would
    // carry a statement of its own if it were pasted into the SQL.
    for (const char* fn : {"median", "sum(1); DROP TABLE x --", "lower"}) {
        p::FetchRequest bad("Node");
        bad.propertiesToFetch = {{"x", "name", fn, {}}};
        EXPECT_FALSE(context->executeDictionaryFetch(bad).ok()) << fn;
    }
}

TEST_F(FetchTest, BatchDeleteAnswersTheDeletedIdentifiers) {
    auto loaded = context->executeFetchRequest(sorted("name", true)).value();
    auto run = context->insertNewObject("Run");
    loaded[0]->setObject("run", run);
    ASSERT_TRUE(succeeded(context->save()));

    p::FetchRequest r("Node");
    // Indexes 10 and 9 match, so a and b go, and the answer lists them in that order.
    r.predicate = p::Predicate::parse("index >= %d", {9}).value();
    auto deleted = coordinator->batchDelete(r);
    ASSERT_TRUE(deleted.ok());
    std::vector<p::ObjectID> expected{loaded[0]->objectID(), loaded[1]->objectID()};
    EXPECT_EQ(deleted.value(), expected);

    // The store forgot them at once; the context forgets them when told.
    EXPECT_EQ(fetchNames(newContext(), "TRUEPREDICATE"), (std::vector<std::string>{"c", "d", "e"}));
    // The coordinator deleted the rows without involving this context, which keeps its object
    // registered until the merge below.
    EXPECT_NE(context->objectRegisteredForID(expected[0]), nullptr);
    context->mergeDeletedObjectIDs(deleted.value());
    EXPECT_EQ(context->objectRegisteredForID(expected[0]), nullptr);
    EXPECT_EQ(run->object("node"), nullptr);  // the run reads its cut link anew
}

// Two threads fetch at the same time, each with its own context, and each must get its own count
// 50 times over. The bulk nodes have indexes 100 to 149 and the first five stay below 100, so the
// two predicates share no node.
TEST_F(FetchTest, ConcurrentFetchesEachGetTheirOwnResult) {
    for (int i = 0; i < 50; ++i) node(context, "bulk", 100 + i);
    ASSERT_TRUE(succeeded(context->save()));
    auto worker = [&](const std::string& format, std::size_t expected, bool* ok) {
        auto ctx = newContext();
        *ok = true;
        for (int i = 0; i < 50; ++i) {
            auto result = ctx->executeFetchRequest([&] {
                p::FetchRequest r("Node");
                r.predicate = p::Predicate::parse(format).value();
                return r;
            }());
            if (!result.ok() || result->size() != expected) *ok = false;
        }
    };
    // Each thread writes to its own flag, and the flags are read after both joins, so they need no
    // lock.
    bool ok1 = false, ok2 = false;
    std::thread t1(worker, "name == 'bulk'", 50u, &ok1);
    std::thread t2(worker, "index < 100", 5u, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace persistencetest
