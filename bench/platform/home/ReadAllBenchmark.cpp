// Reading every readable characteristic of every default simulated accessory, as the read-all
// check of a certification run does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Folders.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"

namespace {

using namespace platform::home;

// Counts completions and lets the benchmark thread wait for a number of them.
struct Countdown {
    // Guards `left`, which completions may change from another thread.
    std::mutex m;
    std::condition_variable cv;
    // Must be set to the full number before the first call that may complete; otherwise an early
    // completion would take it below zero and the wait would never end.
    int left = 0;
    void done() {
        // Notifying with the lock held keeps the waiter from returning, and destroying this object
        // on its stack, while notify_all still uses the condition variable.
        std::lock_guard lock(m);
        if (--left == 0) cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        // The predicate covers completions that arrived before the wait began; with nothing left
        // it returns at once.
        cv.wait(lock, [&] { return left == 0; });
    }
};

struct World {
    std::filesystem::path root;
    std::shared_ptr<DXHomeManager> manager;
    std::shared_ptr<DXHome> home;
    std::vector<std::shared_ptr<DXCharacteristic>> readable;

    World() {
        char name[] = "/tmp/vetrix-home-bench-XXXXXX";
        root = ::mkdtemp(name);
        // Set before the manager is made, so that the home it creates belongs to this scratch
        // folder.
        platform::foundation::Folders::setDataRoot(root);
        AccessorySimulator::shared().reset();
        manager = DXHomeManager::make();
        Countdown added;
        added.left = 1;
        manager->addHomeWithName("Bench", [&](std::shared_ptr<DXHome> h, auto) {
            home = h;
            added.done();
        });
        // The completion refers to the local `added` and fills `home`, so neither may be used
        // further until it has run.
        added.wait();
        auto browser = DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        // Every accessory but the bridged ones is offered.
        std::size_t offered = 0;
        // A '/' in the identifier marks a bridged accessory, which is left out of the number to
        // wait for.
        for (const auto& id : AccessorySimulator::shared().accessoryIdentifiers())
            if (id.find('/') == std::string::npos) ++offered;
        // Instead of sleeping, each pass waits for an empty task of its own on the simulator's
        // queue and then looks again. There is no time limit: the loop ends only when enough
        // accessories have been discovered.
        while (browser->discoveredAccessories().size() < offered) {
            Countdown tick;
            tick.left = 1;
            AccessorySimulator::queue()->async([&] { tick.done(); });
            tick.wait();
        }
        auto found = browser->discoveredAccessories();
        Countdown paired;
        // The number is fixed before the first pairing starts, since completions may come while
        // the loop is still adding.
        paired.left = static_cast<int>(found.size());
        for (const auto& a : found) {
            home->addAccessory(a, AccessorySimulator::shared().description(a->deviceIdentifier())->setupCode,
                               [&](auto) { paired.done(); });
        }
        paired.wait();
        for (const auto& a : home->accessories())
            for (const auto& s : a->services())
                for (const auto& c : s->characteristics())
                    if (c->hasProperty(DXCharacteristicPropertyReadable)) readable.push_back(c);
    }
    // The order matters: the home and manager are released first, then pending writes are flushed
    // while the folder still exists, and only then is the root reset and the folder deleted.
    ~World() {
        home.reset();
        manager.reset();
        HomeJson::flushWrites();  // the home files are written in the background
        platform::foundation::Folders::setDataRoot({});
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One pass starts all the reads without waiting between them and ends with the last completion, so
// it measures a batch and not a sum of single round trips.
void BM_ReadEveryReadableCharacteristic(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        Countdown reads;
        reads.left = static_cast<int>(world.readable.size());
        for (const auto& c : world.readable) c->readValueWithCompletionHandler([&](auto) { reads.done(); });
        reads.wait();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(world.readable.size()));
    state.counters["characteristics"] = static_cast<double>(world.readable.size());
}
BENCHMARK(BM_ReadEveryReadableCharacteristic)->Unit(benchmark::kMillisecond);

void BM_ReadOneCharacteristic(benchmark::State& state) {
    World world;
    // at() throws when no readable characteristic was found, rather than reading past the end.
    auto c = world.readable.at(0);
    for (auto _ : state) {
        Countdown read;
        // Only one read is in flight at a time, so a pass is the latency of a single read,
        // including waking this thread.
        read.left = 1;
        c->readValueWithCompletionHandler([&](auto) { read.done(); });
        read.wait();
    }
}
BENCHMARK(BM_ReadOneCharacteristic)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// The framework queue's own cost for as many tasks as the read-all benchmark hands it: the floor
// under that benchmark.
void BM_FrameworkQueueBurst(benchmark::State& state) {
    for (auto _ : state) {
        Countdown all;
        all.left = static_cast<int>(state.range(0));
        for (int i = 0; i < state.range(0); ++i) AccessorySimulator::queue()->async([&] { all.done(); });
        all.wait();
    }
}
BENCHMARK(BM_FrameworkQueueBurst)->Arg(121)->Unit(benchmark::kMicrosecond);
}  // namespace
