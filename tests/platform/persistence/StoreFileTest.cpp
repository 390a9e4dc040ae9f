/*
 * Checks how a SQLite store behaves as a file on disk: its permissions and journal, opening a file
 * of another model or an older layout, refusing foreign or altered files, copying and deleting,
 * and the state left by a killed writer. Records are saved through a context and its coordinator,
 * and the result is then judged from outside that context, by a new context, a second coordinator,
 * a plain sqlite3 handle or the file system. Tests that reopen the fixture's file in another
 * shape, or from another process, first let go of `context` and then `coordinator`, so that the
 * next opening starts from the file alone.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <sqlite3.h>

#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

class StoreFileTest : public StoreTest {};

TEST_F(StoreFileTest, StoreFileIsPrivateAndJournalledAhead) {
    node(context, "x");
    ASSERT_TRUE(succeeded(context->save()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits. 0600 is read
    // and write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // This has to be looked at while the coordinator still has the store open: SQLite normally
    // deletes the -wal file when the last connection closes.
    EXPECT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
}

// The database's data version as another connection sees it: it moves with every commit that
// wrote to the file.
class DataVersion {
public:
    // SQLite reports a moved data version only for commits made by other connections, and the
    // numbers compare only within one connection. The handle therefore stays open for the object's
    // whole life instead of being opened for each read.
    explicit DataVersion(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db_); }
    ~DataVersion() { sqlite3_close(db_); }
    std::int64_t read() const {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr);
        // -1 stands for a read that gave no row. The statement is finalized before returning, so
        // no read transaction stays open between two reads.
        std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    }

private:
    sqlite3* db_ = nullptr;
};

// A save with no change costs no transaction: nothing reaches the file, and no other reader is
// made to look again.  A record set to the values it holds has no change either.
TEST_F(StoreFileTest, ASaveWithNothingChangedWritesNothing) {
    auto n = node(context, "kept", 4);
    ASSERT_TRUE(succeeded(context->save()));
    struct Case {
        const char* label;
        std::function<void()> edit;
        bool writes;
    };
    // The order matters because the cases share one record. The second case expects index 4 to be
    // held still, so the case that moves it to 5 comes last.
    const Case cases[] = {
        {"nothing touched", [] {}, false},
        {"values set to those held",
         [&] {
             n->setValue("name", Value("kept"));
             n->setValue("index", 4);
         },
         false},
        {"a value changed", [&] { n->setValue("index", 5); }, true},
    };
    DataVersion version(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken before the edit, so the comparison after the save covers this case alone and not
        // the writes of an earlier one.
        const auto before = version.read();
        c.edit();
        EXPECT_EQ(context->hasChanges(), c.writes);
        ASSERT_TRUE(succeeded(context->save()));
        EXPECT_EQ(version.read() != before, c.writes);
    }
}

// A checkpoint moves the journal into the store file and empties the journal.
TEST_F(StoreFileTest, ACheckpointEmptiesTheJournal) {
    for (int i = 0; i < 20; ++i) node(context, "n" + std::to_string(i));
    ASSERT_TRUE(succeeded(context->save()));
    const auto wal = std::filesystem::path(path.string() + "-wal");
    // Without a filled journal beforehand, the zero size after the checkpoint would prove nothing.
    ASSERT_GT(std::filesystem::file_size(wal), 0u);
    ASSERT_TRUE(succeeded(coordinator->checkpoint()));
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
    // With the journal empty, the last of the 20 records can come only from the store file itself.
    EXPECT_EQ(fetchNames(newContext(), "name == 'n19'"), (std::vector<std::string>{"n19"}));
}

TEST_F(StoreFileTest, AStoreOfAnotherModelNeedsMigration) {
    node(context, "kept");
    ASSERT_TRUE(succeeded(context->save()));
    context.reset();
    coordinator.reset();

    std::string grown = kModel;
    // A replaced length of 0 makes this an insertion in front of the first matching attribute. If
    // that text is no longer in kModel, find gives npos and replace throws, so the test cannot go
    // on with an unchanged model.
    grown.replace(grown.find(R"({"name": "parentid", "type": "String"})"), 0,
                  R"({"name": "extra", "type": "Integer64"}, )");
    auto newer = p::ObjectModel::fromJson(grown).value();
    auto plain = std::make_shared<p::PersistentStoreCoordinator>(newer);
    // Without the migration options the changed model is refused, and the coordinator is left with
    // no store.
    auto refused = plain->addStore(p::StoreType::SQLite, path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, p::kErrorIncompatibleStore);
    EXPECT_FALSE(plain->hasStore());

    // The coordinator that was refused is used again, so a refusal must leave it able to take a
    // store. The one row found afterwards shows that migration kept the data, and saving `extra`
    // shows that the new attribute can be stored.
    ASSERT_TRUE(succeeded(plain->addStore(p::StoreType::SQLite, path, {true, true})));
    auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(plain);
    auto rows = ctx->executeFetchRequest(p::FetchRequest("Node")).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->value("name"), Value("kept"));
    rows[0]->setValue("extra", 5);
    EXPECT_TRUE(succeeded(ctx->save()));
}

// Files written before records had versions and keys were reserved in the store stay usable: the
// version column and key table are added when the store is opened.
TEST_F(StoreFileTest, AnOlderStoreFileGainsVersionsAndReservedKeys) {
    auto kept = node(context, "kept", 1);
    ASSERT_TRUE(succeeded(context->save()));
    auto keptID = kept->objectID();
    context.reset();
    coordinator.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Turns the file back into the older shape by dropping the key table and the version column of
    // each entity's table. An entity named Node, for instance, gives ALTER TABLE "E_Node" DROP
    // COLUMN z_version.
    std::string older = "DROP TABLE Z_KEYS;";
    for (auto& e : model->entities()) older += "ALTER TABLE \"E_" + e->name() + "\" DROP COLUMN z_version;";
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, older.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_close(db);

    coordinator = openCoordinator();
    context = newContext();
    auto reread = context->existingObjectWithID(keptID);
    ASSERT_TRUE(reread.ok());
    reread.value()->setValue("index", 2);
    auto added = node(context, "added");
    // The recreated key table must start beyond the keys already in the file. Counting from the
    // beginning again could hand the new record the key of "kept".
    EXPECT_NE(added->objectID().pk, keptID.pk);
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_EQ(fetchNames(newContext(), "index == 2"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(fetchNames(newContext(), "TRUEPREDICATE"), (std::vector<std::string>{"added", "kept"}));
}

TEST_F(StoreFileTest, NoStoreIsMadeOfAForeignFile) {
    auto foreign = root.path() / "foreign.sqlite";
    {
        // The inner block closes the stream, so the text has reached the file before addStore
        // reads it.
        std::ofstream out(foreign);
        out << "this is not a database, just text that is long enough to look like a header.....";
    }
    auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
    EXPECT_FALSE(c->addStore(p::StoreType::SQLite, foreign).ok());
    EXPECT_FALSE(c->addStore(p::StoreType::SQLite, root.path() / "no-such-dir" / "x.sqlite").ok());
}

// What a store file says about itself is data from outside: an identity that is no UUID text
// (here one that would end the SQL text it was spliced into) makes the file no store of ours,
// also when it is opened with migration, which writes the identity back.
TEST_F(StoreFileTest, AStoreWhoseIdentityIsNoUuidIsRefused) {
    node(context, "kept");
    ASSERT_TRUE(succeeded(context->save()));
    context.reset();
    coordinator.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The doubled quote is SQL escaping, so the stored identity begins with x'). The second
    // statement changes the model hash, which gives the opening with migration something to
    // migrate.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE Z_META SET value = 'x''); DROP TABLE \"E_Node\"; --' WHERE key = 'uuid';"
                           "UPDATE Z_META SET value = 'older' WHERE key = 'modelHash'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Without migration the changed hash is reason enough for a refusal. The round with migration
    // is the one that shows the identity being checked.
    for (bool migrate : {false, true}) {
        auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
        auto refused = c->addStore(p::StoreType::SQLite, path, {migrate, migrate});
        ASSERT_FALSE(refused.ok()) << migrate;
        EXPECT_EQ(refused.error().code, p::kErrorIncompatibleStore) << migrate;
        EXPECT_FALSE(c->hasStore());
    }
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM \"E_Node\"", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(StoreFileTest, ReplaceAndDestroyStoreFiles) {
    node(context, "seeded");
    ASSERT_TRUE(succeeded(context->save()));
    auto copy = root.path() / "copy.sqlite";
    // The destination comes first and the source second. The source is still open here and its
    // record may be only in the journal, so the copy has to include what the journal holds.
    ASSERT_TRUE(succeeded(p::PersistentStoreCoordinator::replaceStore(copy, path)));
    auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(succeeded(c->addStore(p::StoreType::SQLite, copy)));
    auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(c);
    EXPECT_EQ(names(ctx->executeFetchRequest(p::FetchRequest("Node")).value()), (std::vector<std::string>{"seeded"}));
    EXPECT_TRUE(succeeded(c->removeStore()));
    EXPECT_FALSE(c->hasStore());
    // The context outlives the store it was reading from, and its fetch then returns an error.
    EXPECT_FALSE(ctx->executeFetchRequest(p::FetchRequest("Node")).ok());
    EXPECT_TRUE(succeeded(p::PersistentStoreCoordinator::destroyStore(copy)));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(p::PersistentStoreCoordinator::replaceStore(copy, root.path() / "missing.sqlite").ok());
}

TEST_F(StoreFileTest, InMemoryStoreLeavesNoFile) {
    auto memoryRoot = root.path() / "memory";
    auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(succeeded(c->addStore(p::StoreType::InMemory, memoryRoot / "ignored.sqlite")));
    EXPECT_EQ(c->storeType(), p::StoreType::InMemory);
    auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(c);
    node(ctx, "volatile");
    ASSERT_TRUE(succeeded(ctx->save()));
    EXPECT_EQ(fetchNames(ctx, "name = 'volatile'"), (std::vector<std::string>{"volatile"}));
    // The path given for an in-memory store is ignored so fully that not even its parent directory
    // is made.
    EXPECT_FALSE(std::filesystem::exists(memoryRoot));
}

// A child process saves in a loop: each save adds 20 records of generation g and sets the
// counter record to g.  Killing it at any moment must leave a sound store holding whole saves.
TEST_F(StoreFileTest, KillingTheProcessDuringSavesLeavesWholeSaves) {
    auto counter = node(context, "counter", 0);
    auto counterID = counter->objectID();
    ASSERT_TRUE(succeeded(context->save()));
    // The store is closed before the fork because an SQLite connection must not be carried into a
    // child process. The child and, later, the parent each open their own.
    context.reset();
    coordinator.reset();

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
        // _exit leaves without running the test program's exit handlers in the child. The codes 2,
        // 3 and 4 tell opening, saving and reporting failures apart in the parent's message.
        if (!c->addStore(p::StoreType::SQLite, path).ok()) ::_exit(2);
        auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        auto count = ctx->existingObjectWithID(counterID).value();
        for (std::int64_t g = 1;; ++g) {
            for (int i = 0; i < 20; ++i) node(ctx, "gen", g);
            count->setValue("index", g);
            if (!ctx->save().ok()) ::_exit(3);
            // Reported only after the save has returned, so a number the parent reads is a
            // generation already committed.
            if (::write(fds[1], &g, sizeof g) != sizeof g) ::_exit(4);
        }
    }
    ::close(fds[1]);
    std::int64_t last = 0;
    // Stops at generation 25 or when the child ends early. Seeing that early end depends on the
    // parent having closed its own write end; otherwise read would wait for ever.
    while (last < 25 && ::read(fds[0], &last, sizeof last) == sizeof last) {}
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

    coordinator = openCoordinator();
    ASSERT_TRUE(coordinator->hasStore());
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
    context = newContext();
    // The child may commit more saves after the last number read, so g can be above `last` but not
    // below it. If 25 was read and the kill came during save 27, g is 26, with 20 * 26 = 520 "gen"
    // records, 20 of them of generation 26.
    auto g = context->existingObjectWithID(counterID).value()->value("index").integerOr(-1);
    EXPECT_GE(g, last);
    p::FetchRequest all("Node");
    all.predicate = p::Predicate::parse("name == 'gen'").value();
    EXPECT_EQ(context->countForFetchRequest(all).value(), static_cast<std::uint64_t>(20 * g));
    all.predicate = p::Predicate::parse("name == 'gen' AND index == %d", {g}).value();
    EXPECT_EQ(context->countForFetchRequest(all).value(), 20u);
}

}  // namespace
}  // namespace persistencetest
