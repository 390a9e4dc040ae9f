// One store file used by more than one connection: other coordinators over the same file, a plain
// SQLite connection, and contexts that hold older copies of the records another context saves.
#include <limits>
#include <set>

#include <sqlite3.h>

#include "platform/persistence/SqliteConnection.h"
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;

class SharedStoreTest : public StoreTest {
protected:
    std::shared_ptr<p::ManagedObjectContext> contextOn(const std::shared_ptr<p::PersistentStoreCoordinator>& c) {
        auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        return ctx;
    }
    std::vector<std::pair<std::int64_t, std::string>> storedNodes() {
        std::vector<std::pair<std::int64_t, std::string>> out;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pk, \"a_name\" FROM \"E_Node\" ORDER BY pk", -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

// A connection must not stay inside a read transaction between calls: that keeps the journal
// from being checkpointed (the -wal file grows with every save) and makes the connection's next
// write fail once anybody else has written.
TEST_F(SharedStoreTest, TheJournalIsCheckpointedDuringALongRun) {
    auto n = node(context, "big");
    ASSERT_TRUE(succeeded(context->save()));
    for (int i = 0; i < 300; ++i) {
        n->setValue("blob", platform::foundation::Data(32 * 1024, static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(succeeded(context->save())) << i;
    }
    // 300 saves write about 10 MB of pages; checkpoints keep reusing the start of the journal.
    EXPECT_LT(std::filesystem::file_size(path.string() + "-wal"), 6u * 1024 * 1024);
}

TEST_F(SharedStoreTest, AnotherConnectionCanWriteWhileTheStoreIsOpen) {
    node(context, "before");
    ASSERT_TRUE(succeeded(context->save()));
    ASSERT_EQ(fetchNames(context, "TRUEPREDICATE"), (std::vector<std::string>{"before"}));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO \"E_Node\" (pk, \"a_name\") VALUES (1000, 'outside')", nullptr, nullptr,
                           &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);

    node(context, "after");
    EXPECT_TRUE(succeeded(context->save()));
    EXPECT_EQ(fetchNames(newContext(), "TRUEPREDICATE"), (std::vector<std::string>{"after", "before", "outside"}));
}

// Two stacks over one file (a context kept across a rebuild of the stack, and a context of the
// new stack) insert records: each record keeps its own key.
TEST_F(SharedStoreTest, TwoCoordinatorsOverOneFileInsertDistinctKeys) {
    auto second = openCoordinator();
    auto other = contextOn(second);
    node(context, "first a");
    node(other, "second a");
    ASSERT_TRUE(succeeded(context->save()));
    ASSERT_TRUE(succeeded(other->save()));
    node(context, "first b");
    node(other, "second b");
    ASSERT_TRUE(succeeded(other->save()));
    ASSERT_TRUE(succeeded(context->save()));

    auto stored = storedNodes();
    std::set<std::string> names;
    std::set<std::int64_t> keys;
    for (auto& [pk, name] : stored) {
        keys.insert(pk);
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"first a", "first b", "second a", "second b"}));
    EXPECT_EQ(keys.size(), 4u);
}

// Fetch limits and offsets are bound as integers; beyond what a signed 64-bit integer holds they
// are refused with a clear error instead of failing inside SQLite or meaning "no limit".
TEST_F(SharedStoreTest, FetchLimitsAndOffsetsUpToTheSigned64BitRange) {
    for (auto name : {"a", "b", "c"}) node(context, name);
    ASSERT_TRUE(succeeded(context->save()));
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::uint64_t limit, offset;
        std::size_t rows;  // or, with `refused`, an error naming `what`
        bool refused;
        const char* what;
    };
    const Case cases[] = {
        {kMax, 0, 3, false, ""},         {kMax, 1, 2, false, ""},          {0, kMax, 0, false, ""},
        {kMax + 1, 0, 0, true, "limit"}, {0, kMax + 1, 0, true, "offset"}, {~0ull, ~0ull, 0, true, "limit"},
    };
    for (auto& c : cases) {
        p::FetchRequest r("Node");
        r.fetchLimit = c.limit;
        r.fetchOffset = c.offset;
        auto rows = context->executeFetchRequest(r);
        auto count = context->countForFetchRequest(r);
        if (c.refused) {
            ASSERT_FALSE(rows.ok()) << c.limit << " " << c.offset;
            EXPECT_EQ(rows.error().code, p::kErrorValue);
            EXPECT_NE(rows.error().localizedDescription().find(c.what), std::string::npos)
                << rows.error().localizedDescription();
            EXPECT_FALSE(count.ok());
        } else {
            ASSERT_TRUE(rows.ok()) << rows.error().localizedDescription();
            EXPECT_EQ(rows->size(), c.rows) << c.limit << " " << c.offset;
            EXPECT_EQ(count.value(), c.rows);
        }
    }
}

// Every length of an IN list is another statement text: the connection keeps a bounded number of
// prepared statements, and one in use survives any number of others coming and going.
TEST_F(SharedStoreTest, PreparedStatementsAreBounded) {
    node(context, "n", 3);
    ASSERT_TRUE(succeeded(context->save()));
    for (int length = 1; length <= 150; ++length) {
        platform::foundation::Array items;
        for (int i = 0; i < length; ++i) items.push_back(Value(i));
        auto rows = context->executeFetchRequest([&] {
            p::FetchRequest r("Node");
            r.predicate = p::Predicate::parse("index IN %@", {Value(items)}).value();
            return r;
        }());
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows->size(), length > 3 ? 1u : 0u);
    }
    EXPECT_LE(coordinator->cachedStatementCount(), p::sqlite::StatementCache::kDefaultCapacity);

    auto connection = p::sqlite::Connection::open(":memory:").value();
    auto held = connection->prepare("SELECT ?1 + 1").value();
    ASSERT_TRUE(succeeded(held.bindInt64(1, 41)));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(connection->prepare("SELECT " + std::to_string(i)).ok());
    EXPECT_EQ(connection->statements().size(), p::sqlite::StatementCache::kDefaultCapacity);
    ASSERT_EQ(held.step().value(), true);
    EXPECT_EQ(held.columnInt64(0), 42);
}

// A context that holds an older copy of a record must not write it back over what another
// context saved meanwhile.
class LostUpdateTest : public SharedStoreTest {
protected:
    void SetUp() override {
        SharedStoreTest::SetUp();
        header = node(context, "header", 1);
        ASSERT_TRUE(succeeded(context->save()));
        worker = newContext();
        observer = ObserverToken(
            NotificationCenter::defaultCenter(),
            NotificationCenter::defaultCenter().addObserver(p::kContextDidSaveNotification, worker.get(),
                                                            [this](const Notification& n) { workerSave = n; }));
    }
    // The worker reads the header and saves a new index for it.
    void workerSavesIndex(std::int64_t index) {
        worker->performAndWait([&] {
            auto mine = worker->existingObjectWithID(header->objectID()).value();
            mine->setValue("index", index);
            ASSERT_TRUE(succeeded(worker->save()));
        });
    }
    std::shared_ptr<p::ManagedObject> header;
    std::shared_ptr<p::ManagedObjectContext> worker;
    std::optional<Notification> workerSave;
    ObserverToken observer;
};

TEST_F(LostUpdateTest, SavingAnOlderCopyFailsAndChangesNothing) {
    header->setValue("name", "renamed");
    workerSavesIndex(5);
    auto saved = context->save();
    ASSERT_FALSE(saved.ok());
    auto& e = saved.error();
    EXPECT_EQ(e.domain, p::kPersistenceErrorDomain);
    EXPECT_EQ(e.code, p::kErrorMergeConflict);
    auto conflicts = e.userInfo.find("conflictList");
    ASSERT_NE(conflicts, e.userInfo.end());
    EXPECT_EQ(conflicts->second, Value::array({coordinator->uriForObjectID(header->objectID())}));
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(storedNodes(), (std::vector<std::pair<std::int64_t, std::string>>{{header->objectID().pk, "header"}}));
    auto fresh = newContext()->existingObjectWithID(header->objectID()).value();
    EXPECT_EQ(fresh->value("index"), Value(5));
}

TEST_F(LostUpdateTest, AfterTheMergeTheSaveKeepsBothChanges) {
    header->setValue("name", "renamed");
    auto untouched = node(context, "untouched", 7);
    ASSERT_TRUE(succeeded(context->save()));
    header->setValue("name", "renamed again");
    workerSavesIndex(5);
    ASSERT_TRUE(workerSave);
    context->mergeChangesFromContextDidSaveNotification(*workerSave);
    EXPECT_EQ(header->value("index"), Value(5));
    EXPECT_EQ(header->value("name"), Value("renamed again"));
    ASSERT_TRUE(succeeded(context->save()));
    auto fresh = newContext();
    auto stored = fresh->existingObjectWithID(header->objectID()).value();
    EXPECT_EQ(stored->value("name"), Value("renamed again"));
    EXPECT_EQ(stored->value("index"), Value(5));
    EXPECT_EQ(fresh->existingObjectWithID(untouched->objectID()).value()->value("index"), Value(7));

    // And the worker, which never merged the main context's save, is refused in turn.
    worker->performAndWait([&] {
        auto mine = worker->existingObjectWithID(header->objectID()).value();
        mine->setValue("index", 6);
        auto refused = worker->save();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, p::kErrorMergeConflict);
    });
}

TEST_F(LostUpdateTest, ChangesToOtherRecordsOrOtherContextsNeverConflict) {
    auto other = node(context, "other", 2);
    ASSERT_TRUE(succeeded(context->save()));
    other->setValue("name", "other renamed");
    workerSavesIndex(5);
    ASSERT_TRUE(succeeded(context->save()));
    // A context that reads the record after those saves writes it without a conflict.
    auto late = newContext();
    late->objectWithID(header->objectID())->setValue("flag", true);
    ASSERT_TRUE(succeeded(late->save()));
    auto stored = newContext()->existingObjectWithID(header->objectID()).value();
    EXPECT_EQ(stored->value("index"), Value(5));
    EXPECT_EQ(stored->value("flag"), Value(true));
}

}  // namespace
}  // namespace persistencetest
