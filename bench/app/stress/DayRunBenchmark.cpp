// A day of characteristic stress on the virtual clock beside the same number of bare writes.
//
// The run: the characteristic controller by characteristic on the simulated lightbulb's
// brightness for 24 hours with a delay of 1 s and the simulator answering at once, so each
// iteration is a write, a pause, a read and a pause: 2 s of platform time, 43,200 iterations.
// The clock jumps from deadline to deadline whenever everything waits, so the run's wall time is
// the cost of the work itself (two requests, two pauses, the loop's bookkeeping and the clock's
// own waits for quiet).  The baseline: as many bare writes, each waited for, in the same process.
// Goal: the run at most 4 times the baseline ("ratio").
//
// The short run that the build makes a test of (VETRIX_TEST set) lasts 10 minutes of platform time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/stress/AccessoryStressController.h"
#include "bench/app/PairedLightbulb.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCharacteristic.h"

namespace {

using platform::home::DXCharacteristic;
using platform::dispatch::Semaphore;
using platform::foundation::Value;

const bool kSmoke = std::getenv("VETRIX_TEST") != nullptr;
const std::int64_t kRunSeconds = kSmoke ? 600 : 86400;
constexpr double kDelay = 1;
// Each iteration lasts two delays.
const std::int64_t kWrites = kRunSeconds / 2;

using benchsupport::World;

World& world() {
    static World w("/tmp/vetrix-stress-bench-XXXXXX");
    return w;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bare writes, each waited for, as the engine benchmark's BM_BareWrite.
double bareWrites(const std::shared_ptr<DXCharacteristic>& c) {
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < kWrites; ++i) {
        auto done = Semaphore::make();
        c->writeValue(Value(i % 100), [done](auto) { done->signal(); });
        done->wait();
    }
    return secondsSince(start);
}

// The day's run on a virtual clock installed for it; false when the run did not end.
bool dayRun(const std::shared_ptr<DXCharacteristic>& c, double& seconds) {
    platform::dispatch::VirtualClockScope clock;
    auto controller = vetrix::AccessoryStressController::shared();
    controller->resetRun();
    controller->setHome(world().home);
    controller->setCharacteristics({c});
    controller->setDurationMode(true);
    controller->setTimeDuration(kRunSeconds);
    controller->setDelay(kDelay);
    controller->setTimeout(10);
    const auto start = std::chrono::steady_clock::now();
    if (!controller->startRunningWithState(true)) return false;
    const bool ended = clock->fastForwardUntil([&] { return !controller->loopActive(); },
                                               std::chrono::seconds(2 * kRunSeconds));
    seconds = secondsSince(start);
    return ended && controller->getStatus()["completed"] ==
                        Value(vetrix::AccessoryStressController::stringForTimeInterval(kRunSeconds));
}

void BM_DayRunAgainstBareWrites(benchmark::State& state) {
    auto c = world().brightness;
    for (auto _ : state) {
        double run = 0;
        if (!dayRun(c, run)) {
            state.SkipWithError("the run did not end at its duration");
            return;
        }
        const double bare = bareWrites(c);
        state.counters["iterations"] = static_cast<double>(kWrites);
        state.counters["run_s"] = run;
        state.counters["bare_writes_s"] = bare;
        state.counters["ratio"] = run / bare;
        state.SetIterationTime(run);
    }
}
BENCHMARK(BM_DayRunAgainstBareWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
