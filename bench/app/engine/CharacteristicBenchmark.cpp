// A characteristic read and write through the engine (checkpoint, user log, per-call semaphore
// and slots, the write judged on the main queue) beside the bare framework request with a
// semaphore wait, on the same simulated characteristic.
#include <benchmark/benchmark.h>

#include "app/engine/VTDDomora.h"
#include "bench/app/PairedLightbulb.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"

namespace {

using namespace platform::home;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using vetrix::VTDDomora;
using benchsupport::World;

World& world() {
    static World w("/tmp/vetrix-engine-bench-XXXXXX");
    return w;
}

void BM_BareRead(benchmark::State& state) {
    auto c = world().brightness;
    for (auto _ : state) {
        auto done = Semaphore::make();
        c->readValueWithCompletionHandler([done](auto) { done->signal(); });
        done->wait();
        benchmark::DoNotOptimize(c->value());
    }
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EngineRead(benchmark::State& state) {
    auto c = world().brightness;
    VTDDomora& engine = VTDDomora::sharedInstance();
    for (auto _ : state) {
        trelmo::Response response;
        benchmark::DoNotOptimize(engine.readCharacteristic(c, true, "BENCH", &response));
    }
}
BENCHMARK(BM_EngineRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareWrite(benchmark::State& state) {
    auto c = world().brightness;
    std::int64_t value = 0;
    for (auto _ : state) {
        auto done = Semaphore::make();
        c->writeValue(Value(value++ % 100), [done](auto) { done->signal(); });
        done->wait();
    }
}
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EngineWrite(benchmark::State& state) {
    auto c = world().brightness;
    VTDDomora& engine = VTDDomora::sharedInstance();
    std::int64_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(engine.writeValue(Value(value++ % 100), c, true, "BENCH"));
}
BENCHMARK(BM_EngineWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {

// One user-log line (system log file and, with a screen, the console): each engine read or write
// writes four, which is most of what they add to the bare request.
void BM_UserLogLine(benchmark::State& state) {
    world();
    VTDDomora& engine = VTDDomora::sharedInstance();
    for (auto _ : state) benchmark::DoNotOptimize(engine.displayUserLog("Actual: SUCCESS", VTDDomora::kLogDetail));
}
BENCHMARK(BM_UserLogLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A hop to the main queue and back, as the write's judgement makes.
void BM_MainQueueHop(benchmark::State& state) {
    world();
    for (auto _ : state) {
        auto done = Semaphore::make();
        platform::dispatch::Queue::main()->async([done] { done->signal(); });
        done->wait();
    }
}
BENCHMARK(BM_MainQueueHop)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
