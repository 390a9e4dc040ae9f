// A stored test of 1,000 steps run through the test-run manager as the program runs it (appType 2:
// on the worker, the SQLite file store, the metrics server's file, the upload skipped), beside
// calling the same 1,000 registered operations directly.  The difference, divided by 1,000, is
// what the manager adds to each step: the walk, the conversions, the records, the saves, the
// metrics.  The floor: raw SQLite in the same folder with the store's pragmas, one transaction per
// step inserting one result row like those the run stores.
//
// The data root is made in the temporary folder: TMPDIR chooses the disk (/tmp, /dev/shm).
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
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

}  // namespace
