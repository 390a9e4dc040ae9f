// Copying a 10,000-node test tree (each step with its test and two parameters) with
// newTestFromRootIdentifier, beside inserting the same records through the store in one save,
// and raw SQLite writing the same rows into the same tables in one transaction.  CPU time is the
// whole process's: the copy runs on its context's queue.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Folders.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace {

namespace p = platform::persistence;
using trelmo::DataManager;
using trelmo::Test;
using trelmo::TestAPIParameter;
using trelmo::TestHeader;
using trelmo::TestUtilities;

// One root, 99 groups under it and 100 steps under each group: 10,000 nodes.  The smoke run of
// the tests (VETRIX_TEST set) only checks that every case runs, on a tree of 100 nodes.
const bool kSmoke = std::getenv("VETRIX_TEST") != nullptr;
const int kGroups = kSmoke ? 9 : 99;
const int kStepsPerGroup = kSmoke ? 10 : 100;
const int kNodes = 1 + kGroups + kGroups * kStepsPerGroup;

// A private data root and resources folder (the model only) in the temporary folder, removed
// when the program ends.
struct BenchRoot {
    std::filesystem::path path;
    BenchRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "store-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();  // made with mode 0700
        path = pattern;
        std::filesystem::create_directories(path / "resources");
        std::filesystem::copy_file(VETRIX_MODEL_FILE, path / "resources" / "TrelmoDataModel.json");
        ::setenv("VETRIX_RESOURCES_DIR", (path / "resources").c_str(), 1);
        platform::foundation::Folders::setDataRoot(path / "data");
        DataManager::setFreeSpaceProviderForTesting([](const std::filesystem::path&) { return std::int64_t{1} << 40; });
    }
    ~BenchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

BenchRoot& benchRoot() {
    static BenchRoot root;
    return root;
}

template <typename T>
std::shared_ptr<T> insert(const DataManager::ContextPtr& context) {
    return std::dynamic_pointer_cast<T>(context->insertNewObject(T::kEntityName));
}

// The values a node gets from the makers, on a node and its test (and a step's two parameters).
void node(const DataManager::ContextPtr& context, const std::string& id, const std::string& root,
          const std::string* parent, std::int64_t index, bool step) {
    auto h = insert<TestHeader>(context);
    h->setIdentifier(id);
    h->setRootIdentifier(root);
    if (parent) h->setParentid(*parent);
    h->setName((step ? "Read characteristic " : "Group ") + std::to_string(index));
    h->setIndex(index);
    h->setType(step ? 10 : 9);
    h->setIterations(1);
    h->setRemainingIterations(1);
    h->setStopOnFailCount(0);
    h->setStopOnFail(false);
    h->setAutoLogging(false);
    h->setDumpLogOnFail(false);
    h->setDisabled(false);
    h->setDumpLogFrequency(std::string("kLogDumpFrequencyNone"));
    h->setHandleFailureAs(std::string("kHandleFailureAsFailure"));
    h->setRunIf(std::string("kRunIfAlways"));
    h->setIsExpanded(false);
    h->setVersion(2.0);
    h->setTimeZone(std::string("Europe/Berlin offset 3600"));
    h->setMmsResultsSent(0);
    auto t = insert<Test>(context);
    t->setResult(2);
    t->setInReport(true);
    h->setTest(t);
    if (!step) return;
    t->setItemNumber(1);
    t->setApiName(std::string("readCharacteristic:timeout:"));
    t->setApiClass(std::string("DomoraEngine"));
    t->setApiIdentifier(std::string("DX-READ-0001"));
    t->setDisplay(std::string("Reads a characteristic"));
    t->setVerificationDisabled(false);
    t->setIcon(std::string("tech_domoraengine"));
    std::vector<std::shared_ptr<TestAPIParameter>> parameters;
    for (const char* name : {"accessoryName", "timeout"}) {
        auto parameter = insert<TestAPIParameter>(context);
        parameter->setName(std::string(name));
        parameter->setValue(std::string("argument-is-nil"));
        parameters.push_back(parameter);
    }
    t->setTestAPIParameters(parameters);
}

// The whole tree under `root` (identifiers made from `prefix`), not saved.
void tree(const DataManager::ContextPtr& context, const std::string& prefix) {
    const std::string root = prefix + "-root";
    std::int64_t index = 0;
    node(context, root, root, nullptr, index++, false);
    for (int g = 0; g < kGroups; ++g) {
        std::string group = prefix + "-g" + std::to_string(g);
        node(context, group, root, &root, index++, false);
        for (int s = 0; s < kStepsPerGroup; ++s)
            node(context, group + "-s" + std::to_string(s), root, &group, index++, true);
    }
}

DataManager::ContextPtr context() {
    benchRoot();
    return DataManager::sharedInstance().managedObjectContext();
}

// Removes a tree's records (the delete rules take tests and parameters along), then lets the
// context forget every record, so that each measure starts from the same state.
void removeTree(const std::string& root) {
    auto ctx = context();
    p::FetchRequest request(TestHeader::kEntityName);
    request.predicate = p::Predicate::parse("rootIdentifier == %@", {root}).value();
    if (!ctx->persistentStoreCoordinator()->batchDelete(request)) std::abort();
    ctx->reset();
}

const std::string& sourceTree() {
    static const std::string root = [] {
        auto ctx = context();
        tree(ctx, "source");
        if (!ctx->save()) std::abort();
        ctx->reset();
        return std::string("source-root");
    }();
    return root;
}

void BM_CopyTreeOf10000Nodes(benchmark::State& state) {
    const auto& root = sourceTree();
    // One copy before the measure, so that the first measured one does not pay for the file's
    // growth and the first preparation of its statements (the insert does the same).
    static bool warm = [&] {
        auto copy = TestUtilities::newTestFromRootIdentifier(root, 3);
        if (!copy) std::abort();
        removeTree(*copy);
        return true;
    }();
    benchmark::DoNotOptimize(warm);
    for (auto _ : state) {
        auto copy = TestUtilities::newTestFromRootIdentifier(root, 3);
        if (!copy) std::abort();
        state.PauseTiming();
        removeTree(*copy);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_InsertSameRecordsInOneSave(benchmark::State& state) {
    sourceTree();  // the store holds the same records as for the copy
    auto ctx = context();
    static bool warm = [&] {
        tree(ctx, "insert");
        if (!ctx->save()) std::abort();
        removeTree("insert-root");
        return true;
    }();
    benchmark::DoNotOptimize(warm);
    for (auto _ : state) {
        tree(ctx, "insert");
        if (!ctx->save()) std::abort();
        state.PauseTiming();
        removeTree("insert-root");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// The raw side: the rows of one copy, read once from the store file, written with prepared
// INSERT statements into the same tables (same columns, same indexes) of a fresh store file in
// one transaction.
struct FreeValue {
    void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, FreeValue>;

struct RawRows {
    struct Table {
        std::string insert;
        std::vector<std::vector<OwnedValue>> rows;
    };
    std::vector<Table> tables;
};

const RawRows& rawRows() {
    static const RawRows rows = [] {
        const auto& root = sourceTree();
        auto copy = TestUtilities::newTestFromRootIdentifier(root, 3);
        if (!copy) std::abort();
        auto path = platform::foundation::Folders::documents() / DataManager::kStoreFileName;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
        RawRows out;
        const char* select[] = {
            "SELECT * FROM \"E_TestHeader\" WHERE \"a_rootIdentifier\" = ?1",
            "SELECT t.* FROM \"E_Test\" t JOIN \"E_TestHeader\" h ON h.\"r_test\" = t.pk WHERE "
            "h.\"a_rootIdentifier\" = ?1",
            "SELECT p.* FROM \"E_TestAPIParameter\" p JOIN \"E_Test\" t ON p.\"r_test\" = t.pk JOIN "
            "\"E_TestHeader\" h ON h.\"r_test\" = t.pk WHERE h.\"a_rootIdentifier\" = ?1",
            "SELECT j.* FROM \"J_Test_testAPIParameters\" j JOIN \"E_TestHeader\" h ON h.\"r_test\" = j.src WHERE "
            "h.\"a_rootIdentifier\" = ?1",
        };
        const char* table[] = {"E_TestHeader", "E_Test", "E_TestAPIParameter", "J_Test_testAPIParameters"};
        for (int i = 0; i < 4; ++i) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, select[i], -1, &st, nullptr) != SQLITE_OK) std::abort();
            sqlite3_bind_text(st, 1, copy->c_str(), -1, SQLITE_TRANSIENT);
            RawRows::Table t;
            int columns = sqlite3_column_count(st);
            std::string marks;
            for (int c = 0; c < columns; ++c) marks += c ? ", ?" : "?";
            t.insert = std::string("INSERT INTO \"") + table[i] + "\" VALUES (" + marks + ")";
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<OwnedValue> row;
                for (int c = 0; c < columns; ++c) row.emplace_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
                t.rows.push_back(std::move(row));
            }
            sqlite3_finalize(st);
            out.tables.push_back(std::move(t));
        }
        sqlite3_close(db);
        removeTree(*copy);
        return out;
    }();
    return rows;
}

void BM_RawSqliteWriteSameRowsInOneTransaction(benchmark::State& state) {
    const auto& rows = rawRows();
    auto model = DataManager::sharedInstance().managedObjectModel();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = benchRoot().path / ("raw-" + std::to_string(n++) + ".sqlite");
        {
            // The store makes the file and its tables, then lets go of it.
            p::PersistentStoreCoordinator coordinator(model);
            if (!coordinator.addStore(p::StoreType::SQLite, path)) std::abort();
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            std::abort();
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (auto& table : rows.tables) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, table.insert.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
            for (auto& row : table.rows) {
                for (std::size_t c = 0; c < row.size(); ++c)
                    sqlite3_bind_value(st, static_cast<int>(c + 1), row[c].get());
                if (sqlite3_step(st) != SQLITE_DONE) std::abort();
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        state.PauseTiming();
        sqlite3_close(db);
        (void)p::PersistentStoreCoordinator::destroyStore(path);
        state.ResumeTiming();
    }
    std::size_t records = 0;
    for (auto& table : rows.tables) records += table.rows.size();
    state.counters["rows"] = static_cast<double>(records);
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// The part of the copy that reads the source: the fetch of the tree's 10,000 headers.
void BM_FetchTreeHeaders(benchmark::State& state) {
    const auto& root = sourceTree();
    for (auto _ : state) {
        auto list = TestUtilities::getChildTestHeadersForTestWithIdentifier(root);
        if (!list || list->size() != static_cast<std::size_t>(kNodes)) std::abort();
        state.PauseTiming();
        list->clear();
        context()->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

BENCHMARK(BM_CopyTreeOf10000Nodes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_InsertSameRecordsInOneSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RawSqliteWriteSameRowsInOneTransaction)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FetchTreeHeaders)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
