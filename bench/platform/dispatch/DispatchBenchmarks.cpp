#include <atomic>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;

constexpr int kTasks = 100000;

// Posts 100,000 tasks to the main queue, then drains them with the run loop on this thread.
void BM_MainQueuePostThenDrain(benchmark::State& state) {
    int ran = 0;
    for (auto _ : state) {
        ran = 0;
        for (int i = 0; i < kTasks; ++i) Queue::main()->async([&ran] { ++ran; });
        RunLoop::runUntil([&ran] { return ran == kTasks; });
    }
    if (ran != kTasks) state.SkipWithError("not every task ran");
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_MainQueuePostThenDrain)->Unit(benchmark::kMillisecond);

// 100,000 tasks posted to one serial queue from this thread while it drains on the pool.
void BM_SerialQueueAsync(benchmark::State& state) {
    auto q = Queue::serial("bench.serial");
    int ran = 0;
    for (auto _ : state) {
        ran = 0;
        for (int i = 0; i < kTasks; ++i) q->async([&ran] { ++ran; });
        q->sync([] {});
    }
    if (ran != kTasks) state.SkipWithError("not every task ran");
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_SerialQueueAsync)->Unit(benchmark::kMillisecond);

// 100,000 small tasks on the default global queue, waited for with a group.
void BM_GlobalQueueAsync(benchmark::State& state) {
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran = 0;
        auto group = Group::make();
        for (int i = 0; i < kTasks; ++i)
            group->async(Queue::global(), [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        group->wait();
    }
    if (ran != kTasks) state.SkipWithError("not every task ran");
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_GlobalQueueAsync)->Unit(benchmark::kMillisecond);

// The same without the group: a counter polled from this thread, to tell pool cost from group cost.
void BM_GlobalQueueAsyncCounter(benchmark::State& state) {
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran = 0;
        for (int i = 0; i < kTasks; ++i)
            Queue::global()->async([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        while (ran.load() != kTasks) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_GlobalQueueAsyncCounter)->Unit(benchmark::kMillisecond);

// Round trip: a semaphore signalled from a global-queue task and waited for here.
void BM_GlobalQueueRoundTrip(benchmark::State& state) {
    auto sem = Semaphore::make();
    for (auto _ : state) {
        Queue::global()->async([sem] { sem->signal(); });
        sem->wait();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobalQueueRoundTrip);

}  // namespace
