// A characteristic read and write through the engine (checkpoint, user log, per-call semaphore
// and slots, the write judged on the main queue) beside the bare framework request with a
// semaphore wait, on the same simulated characteristic.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Folders.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"

namespace {

using namespace platform::home;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using vetrix::VTDDomora;

// A private data folder, the main run loop on a thread of its own, the engine with its home
// manager, and the simulated lightbulb paired into one home.  Made once for the program's run.
struct World {
    std::filesystem::path root;
    std::thread mainLoop;
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXCharacteristic> brightness;

    World() {
        char name[] = "/tmp/vetrix-engine-bench-XXXXXX";
        root = ::mkdtemp(name);
        platform::foundation::Folders::setDataRoot(root);
        trelmo::initializeTrelmoAppLogging();
        AccessorySimulator::shared().reset();
        auto started = std::make_shared<std::atomic<bool>>(false);
        mainLoop = std::thread([started] {
            platform::dispatch::Queue::main()->async([started] { started->store(true); });
            platform::dispatch::RunLoop::run();
        });
        while (!started->load()) std::this_thread::yield();

        VTDDomora& engine = VTDDomora::sharedInstance();
        static_cast<void>(engine.setupHomeManager());
        auto added = Semaphore::make();
        engine.homeManager()->addHomeWithName("Bench", [this, added](std::shared_ptr<DXHome> h, auto) {
            home = h;
            added->signal();
        });
        added->wait();

        auto browser = DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        std::shared_ptr<DXAccessory> bulb;
        while (!bulb) {
            for (const auto& a : browser->discoveredAccessories())
                if (a->deviceIdentifier() == "lightbulb") bulb = a;
            if (!bulb) std::this_thread::yield();
        }
        browser->stopSearchingForNewAccessories();
        auto paired = Semaphore::make();
        home->addAccessory(bulb, AccessorySimulator::shared().description("lightbulb")->setupCode,
                           [paired](auto) { paired->signal(); });
        paired->wait();
        for (const auto& a : home->accessories())
            for (const auto& s : a->services())
                for (const auto& c : s->characteristics())
                    if (c->characteristicType() == DXCharacteristicTypeBrightness) brightness = c;
        if (!brightness) std::abort();
    }

    ~World() {
        home.reset();
        brightness.reset();
        platform::dispatch::RunLoop::stop();
        mainLoop.join();
        HomeJson::flushWrites();
        platform::foundation::Folders::setDataRoot({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

World& world() {
    static World w;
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
