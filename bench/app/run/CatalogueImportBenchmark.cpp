// The toolbox's first opening: the shipped catalogue imported into a fresh copy of the seeded test
// database as the program runs it (appType 2, the store file, the main context on the main run
// loop, the import started from the main queue and done when its completion is back there after
// the merge), against a baseline of inserting the same records (the import's own, read back
// from an earlier run) in one transaction through the store.  While the import runs, a probe on
// the main queue measures its longest stretch without a turn: the most the screen waits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include "app/run/DMCertUtilities.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/persistence/ManagedObjectContext.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Value;
using trelmo::DataManager;
using SteadyClock = std::chrono::steady_clock;

// Runs `fn` on the main queue and waits for it.
void runOnMainForImportBench(const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    platform::dispatch::Queue::main()->async([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

// A private folder with the model, the seed store and the catalogue that the build stages; the
// main run loop on a helper thread (unless one runs already); appType 2.
struct CatalogueImportBench {
    fs::path folder, resources;
    std::thread mainThread;
    int stores = 0;

    CatalogueImportBench() {
        std::string pattern = (fs::temp_directory_path() / "import-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        resources = folder / "resources";
        fs::create_directories(resources);
        fs::copy_file(VETRIX_MODEL_FILE, resources / DataManager::kModelFileName);
        for (const char* name : {DataManager::kStoreFileName, vetrix::DMCertUtilities::kCatalogueFileName})
            fs::copy_file(fs::path(VETRIX_STAGED_RESOURCES_DIR) / name, resources / name);
        if (!platform::dispatch::RunLoop::isRunning()) {
            mainThread = std::thread([] { platform::dispatch::RunLoop::run(); });
            while (!platform::dispatch::RunLoop::isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DataManager::setMainContextUsesMainQueue(true);
        trelmo::DMGlobalData::sharedInstance().setAppType(2);
    }
    ~CatalogueImportBench() {
        if (mainThread.joinable()) {
            platform::dispatch::RunLoop::stop();
            mainThread.join();
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A new data root whose store is a fresh copy of the seed, opened with its main context.
    void openFreshStore() {
        ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
        platform::foundation::Folders::setDataRoot(folder / ("data" + std::to_string(++stores)));
        DataManager::resetInstance();
        runOnMainForImportBench([] { (void)DataManager::sharedInstance().managedObjectContext(); });
    }
    void closeStore() {
        DataManager::resetInstance();
        std::error_code ec;
        fs::remove_all(folder / ("data" + std::to_string(stores)), ec);
    }
};

CatalogueImportBench& catalogueImportBench() {
    static CatalogueImportBench bench;
    return bench;
}

// Ticks on the main queue, each posting the next one behind whatever else is queued: the gap
// between two ticks is how long the queue gave nobody else a turn.  Measured on the wall clock
// (what a tap waits, the machine's scheduling included) and on the main thread's CPU clock (what
// the main queue itself spent).
class MainQueueProbe {
public:
    struct Stretches {
        SteadyClock::duration wall{}, cpu{};
    };
    void start() {
        state_->running = true;
        state_->lastWall = SteadyClock::now();
        state_->lastCpu = -1;
        state_->longest = {};
        tick(state_);
    }
    Stretches stop() {
        state_->running = false;
        runOnMainForImportBench([] {});  // the last tick has run
        return state_->longest;
    }

private:
    struct State {
        std::atomic<bool> running{false};
        SteadyClock::time_point lastWall;
        std::int64_t lastCpu = -1;  // ns of the main thread's CPU time
        Stretches longest;
    };
    static std::int64_t threadCpuNanoseconds() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    }
    static void tick(const std::shared_ptr<State>& state) {
        platform::dispatch::Queue::main()->async([state] {
            const auto now = SteadyClock::now();
            const auto cpu = threadCpuNanoseconds();
            state->longest.wall = std::max(state->longest.wall, now - state->lastWall);
            if (state->lastCpu >= 0)
                state->longest.cpu =
                    std::max(state->longest.cpu, SteadyClock::duration(std::chrono::nanoseconds(cpu - state->lastCpu)));
            state->lastWall = now;
            state->lastCpu = cpu;
            if (state->running) tick(state);
        });
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Commits of the store while it lives.
class CommitCount {
public:
    CommitCount() {
        auto& center = platform::foundation::NotificationCenter::defaultCenter();
        token_ = platform::foundation::ObserverToken(
            center, center.addObserver(platform::persistence::kContextDidSaveNotification, nullptr,
                                       [count = count_](const platform::foundation::Notification&) { ++*count; }));
    }
    int value() const { return *count_; }

private:
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
    platform::foundation::ObserverToken token_;
};

// One import as the toolbox starts it; its time from the call to the completion on the main queue.
SteadyClock::duration importOnce() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    SteadyClock::time_point end;
    const auto start = SteadyClock::now();
    platform::dispatch::Queue::main()->async([&] {
        vetrix::DMCertUtilities::sharedInstance().parseDMTestCasesInBackground(
            [&](std::optional<std::vector<std::string>>) {
                std::lock_guard lock(m);
                end = SteadyClock::now();
                done = true;
                cv.notify_all();
            });
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    return end - start;
}

// The records one import writes, as attribute values: each node with its test and the test's
// parameters in order.
struct ImportedNode {
    std::vector<std::pair<std::string, Value>> header, test;
    std::vector<std::vector<std::pair<std::string, Value>>> parameters;
};

std::vector<std::pair<std::string, Value>> attributesOf(const platform::persistence::ManagedObject& record) {
    std::vector<std::pair<std::string, Value>> out;
    for (const auto& attribute : record.entity().attributes())
        if (auto value = record.value(attribute.name); !value.isNull()) out.emplace_back(attribute.name, value);
    return out;
}

const std::vector<ImportedNode>& importedNodes() {
    static const std::vector<ImportedNode> nodes = [] {
        auto& bench = catalogueImportBench();
        bench.openFreshStore();
        (void)importOnce();
        std::vector<ImportedNode> out;
        runOnMainForImportBench([&] {
            auto headers =
                DataManager::sharedInstance().fetchEntities(trelmo::TestHeader::kEntityName, std::nullopt, "");
            if (!headers) return;
            for (const auto& record : *headers) {
                auto header = std::dynamic_pointer_cast<trelmo::TestHeader>(record);
                if (!header) continue;
                ImportedNode node{attributesOf(*header), {}, {}};
                if (auto test = header->test()) {
                    node.test = attributesOf(*test);
                    for (const auto& parameter : test->testAPIParameters())
                        node.parameters.push_back(attributesOf(*parameter));
                }
                out.push_back(std::move(node));
            }
        });
        bench.closeStore();
        return out;
    }();
    return nodes;
}

void BM_ImportTheShippedCatalogue(benchmark::State& state) {
    auto& bench = catalogueImportBench();
    const auto records = importedNodes().size();
    double worstWall = 0, worstCpu = 0, longestWallMs = 0, longestCpuMs = 0;
    int commits = 0;
    std::vector<double> cpuShares;
    const auto ms = [](SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        bench.openFreshStore();
        CommitCount counted;
        MainQueueProbe probe;
        probe.start();
        const auto elapsed = importOnce();
        const auto stretch = probe.stop();
        commits = counted.value();
        bench.closeStore();
        // The worst iteration: the largest share of its import's time.
        worstWall = std::max(worstWall, ms(stretch.wall) / ms(elapsed));
        worstCpu = std::max(worstCpu, ms(stretch.cpu) / ms(elapsed));
        cpuShares.push_back(ms(stretch.cpu) / ms(elapsed));
        longestWallMs = std::max(longestWallMs, ms(stretch.wall));
        longestCpuMs = std::max(longestCpuMs, ms(stretch.cpu));
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["nodes"] = static_cast<double>(records);
    state.counters["commits"] = commits;
    state.counters["main_wall_ms"] = longestWallMs;
    state.counters["main_cpu_ms"] = longestCpuMs;
    state.counters["main_wall_of_import"] = worstWall;
    state.counters["main_cpu_of_import"] = worstCpu;
    if (!cpuShares.empty()) {
        std::nth_element(cpuShares.begin(), cpuShares.begin() + cpuShares.size() / 2, cpuShares.end());
        state.counters["main_cpu_of_import_typical"] = cpuShares[cpuShares.size() / 2];
    }
}
BENCHMARK(BM_ImportTheShippedCatalogue)->UseManualTime()->Unit(benchmark::kMillisecond);

// The probe alone for as long as an import takes, with no import: what the machine's scheduling
// and the probe itself give.
void BM_MainQueueProbeAlone(benchmark::State& state) {
    catalogueImportBench();
    double longestWallMs = 0, longestCpuMs = 0;
    const auto ms = [](SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        MainQueueProbe probe;
        const auto start = SteadyClock::now();
        probe.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(18));
        const auto stretch = probe.stop();
        longestWallMs = std::max(longestWallMs, ms(stretch.wall));
        longestCpuMs = std::max(longestCpuMs, ms(stretch.cpu));
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    state.counters["main_wall_ms"] = longestWallMs;
    state.counters["main_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_MainQueueProbeAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InsertTheSameRecordsInOneTransaction(benchmark::State& state) {
    auto& bench = catalogueImportBench();
    const auto& nodes = importedNodes();
    auto fill = [](platform::persistence::ManagedObject& record,
                   const std::vector<std::pair<std::string, Value>>& values) {
        for (const auto& [name, value] : values) record.setValue(name, value);
    };
    for (auto _ : state) {
        bench.openFreshStore();
        auto& store = DataManager::sharedInstance();
        const auto start = SteadyClock::now();
        auto context = store.newBackgroundContext();
        bool saved = false;
        context->performAndWait([&] {
            for (const auto& node : nodes) {
                auto header = std::dynamic_pointer_cast<trelmo::TestHeader>(
                    store.addNewEntity(trelmo::TestHeader::kEntityName, context));
                fill(*header, node.header);
                auto test =
                    std::dynamic_pointer_cast<trelmo::Test>(store.addNewEntity(trelmo::Test::kEntityName, context));
                fill(*test, node.test);
                std::vector<std::shared_ptr<trelmo::TestAPIParameter>> parameters;
                for (const auto& values : node.parameters) {
                    auto parameter = std::dynamic_pointer_cast<trelmo::TestAPIParameter>(
                        store.addNewEntity(trelmo::TestAPIParameter::kEntityName, context));
                    fill(*parameter, values);
                    parameters.push_back(parameter);
                }
                test->setTestAPIParameters(parameters);
                header->setTest(test);
            }
            saved = static_cast<bool>(context->save());
        });
        const auto elapsed = SteadyClock::now() - start;
        bench.closeStore();
        if (!saved) state.SkipWithError("the save failed");
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_InsertTheSameRecordsInOneTransaction)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
