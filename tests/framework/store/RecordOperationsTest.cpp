/*
 * Exercises the record-level calls of the store: fetch-or-insert, the list fetches with built-in
 * predicates, deep copy, deletion and the reload check. Each test fills the main context through
 * the fixture's insert helpers and usually saves before the call under test, so that pending
 * changes seen afterwards come from that call. Rows of a table share one database and are
 * separated by a rollback. The two threads of the concurrency test use one context each and hand
 * their outcome back through a bool that is read after the join.
 */
#include <thread>

#include "framework/store/Domora.h"
#include "framework/store/TestAPIParameter.h"
#include "platform/oslog/LogCapture.h"
#include "platform/persistence/PersistenceError.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {
namespace {

using trelmo::TestHeader;

class RecordOperationsTest : public StoreFixture {};

// Runs one call with different entities, predicates and create flags. A match sets the flag and
// returns the sorted records; no match returns nothing, or one new record when create is set. An
// unknown entity or an unknown key returns nothing even with create set, and leaves no record
// behind.
TEST_F(RecordOperationsTest, FetchOrInsert) {
    api("b", "C", "1");
    api("a", "C", "2");
    api("other", "C", "3");
    // Without this save the three inserts would still be pending, and hasChanges() below would be
    // true for each row whether or not the call inserted anything.
    store().save();

    struct Case {
        const char* entity;
        const char* format;
        bool create;
        // A new record has no name yet, which the loop below reads as "", so the inserting row
        // expects a list with one empty text and not an empty list.
        std::optional<std::vector<std::string>> names;  // nothing: no answer
        bool flag;
        // Compared with hasChanges(): an insert stays pending in the context, while a plain fetch
        // leaves the context unchanged.
        bool inserted;
    } cases[] = {
        {"API", "name == 'missing'", false, std::nullopt, false, false},
        {"API", "name == 'missing'", true, std::vector<std::string>{""}, false, true},
        {"API", "identifier IN {'1', '2'}", false, std::vector<std::string>{"a", "b"}, true, false},
        {"NoSuchEntity", "TRUEPREDICATE", true, std::nullopt, false, false},
        {"API", "nosuchkey == 1", true, std::nullopt, false, false},
    };
    for (auto& c : cases) {
        bool existing = false;
        auto answer = store().addOrFetchEntity(c.entity, predicate(c.format), std::string("name"), &existing, c.create);
        EXPECT_EQ(existing, c.flag) << c.format;
        EXPECT_EQ(context()->hasChanges(), c.inserted) << c.format;
        ASSERT_EQ(answer.has_value(), c.names.has_value()) << c.format;
        if (answer) {
            std::vector<std::string> names;
            for (auto& o : *answer) names.push_back(o->value(trelmo::API::kName).textOr(""));
            EXPECT_EQ(names, *c.names) << c.format;
        }
        // Drops the record that the creating row inserted, so that the next row starts from the
        // three saved ones with no pending change.
        store().rollback();
    }
    // The flag is only ever set, never cleared.
    bool existing = true;
    EXPECT_FALSE(store().addOrFetchEntity("API", predicate("name == 'missing'"), std::nullopt, &existing, false));
    EXPECT_TRUE(existing);
}

TEST_F(RecordOperationsTest, ConcurrentFetchOrInsertEachGetTheirOwnRecords) {
    // Odd numbers count as true, so i = 1, 3, ... 19 become "odd" and i = 0, 2, ... 18 become
    // "even": ten records of each name, the size each thread expects.
    for (int i = 0; i < 20; ++i) api(i % 2 ? "odd" : "even", "C", std::to_string(i));
    store().save();
    // Collects failures in a bool instead of asserting inside the thread. A wrong count or a
    // record with the other thread's name clears it, and nothing sets it back, so one bad round
    // out of the hundred is enough to fail.
    auto run = [&](const char* name, DataManager::ContextPtr ctx, bool* ok) {
        *ok = true;
        for (int i = 0; i < 100; ++i) {
            auto list =
                store().addOrFetchEntity("API", predicate("name == %@", {name}), std::nullopt, nullptr, false, ctx);
            if (!list || list->size() != 10)
                *ok = false;
            else
                for (auto& o : *list)
                    if (o->value(trelmo::API::kName) != Value(name)) *ok = false;
        }
    };
    bool okEven = false, okOdd = false;
    // Both context arguments are evaluated on the calling thread, before the new thread starts.
    // One thread gets the background context and the other the main one, so neither context is
    // used by both.
    std::thread a(run, "even", store().backgroundManagedObjectContext(), &okEven);
    std::thread b(run, "odd", context(), &okOdd);
    a.join();
    b.join();
    EXPECT_TRUE(okEven);
    EXPECT_TRUE(okOdd);
}

// The results are chosen to separate the predicates. Cleaning finds the parentless headers with
// results 4, 3, 17 and 5 but not the one with 9, the one without a test or the child with 4. The
// fetch by result 4 ignores the parent and so finds root and child alike.
TEST_F(RecordOperationsTest, ListFetchesUseTheirFixedPredicates) {
    header("running root", 4);
    header("scheduled root", 3);
    header("stopping root", 17);
    header("paused root", 5);
    header("stopped root", 9);
    header("running child", 4, "parent");
    header("no test");
    auto child = header("child of R", 2, "R");
    child->setRootIdentifier(std::string("R"));
    store().save();

    // Sorting makes the comparison independent of the fetch order. A fetch that gives nothing
    // becomes an empty list, so a failed fetch also shows up as a mismatch.
    auto names = [](const std::optional<std::vector<std::shared_ptr<TestHeader>>>& list) {
        std::vector<std::string> out;
        if (list)
            for (auto& h : *list) out.push_back(h->name().value_or("?"));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(store().fetchTestHeadersForCleaning()),
              (std::vector<std::string>{"paused root", "running root", "scheduled root", "stopping root"}));
    EXPECT_EQ(names(store().fetchTestHeadersForResult(4)), (std::vector<std::string>{"running child", "running root"}));
    EXPECT_EQ(names(store().fetchChildrenForParent("R")), (std::vector<std::string>{"child of R"}));
    EXPECT_EQ(names(store().fetchTestHeadersForRootIdentifier("R")), (std::vector<std::string>{"child of R"}));
    EXPECT_FALSE(store().fetchEntities("NoSuchEntity", std::nullopt, "name"));

    auto kept = store().filterHeadersFromArray(*store().fetchTestHeadersForRootIdentifier("R"), true);
    EXPECT_EQ(kept.size(), 1u);  // "R" is no UUID text
    EXPECT_TRUE(store().filterHeadersFromArray(kept, false).empty());
}

TEST_F(RecordOperationsTest, DeepCopyFollowsEveryRelationshipOnce) {
    auto source = header("source", 0);
    source->setRootIdentifier(std::string("ROOT"));
    auto test = source->test();
    for (int i = 0; i < 3; ++i) {
        auto r = insert<trelmo::TestResult>();
        r->setResult(i);
        test->addResultsObject(r);
    }
    for (const char* name : {"accessoryName", "timeout"}) {
        auto parameter = insert<trelmo::TestAPIParameter>();
        parameter->setName(std::string(name));
        test->addTestAPIParametersObject(parameter);
    }
    test->setDomoraConfig(insert<trelmo::Domora>());
    store().save();

    // Maps the records already copied to their copies. Header and test refer to each other, so the
    // copy has to look here before making a record; the test's link back then leads to the copied
    // header, and the walk ends.
    DataManager::CopiedCache cache;
    auto copy = std::dynamic_pointer_cast<TestHeader>(
        store().cloneManagedObject(source, cache, platform::foundation::Dictionary{{"rootIdentifier", "NEW"}}));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(cache.size(), 8u);  // header, test, 3 results, 2 parameters, target
    auto copiedTest = copy->test();
    ASSERT_NE(copiedTest, nullptr);
    EXPECT_NE(copiedTest, test);
    EXPECT_EQ(copiedTest->header(), copy);
    EXPECT_NE(copiedTest->domoraConfig(), test->domoraConfig());
    std::vector<std::int64_t> order;
    for (auto& r : copiedTest->results()) {
        order.push_back(r->result().value_or(-1));
        EXPECT_EQ(r->test(), copiedTest);
    }
    // The results were added as 0, 1, 2 and the copy must keep that order, not just the same set.
    EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(copiedTest->testAPIParameters()[1]->name(), std::optional<std::string>("timeout"));
    EXPECT_EQ(copy->rootIdentifier(), std::optional<std::string>("NEW"));
    EXPECT_EQ(source->rootIdentifier(), std::optional<std::string>("ROOT"));
    // With the source already in the cache, the earlier copy comes back and no second tree is
    // made.
    EXPECT_EQ(store().cloneManagedObject(source, cache, std::nullopt), copy);
    EXPECT_EQ(test->results().size(), 3u);
    store().save();
    // Three results of the source and three of the copy: the repeated clone above added none.
    EXPECT_EQ(store().fetchTestResultWithPredicate(p::Predicate::truePredicate())->size(), 6u);
}

TEST_F(RecordOperationsTest, DeletesReportTheirOutcome) {
    auto doomed = api("doomed", "C", "1");
    store().save();
    EXPECT_TRUE(store().deleteManagedObject(doomed).ok());
    EXPECT_TRUE(store().fetchAPIsWithPredicate(predicate("name == 'doomed'"))->empty());

    // A record of another context cannot be deleted here: the answer says so, naming the record
    // by entity and identifier, never by its values.
    auto elsewhere = store().addNewEntity("API", store().backgroundManagedObjectContext());
    elsewhere->setValue("name", platform::foundation::Value("secret 24681357"));
    // Created before the refused delete so that it captures what that call logs.
    platform::oslog::LogCapture log;
    auto refused = store().deleteManagedObject(elsewhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().localizedDescription().find("does not belong"), std::string::npos);
    EXPECT_NE(refused.error().localizedDescription().find("<API: "), std::string::npos);
    EXPECT_TRUE(log.contains("<API: ")) << log.text();
    for (const auto& text : {log.text(), refused.error().localizedDescription()})
        EXPECT_EQ(text.find("24681357"), std::string::npos) << "a stored value reached the log: " << text;
    EXPECT_FALSE(store().deleteManagedObject(nullptr).ok());

    // A delete whose save fails answers the save's error; the deletion stays pending.
    auto victim = api("victim", "C", "1");
    store().save();
    // With its store removed, the coordinator has nowhere to write, which makes the save inside
    // the next delete fail.
    ASSERT_TRUE(store().persistentStoreCoordinator()->removeStore().ok());
    auto saveFailed = store().deleteManagedObject(victim);
    ASSERT_FALSE(saveFailed.ok());
    EXPECT_EQ(saveFailed.error().domain, p::kPersistenceErrorDomain);
    EXPECT_TRUE(victim->isDeleted());
    store().freeContextMemory();

    // deleteObjects leaves the save to the caller.
    auto a = api("x", "C", "1");
    auto b = api("y", "C", "1");
    store().save();
    store().deleteObjects({a, b});
    EXPECT_TRUE(context()->hasChanges());
    // The fetch respects pending deletions: x and y are left out although the file still holds
    // them. The victim is back because its deletion was never saved.
    EXPECT_EQ(store().fetchAPIsWithPredicate(p::Predicate::truePredicate())->size(), 1u);  // the victim
    store().rollback();
    // The rollback restores x and y, which with the victim makes three.
    EXPECT_EQ(store().fetchAPIsWithPredicate(p::Predicate::truePredicate())->size(), 3u);
}

TEST_F(RecordOperationsTest, DatabaseReloadIsNeededWithoutAnyAPI) {
    EXPECT_TRUE(store().isDatabaseReloadNeeded());
    api("one", "C", "1");
    store().save();
    EXPECT_FALSE(store().isDatabaseReloadNeeded());
    EXPECT_TRUE(store().cleanRunningTestsAndIncludeZyk(true).isNull());
    EXPECT_TRUE(store().reloadStore(1).isNull());
}

}  // namespace
}  // namespace storetest
