// The result store under adds from many threads while the main queue reads.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/stress/StressTestReporter.h"
#include "platform/dispatch/Queue.h"
#include "tests/app/stress/StressFixture.h"

namespace {

using platform::foundation::Value;
using vetrix::StressIterationRecord;
using vetrix::StressTestReporter;

// Runs adder threads against the shared reporter while a task on the main queue keeps posting
// itself again to copy lists and summaries out. The adders are joined first, then the reader is
// stopped and drained, and only then are the list sizes compared with the number of adds. The
// reader reports back through atomic counters, as it runs on another thread than the checks.
class StressResultStoreThreads : public stresstest::StressFixture {};

// Eight threads add times and records, as completion handlers and run workers do, while the main
// queue reads lists and summaries as the screen does: nothing is lost or doubled, and every list
// a reader gets is whole.
TEST_F(StressResultStoreThreads, EightAddersAndAMainQueueReaderLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kAddsEach = 200;
    auto& store = StressTestReporter::shared();
    store.setupWithThresholds({1, 2}, {"Write Value", "Read Value", "Per Operation Times", "Combined Iteration Times"});

    testsupport::MainQueueThread mainQueue;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto torn = std::make_shared<std::atomic<int>>(0);
    // Declared before it is assigned because the lambda captures it by reference to post itself
    // again; it must therefore outlive the last queued read.
    std::function<void()> read;
    read = [&store, stop, reads, torn, &read] {
        const auto perOperation = store.timeResultsForKey("Per Operation Times");
        const auto failed = store.failedForKey("Write Value");
        (void)store.summarizedResults();
        (void)store.timingForKey("Read Value");
        (void)store.mismatch();
        // Every record in a copy is whole.
        for (const auto& r : failed.value_or(StressTestReporter::RecordList{})) {
            if (r.sorted() != std::vector<std::string>{"testNum"}) torn->fetch_add(1);
        }
        reads->fetch_add(1);
        if (!stop->load()) platform::dispatch::Queue::main()->async(read);
    };
    platform::dispatch::Queue::main()->async(read);

    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&store, t] {
            for (int i = 0; i < kAddsEach; ++i) {
                // Gives each record its own number from 0 to 1599: thread 3 at i = 5 makes 605.
                const StressIterationRecord r({{"testNum", Value(t * kAddsEach + i)}}, {"testNum"});
                // Odd threads write and even ones read, so each key gets 4 × 200 = 800 times.
                store.addTimeResult(0.001 * i, t % 2 ? "Write Value" : "Read Value");
                store.addTimeResult(0.002 * i, "Combined Iteration Times");
                store.addFailedResult(r, "Write Value");
                store.addTimingResult(r, 2, "Read Value");
                store.addTimeoutResult(r, "Read Value");
                store.addMismatch(r);
            }
        });
    }
    for (auto& a : adders) a.join();
    // Setting the flag on the main queue puts it between two reads, never inside one. At most one
    // read is then still queued; it sees the flag and does not post itself again.
    mainQueue.runSync([stop] { stop->store(true); });
    // Waits behind that last read, so none is left to use the local `read` or change the counters.
    mainQueue.runSync([] {});

    const std::size_t all = kThreads * kAddsEach;
    EXPECT_EQ(store.timeResultsForKey("Write Value")->size(), all / 2);
    EXPECT_EQ(store.timeResultsForKey("Read Value")->size(), all / 2);
    // No thread adds to this key directly: the store files each write and read time here too, 800
    // + 800, but not the combined times.
    EXPECT_EQ(store.timeResultsForKey("Per Operation Times")->size(), all);
    EXPECT_EQ(store.timeResultsForKey("Combined Iteration Times")->size(), all);
    EXPECT_EQ(store.failedForKey("Write Value")->size(), all);
    EXPECT_EQ(store.timingForKey("Read Value")->forThreshold(2)->size(), all);
    EXPECT_EQ(store.timingForKey("Read Value")->timedOut.size(), all);
    EXPECT_EQ(store.mismatch()->size(), all);
    EXPECT_EQ(store.summarizedResults().at(2)["count"], Value(std::to_string(all) + " tests"));
    EXPECT_GT(reads->load(), 0);
    EXPECT_EQ(torn->load(), 0);
}

}  // namespace
