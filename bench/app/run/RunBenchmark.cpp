// A stored test of 1,000 steps run through the test-run manager as the program runs it (appType 2:
// on the worker, the SQLite file store, the metrics server's file, the upload skipped), beside
// calling the same 1,000 registered operations directly.  The difference, divided by 1,000, is
// what the manager adds to each step: the walk, the conversions, the records, the saves, the
// metrics.  The floor: raw SQLite in the same folder with the store's pragmas, one transaction per
// step inserting one result row like those the run stores; and the step's own writes done raw (the
// statements of the walk's save of a step, prepared once), what any layer over the schema pays.
//
// The data root is made in the temporary folder: TMPDIR chooses the disk (/tmp, /dev/shm).
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace {

using platform::foundation::Value;
using trelmo::DataManager;
// The tests' short run of the program (VETRIX_TEST set) stores 50 steps: it only shows that the
// run works under the sanitizers, and a run of 1,000 durable steps takes minutes there.
const int kSteps = std::getenv("VETRIX_TEST") ? 50 : 1000;

std::string keyword(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "funcTCB%04d", i);
    return name;
}
std::string selector(int i) { return keyword(i) + ":password:toHome:withTimeout:"; }

// A private data root (mode 0700, removed at the end), the model as the only resource, the main
// run loop on a helper thread, appType 2, and the 1,000 operations and their API records.
struct Program {
    std::filesystem::path folder;
    std::thread mainThread;
    std::vector<std::shared_ptr<trelmo::API>> apis;

    Program() {
        std::string pattern = (std::filesystem::temp_directory_path() / "run-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / "resources");
        std::filesystem::copy_file(VETRIX_MODEL_FILE, folder / "resources" / "TrelmoDataModel.json");
        ::setenv("VETRIX_RESOURCES_DIR", (folder / "resources").c_str(), 1);
        platform::foundation::Folders::setDataRoot(folder / "data");
        // The catalogue import's benchmark may run the main loop already.
        if (!platform::dispatch::RunLoop::isRunning()) {
            mainThread = std::thread([] { platform::dispatch::RunLoop::run(); });
            while (!platform::dispatch::RunLoop::isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DataManager::setMainContextUsesMainQueue(true);
        trelmo::DMGlobalData::sharedInstance().setAppType(2);

        auto& operations = vetrix::EngineOperations::shared();
        for (int i = 0; i < kSteps; ++i)
            operations.add(selector(i), [](vetrix::VTDDomora&, const vetrix::EngineOperations::Arguments& a) {
                benchmark::DoNotOptimize(a.data());
                return std::optional<trelmo::Response>(trelmo::Response());
            });

        auto& store = DataManager::sharedInstance();
        auto context = store.managedObjectContext();
        for (int i = 0; i < kSteps; ++i) {
            auto api = std::dynamic_pointer_cast<trelmo::API>(store.addNewEntity(trelmo::API::kEntityName, context));
            api->setName(keyword(i));
            api->setApiClass(std::string("DomoraTestCase"));
            api->setIdentifier("DomoraTestCase." + keyword(i));
            std::vector<std::shared_ptr<trelmo::APIParameter>> parameters;
            const std::pair<std::string, const char*> names[] = {{keyword(i), "NSString"},
                                                                 {"password", "NSString"},
                                                                 {"toHome", "NSString"},
                                                                 {"withTimeout", "NSNumber"}};
            std::int64_t index = 0;
            for (const auto& [name, type] : names) {
                auto p = std::dynamic_pointer_cast<trelmo::APIParameter>(
                    store.addNewEntity(trelmo::APIParameter::kEntityName, context));
                p->setName(name);
                p->setType(std::string(type));
                p->setIndex(index++);
                parameters.push_back(p);
            }
            api->setParameters(parameters);
            apis.push_back(api);
        }
        store.save();
    }
    ~Program() {
        if (mainThread.joinable()) {
            platform::dispatch::RunLoop::stop();
            mainThread.join();
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A new scheduled root with a group per test case and its step, as the screens build it.
    std::string storeTree() {
        auto& store = DataManager::sharedInstance();
        auto context = store.managedObjectContext();
        auto node = [&](const std::string& name, std::int64_t index, std::int64_t type, const std::string& root,
                        const std::optional<std::string>& parent) {
            auto h = std::dynamic_pointer_cast<trelmo::TestHeader>(
                store.addNewEntity(trelmo::TestHeader::kEntityName, context));
            auto t = std::dynamic_pointer_cast<trelmo::Test>(store.addNewEntity(trelmo::Test::kEntityName, context));
            const auto id =
                root.empty() ? platform::foundation::text::uuidString() : platform::foundation::text::uuidString();
            h->setIdentifier(id);
            h->setRootIdentifier(root.empty() ? id : root);
            h->setParentid(parent);
            h->setName(name);
            h->setIndex(index);
            h->setType(type);
            h->setIterations(1);
            h->setRunIf(std::string("kRunIfAlways"));
            h->setHandleFailureAs(std::string("kHandleFailureAsFailure"));
            t->setResult(root.empty() ? 3 : 2);
            h->setTest(t);
            return h;
        };
        auto rootNode = node("Bench", 0, 9, "", std::nullopt);
        const std::string root = *rootNode->identifier();
        std::int64_t index = 1;
        for (int i = 0; i < kSteps; ++i) {
            auto group = node(keyword(i), index++, 9, root, root);
            auto step = node(keyword(i) + " step", index++, 10, root, group->identifier());
            auto test = step->test();
            test->setApiName(keyword(i));
            test->setApiClass(std::string("DomoraTestCase"));
            test->setApiIdentifier("DomoraTestCase." + keyword(i));
            std::vector<std::shared_ptr<trelmo::TestAPIParameter>> values;
            for (const char* text : {"Lamp", "11122333", "ZOV Test Home", "120"}) {
                auto p = std::dynamic_pointer_cast<trelmo::TestAPIParameter>(
                    store.addNewEntity(trelmo::TestAPIParameter::kEntityName, context));
                p->setValue(std::string(text));
                values.push_back(p);
            }
            test->setTestAPIParameters(values);
        }
        store.save();
        return root;
    }
};

Program& program() {
    static Program p;
    return p;
}

class Completion : public vetrix::DMTestManagerDelegate {
public:
    void testCompletedWithResults(const platform::foundation::Array& results) override {
        std::lock_guard lock(m_);
        count_ = results.size();
        done_ = true;
        cv_.notify_all();
    }
    std::size_t wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return done_; });
        done_ = false;
        return count_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::size_t count_ = 0;
};

// CPU time of the whole process (the run works on a worker and the main loop, not on the
// benchmark's thread): on a loaded machine it says more than the wall clock.
double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::uint64_t commits() {
    auto coordinator = DataManager::sharedInstance().persistentStoreCoordinator();
    return coordinator ? coordinator->commitCount() : 0;
}

void BM_RunThroughTheManager(benchmark::State& state) {
    auto& p = program();
    auto completion = std::make_shared<Completion>();
    std::uint64_t committed = 0;
    double cpu = 0;
    for (auto _ : state) {
        const std::string root = p.storeTree();
        auto manager = vetrix::DMTestManager::make(nullptr);
        manager->setDelegate(completion);
        const auto before = commits();
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        manager->scheduleTestWithIdentifier(root, "");
        const auto results = completion->wait();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        cpu += processCpuSeconds() - cpuBefore;
        committed += commits() - before;
        if (results != static_cast<std::size_t>(kSteps)) state.SkipWithError("not every step ran");
        state.SetIterationTime(elapsed.count());
    }
    state.counters["steps"] = kSteps;
    state.counters["process_cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["commits_per_step"] =
        static_cast<double>(committed) / static_cast<double>(state.iterations() * kSteps);
}
BENCHMARK(BM_RunThroughTheManager)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CallTheOperationsDirectly(benchmark::State& state) {
    program();
    auto& operations = vetrix::EngineOperations::shared();
    auto& engine = vetrix::VTDDomora::sharedInstance();
    const vetrix::EngineOperations::Arguments arguments{Value("Lamp"), Value("11122333"), Value("ZOV Test Home"),
                                                        Value(120)};
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            auto answer = operations.invoke(selector(i), engine, arguments);
            benchmark::DoNotOptimize(answer);
        }
    }
    state.counters["steps"] = kSteps;
}
BENCHMARK(BM_CallTheOperationsDirectly)->Unit(benchmark::kMillisecond);

// The floor: a file beside the store with the result table as the store makes it, the store's
// pragmas, and per step one transaction inserting one result row: a copy of one the run stored.
struct Floor {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    int pkColumn = -1;
    std::vector<sqlite3_value*> row;
    std::int64_t nextKey = 1;

    Floor() {
        auto& p = program();
        const auto store = platform::foundation::Folders::documents() / DataManager::kStoreFileName;
        sqlite3* source = nullptr;
        if (sqlite3_open_v2(store.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
        auto sample = [&] {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(source, "SELECT * FROM \"E_TestResult\" ORDER BY pk DESC LIMIT 1", -1, &st, nullptr);
            return st;
        };
        sqlite3_stmt* st = sample();
        if (sqlite3_step(st) != SQLITE_ROW) {
            // No run yet: one run stores the rows to copy.
            sqlite3_finalize(st);
            auto completion = std::make_shared<Completion>();
            auto manager = vetrix::DMTestManager::make(nullptr);
            manager->setDelegate(completion);
            manager->scheduleTestWithIdentifier(p.storeTree(), "");
            completion->wait();
            st = sample();
            if (sqlite3_step(st) != SQLITE_ROW) std::abort();
        }
        std::string marks;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            row.push_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
            if (std::string(sqlite3_column_name(st, c)) == "pk") pkColumn = c;
            marks += c ? ", ?" : "?";
        }
        sqlite3_finalize(st);
        // The table and its indexes as the store made them.
        std::vector<std::string> schema;
        sqlite3_prepare_v2(source, "SELECT sql FROM sqlite_master WHERE tbl_name = 'E_TestResult' AND sql NOT NULL",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(source);

        const auto path = store.parent_path() / "floor.sqlite";
        (void)platform::persistence::PersistentStoreCoordinator::destroyStore(path);
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY", nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            std::abort();
        for (const auto& sql : schema)
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        const std::string sql = "INSERT INTO \"E_TestResult\" VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK || pkColumn < 0) std::abort();
    }
    ~Floor() {
        for (auto* v : row) sqlite3_value_free(v);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    void step() {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (std::size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(insert, static_cast<int>(c + 1), row[c]);
        sqlite3_bind_int64(insert, pkColumn + 1, nextKey++);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
};

void BM_RawSqliteFloorOneTransactionPerStep(benchmark::State& state) {
    static Floor floor;
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i) floor.step();
    state.counters["steps"] = kSteps;
    state.counters["row_bytes"] = [] {
        double bytes = 0;
        for (auto* v : floor.row) bytes += sqlite3_value_bytes(v);
        return bytes;
    }();
}
BENCHMARK(BM_RawSqliteFloorOneTransactionPerStep)->Unit(benchmark::kMillisecond);

// The step's own writes, raw: a copy of the store file after a run (its tables, indexes and rows),
// the store's pragmas, and per step one transaction with the statements the walk's save of a step
// runs (seen with the statement trace): the result row inserted, the ended step's and group's
// header and test rows updated, the append check of the test's result list and its new entry, the
// next group's and step's rows updated as started.  All prepared once, bound per step: what any
// layer over this schema would pay for a step's record at the least.
struct StepWrites {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
    std::vector<std::pair<std::int64_t, std::int64_t>> nodes;  // (header, test) of group, step, ...
    std::int64_t nextResult = 0;
    int round = 0;

    StepWrites() {
        static Floor floor;  // makes sure a run has stored its rows
        (void)floor;
        const auto store = platform::foundation::Folders::documents() / DataManager::kStoreFileName;
        const auto path = store.parent_path() / "step-writes.sqlite";
        (void)platform::persistence::PersistentStoreCoordinator::destroyStore(path);
        sqlite3* source = nullptr;
        if (sqlite3_open_v2(store.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        auto* backup = sqlite3_backup_init(db, "main", source, "main");
        if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) std::abort();
        sqlite3_backup_finish(backup);
        // The last stored tree's groups and steps, in order (the root is the lowest key of it).
        sqlite3_stmt* st = nullptr;
        const std::string nodesSql = "SELECT pk, r_test FROM \"E_TestHeader\" ORDER BY pk DESC LIMIT " +
                                     std::to_string(2 * kSteps);
        sqlite3_prepare_v2(source, nodesSql.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) nodes.emplace(nodes.begin(), sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
        sqlite3_finalize(st);
        sqlite3_prepare_v2(source, "SELECT coalesce(max(pk), 0) + 1 FROM \"E_TestResult\"", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW) std::abort();
        nextResult = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(source);
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY", nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            std::abort();
        for (const char* sql : {
                 "INSERT INTO \"E_TestResult\" (pk, \"z_version\", \"a_currentIterationStartDate\", "
                 "\"a_currentIterationStopDate\", \"a_result\", \"r_test\") VALUES (?1, 1, ?2, ?2, 0, ?3)",
                 "UPDATE \"E_TestHeader\" SET \"z_version\" = \"z_version\" + 1, \"a_remainingIterations\" = 0, "
                 "\"a_stopDate\" = ?2 WHERE pk = ?1 AND \"z_version\" = coalesce(NULL, \"z_version\")",
                 "UPDATE \"E_TestHeader\" SET \"z_version\" = \"z_version\" + 1, \"a_remainingIterations\" = 1, "
                 "\"a_startDate\" = ?2 WHERE pk = ?1 AND \"z_version\" = coalesce(NULL, \"z_version\")",
                 "UPDATE \"E_TestHeader\" SET \"z_version\" = \"z_version\" + 1, \"a_startDate\" = ?2 WHERE pk = ?1 "
                 "AND \"z_version\" = coalesce(NULL, \"z_version\")",
                 "UPDATE \"E_Test\" SET \"z_version\" = \"z_version\" + 1, \"a_result\" = ?2 WHERE pk = ?1 AND "
                 "\"z_version\" = coalesce(NULL, \"z_version\")",
                 "UPDATE \"E_Test\" SET \"z_version\" = \"z_version\" + 1, \"a_currentTestCounter\" = 1, "
                 "\"a_result\" = 0 WHERE pk = ?1 AND \"z_version\" = coalesce(NULL, \"z_version\")",
                 "SELECT pos, dst FROM \"J_Test_results\" WHERE src = ?1 ORDER BY pos",
                 "INSERT INTO \"J_Test_results\" (src, pos, dst) VALUES (?1, ?2, ?3)"}) {
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) std::abort();
            statements.push_back(prepared);
        }
        if (nodes.size() != static_cast<std::size_t>(2 * kSteps)) std::abort();
    }
    ~StepWrites() {
        for (auto* st : statements) sqlite3_finalize(st);
        sqlite3_close(db);
    }

    void run(sqlite3_stmt* st, std::initializer_list<double> reals, std::int64_t a, std::int64_t b = -1,
             std::int64_t c = -1) {
        sqlite3_bind_int64(st, 1, a);
        if (b >= 0) sqlite3_bind_int64(st, 2, b);
        if (c >= 0) sqlite3_bind_int64(st, 3, c);
        for (double r : reals) sqlite3_bind_double(st, 2, r);
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        sqlite3_reset(st);
    }

    // Step i ends (its result stored) and step i + 1 starts, in one transaction.
    void step(int i) {
        const double now = 1.8e9 + i;
        const auto [group, groupTest] = nodes[static_cast<std::size_t>(2 * i)];
        const auto [node, nodeTest] = nodes[static_cast<std::size_t>(2 * i + 1)];
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const std::int64_t result = nextResult++;
        sqlite3_bind_double(statements[0], 2, now);
        run(statements[0], {}, result, -1, nodeTest);
        run(statements[1], {now}, group);
        run(statements[1], {now}, node);
        if (i + 1 < kSteps) {
            run(statements[2], {now}, nodes[static_cast<std::size_t>(2 * i + 2)].first);
            run(statements[3], {now}, nodes[static_cast<std::size_t>(2 * i + 3)].first);
        }
        run(statements[4], {}, groupTest, 0);
        run(statements[5], {}, nodeTest);
        run(statements[6], {}, nodeTest);
        run(statements[7], {}, nodeTest, round, result);
        if (i + 1 < kSteps) {
            run(statements[4], {}, nodes[static_cast<std::size_t>(2 * i + 2)].second, 4);
            run(statements[4], {}, nodes[static_cast<std::size_t>(2 * i + 3)].second, 4);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
};

void BM_RawSqliteStepWritesOneTransactionPerStep(benchmark::State& state) {
    static StepWrites writes;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) writes.step(i);
        ++writes.round;
    }
    state.counters["steps"] = kSteps;
}
BENCHMARK(BM_RawSqliteStepWritesOneTransactionPerStep)->Unit(benchmark::kMillisecond);

}  // namespace
