// Inserting 10,000 TestHeader records in one save and fetching them by a predicate, beside raw
// SQLite doing the same rows of the same table (every column, the store's indexes) in one
// transaction with a prepared statement.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace {

namespace p = platform::persistence;
// Kept even, because the fetches expect exactly half of the records.
constexpr int kRecords = 10000;

// The stores live in a private folder of the temporary folder, removed when the program ends.
struct BenchFolder {
    std::filesystem::path path;
    BenchFolder() {
        // A string rather than a path, since mkdtemp needs a writable buffer in which to replace
        // the X's.
        std::string pattern = (std::filesystem::temp_directory_path() / "persistence-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();  // made with mode 0700
        path = pattern;
    }
    ~BenchFolder() {
        // Failure to remove the folder is ignored; the error_code form keeps the destructor from
        // throwing.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The folder is made on the first call and shared by all benchmarks, so each needs its own file
// name. Whatever store an earlier pass left under that name is destroyed, since a benchmark
// function can run several times.
std::filesystem::path freshPath(const char* name) {
    static BenchFolder folder;
    auto path = folder.path / name;
    if (!p::PersistentStoreCoordinator::destroyStore(path)) std::abort();
    return path;
}

// Loaded once and shared, so the store and the raw table are described by the same model and
// loading isn't repeated in the passes.
std::shared_ptr<p::ObjectModel> model() {
    static auto m = p::ObjectModel::load(VETRIX_MODEL_FILE).value();
    return m;
}

struct Store {
    std::shared_ptr<p::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<p::ManagedObjectContext> context;
    explicit Store(const std::filesystem::path& path) {
        // The store is added to the coordinator before the context is attached, so the context has
        // somewhere to save from the start.
        coordinator = std::make_shared<p::PersistentStoreCoordinator>(model());
        if (!coordinator->addStore(p::StoreType::SQLite, path)) std::abort();
        context = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
    }
    // Odd indexes get ROOT-A and even ones ROOT-B, so each root has 5,000 records. Nothing is
    // saved until the loop is done, which makes it a single save.
    void insert() {
        for (int i = 0; i < kRecords; ++i) {
            auto h = context->insertNewObject("TestHeader");
            h->setValue("name", "step " + std::to_string(i));
            h->setValue("identifier", "ID-" + std::to_string(i));
            h->setValue("rootIdentifier", i % 2 ? "ROOT-A" : "ROOT-B");
            h->setValue("index", i);
            h->setValue("type", 10);
        }
        if (!context->save()) std::abort();
    }
};

void BM_StoreInsert10000InOneSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from an empty store; otherwise later passes would insert into an ever
        // larger table.
        auto store = std::make_unique<Store>(freshPath("store-insert.sqlite"));
        state.ResumeTiming();
        store->insert();
        state.PauseTiming();
        store.reset();  // closing is outside the measure, as for raw SQLite
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_StoreFetchByPredicate(benchmark::State& state) {
    Store store(freshPath("store-fetch.sqlite"));
    // The records are inserted once, outside the loop; the passes only read them.
    store.insert();
    for (auto _ : state) {
        state.PauseTiming();
        store.context->reset();  // freeing the previous fetch's records is outside the measure
        state.ResumeTiming();
        // Building the request and parsing the predicate are part of the measured time, whereas
        // the raw side prepares its statement beforehand.
        p::FetchRequest r("TestHeader");
        r.predicate = p::Predicate::parse("rootIdentifier == %@ AND type == %d", {"ROOT-A", 10}).value();
        r.sortDescriptors = {{"index", true}};
        auto rows = store.context->executeFetchRequest(r);
        // Indexes 1, 3, up to 9999 match, which is 5,000 rows. Any other number means the two
        // sides no longer do the same work, so the run stops.
        if (!rows || rows->size() != kRecords / 2) std::abort();
        // Reads an attribute of the last row, index 9999, so that the result is really used.
        benchmark::DoNotOptimize(rows->back()->value("name"));
    }
    state.SetItemsProcessed(state.iterations() * kRecords / 2);
}

// The raw side works on the very table the store made (same columns, same indexes): every
// column of the row is written (the five values set, the others NULL) and read back.
struct RawTable {
    std::string insert, select;
    std::vector<std::string> columns;  // after pk and the version
    int name = 0, identifier = 0, rootIdentifier = 0, index = 0, type = 0;  // parameter numbers
};

// Derives both statements and the parameter numbers from the model, once, so they follow the
// model's attributes and their order.
const RawTable& rawTable() {
    static RawTable t = [] {
        RawTable t;
        auto entity = model()->entityNamed("TestHeader");
        std::string names = "pk, \"z_version\"", marks = "?, 1";
        // Parameter 1 is the primary key and the version is the literal 1, so the attributes start
        // at 2: the first gets 2, the second 3 and so on.
        int parameter = 2;
        for (auto& a : entity->attributes()) {
            names += ", \"a_" + a.name + "\"";
            marks += ", ?";
            if (a.name == "name") t.name = parameter;
            if (a.name == "identifier") t.identifier = parameter;
            if (a.name == "rootIdentifier") t.rootIdentifier = parameter;
            if (a.name == "index") t.index = parameter;
            if (a.name == "type") t.type = parameter;
            ++parameter;
        }
        // To-one relationships have a column in this table and to-many ones are passed over. Their
        // marks come after those of the attributes, so they don't shift the numbers stored above;
        // they are never bound and so insert NULL.
        for (auto& r : entity->relationships())
            if (!r.toMany) {
                names += ", \"r_" + r.name + "\"";
                marks += ", ?";
            }
        t.insert = "INSERT INTO \"E_TestHeader\" (" + names + ") VALUES (" + marks + ")";
        // IS compares like = for the non-null values bound here, but would also match NULL. The
        // primary key settles the order of rows with equal indexes.
        t.select = "SELECT " + names +
                   " FROM \"E_TestHeader\" WHERE \"a_rootIdentifier\" IS ? AND \"a_type\" IS ? ORDER BY \"a_index\" "
                   "ASC, pk ASC";
        return t;
    }();
    return t;
}

sqlite3* openRaw(const std::filesystem::path& path) {
    {
        // The store makes the file and its tables, then lets go of it.
        auto coordinator = std::make_shared<p::PersistentStoreCoordinator>(model());
        if (!coordinator->addStore(p::StoreType::SQLite, path)) std::abort();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    // With WAL and synchronous=FULL, SQLite syncs the log at each commit, so the cost of a durable
    // commit is in the insert measure.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

void rawInsert(sqlite3* db) {
    auto& t = rawTable();
    // One transaction for all rows; without it each insert would commit, and sync, by itself.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, t.insert.c_str(), -1, &st, nullptr);
    for (int i = 0; i < kRecords; ++i) {
        std::string name = "step " + std::to_string(i), id = "ID-" + std::to_string(i);
        // Keys run from 1 to 10,000, one above the record index.
        sqlite3_bind_int64(st, 1, i + 1);
        // SQLITE_TRANSIENT makes SQLite copy the text, since these strings die with the loop body.
        // The root literals below live as long as the program, so SQLITE_STATIC avoids the copy.
        sqlite3_bind_text(st, t.name, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, t.identifier, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, t.rootIdentifier, i % 2 ? "ROOT-A" : "ROOT-B", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, t.index, i);
        sqlite3_bind_int64(st, t.type, 10);
        if (sqlite3_step(st) != SQLITE_DONE) std::abort();
        // A finished statement must be reset before it is bound again. Reset keeps the old
        // bindings, so they are cleared separately, back to NULL.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_RawSqliteInsert10000InOneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto path = freshPath("raw-insert.sqlite");
        sqlite3* db = openRaw(path);
        state.ResumeTiming();
        // Covers preparing the statement, all the inserts and the commit; opening and closing stay
        // outside.
        rawInsert(db);
        state.PauseTiming();
        // Closed before the next pass, which destroys the file at this path.
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawSqliteFetchByPredicate(benchmark::State& state) {
    sqlite3* db = openRaw(freshPath("raw-fetch.sqlite"));
    rawInsert(db);
    // Prepared once, as the store keeps its statements.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, rawTable().select.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
    for (auto _ : state) {
        // The numbers follow the order of the two marks in the select: the root first, then the
        // type.
        sqlite3_bind_text(st, 1, "ROOT-A", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, 10);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Every column of the row, read as its type.
            for (int c = 0, columns = sqlite3_column_count(st); c < columns; ++c) {
                // The type is asked per value, since SQLite stores it with each value and not per
                // column. NULL falls to the default, with nothing to read.
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
                        break;
                    case SQLITE_FLOAT:
                        benchmark::DoNotOptimize(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_TEXT:
                        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                        break;
                    case SQLITE_BLOB:
                        benchmark::DoNotOptimize(sqlite3_column_blob(st, c));
                        break;
                    default:
                        break;
                }
            }
            ++n;
        }
        // Ends the read and makes the statement ready for the next pass.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (n != kRecords / 2) std::abort();
    }
    // Finalized first, because sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Items are the rows returned, 5,000 per pass, not the 10,000 in the table.
    state.SetItemsProcessed(state.iterations() * kRecords / 2);
}

BENCHMARK(BM_StoreInsert10000InOneSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteInsert10000InOneTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFetchByPredicate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteFetchByPredicate)->Unit(benchmark::kMillisecond);

}  // namespace
