// The cold single reads (TCS009: a 30-s pause before each of 100 iterations, 3,000 s of platform
// time) beside the same reads without pauses (TCS102), both called by name on the simulated
// lightbulb, on a virtual clock that the benchmark thread drives.  The pauses are platform time
// only: goal, the cold case at most 1.3 times the hot one ("ratio").
//
// Both find the accessory paired by a run of the hot case before the measured ones; the hot case
// also reads the Information service once first.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/testcases/functional/Registration.h"
#include "bench/app/PairedLightbulb.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/foundation/Value.h"

namespace {

using platform::foundation::Value;

const int kRounds = std::getenv("VETRIX_TEST") ? 1 : 10;

benchsupport::World& world() {
    static benchsupport::World w("/tmp/vetrix-functional-bench-XXXXXX");
    return w;
}

struct CaseRun {
    double wallSeconds = 0;
    double platformSeconds = 0;
    bool passed = false;
};

// The case `testName` called by its selector on a worker, the clock moved whenever everything waits.
std::optional<CaseRun> runCase(const std::string& testName) {
    platform::dispatch::VirtualClockScope clock;
    auto& engine = vetrix::VTDDomora::sharedInstance();
    const auto name = platform::home::AccessorySimulator::shared().description("lightbulb");
    const vetrix::EngineOperations::Arguments arguments{Value(name->name), Value(name->setupCode), Value("Bench"), Value(60)};
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto passed = std::make_shared<std::atomic<bool>>(false);
    const auto startWall = std::chrono::steady_clock::now();
    const auto startPlatform = clock.clock().now();
    platform::dispatch::Queue::global(platform::dispatch::Priority::High)->async([=, &engine] {
        auto answer = vetrix::EngineOperations::shared().invoke("func" + testName + ":password:toHome:withTimeout:", engine,
                                                                arguments);
        passed->store(answer && (!*answer || !(*answer)->didFail()));
        done->store(true);
    });
    if (!clock.clock().fastForwardUntil([&] { return done->load(); }, std::chrono::hours(3))) return std::nullopt;
    CaseRun run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
    run.platformSeconds = std::chrono::duration<double>(clock.clock().now() - startPlatform).count();
    run.passed = passed->load();
    return run;
}

void BM_ColdReadsAgainstHotReads(benchmark::State& state) {
    (void)world();
    trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    vetrix::registerFunctionalTestCases();
    // Pairs the accessory, so that neither measured run pairs.
    if (const auto first = runCase("TCS102"); !first || !first->passed) {
        state.SkipWithError("the first run did not pass");
        return;
    }
    for (auto _ : state) {
        // Alternated, several times: a run lasts some 20 ms in the release build, so one alone is
        // at the mercy of the host's load.
        double cold = 0, hot = 0, coldPlatform = 0, hotPlatform = 0;
        for (int i = 0; i < kRounds; ++i) {
            const auto c = runCase("TCS009");
            const auto h = runCase("TCS102");
            if (!c || !h || !c->passed || !h->passed) {
                state.SkipWithError("a case did not end or did not pass");
                return;
            }
            cold += c->wallSeconds;
            hot += h->wallSeconds;
            coldPlatform = c->platformSeconds;
            hotPlatform = h->platformSeconds;
        }
        state.counters["rounds"] = kRounds;
        state.counters["cold_s"] = cold;
        state.counters["cold_platform_s"] = coldPlatform;
        state.counters["hot_s"] = hot;
        state.counters["hot_platform_s"] = hotPlatform;
        state.counters["ratio"] = cold / hot;
        state.SetIterationTime(cold);
    }
}
BENCHMARK(BM_ColdReadsAgainstHotReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
