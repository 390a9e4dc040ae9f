#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(RunLoop, RunUntilStopsWhenTheConditionHolds) {
    int steps = 0;
    std::function<void()> step = [&] {
        if (++steps < 5) Queue::main()->async(step);
    };
    Queue::main()->async(step);
    EXPECT_TRUE(RunLoop::runUntil([&] { return steps == 5; }, 10s));
    EXPECT_FALSE(RunLoop::isRunningOnThisThread());
}

// A condition set by another thread without posting to the main queue is still noticed, even
// while the manual clock stands still.
TEST(RunLoop, RunUntilSeesAConditionSetElsewhere) {
    ManualClockScope manual;
    std::atomic<bool> flag{false};
    Queue::global()->async([&] { flag = true; });
    EXPECT_TRUE(RunLoop::runUntil([&] { return flag.load(); }));
}

TEST(RunLoop, RunUntilTimesOutOnTheManualClock) {
    ManualClockScope manual;
    const auto start = manual.clock().now();
    Queue::main()->async([&] { manual.advance(29s); });
    Queue::main()->async([&] { manual.advance(1s); });
    EXPECT_FALSE(RunLoop::runUntil([] { return false; }, 30s));
    EXPECT_EQ(manual.clock().now() - start, 30s);
}

TEST(RunLoop, RunOnceRunsOnlyTheTasksDueNow) {
    int ran = 0;
    Queue::main()->async([&] {
        ++ran;
        Queue::main()->async([&] { ++ran; });  // queued for the next pass
    });
    EXPECT_EQ(RunLoop::runOnce(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(RunLoop::runOnce(), 1);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(RunLoop::runOnce(), 0);
}

TEST(RunLoop, StopEndsRunAfterTheCurrentTask) {
    std::atomic<bool> running{false};
    std::atomic<bool> returned{false};
    std::atomic<int> ran{0};
    std::thread loop([&] {
        Queue::main()->async([&] { running = true; });
        RunLoop::run();
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return running.load(); }, "the loop to run"));
    Queue::main()->async([&] {
        RunLoop::stop();
        ++ran;  // the current task finishes
    });
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }, "run() to return"));
    EXPECT_EQ(ran, 1);
    loop.join();
}

// A stop() that comes before run() starts is kept for that run(); one that no run() takes is
// dropped when the queue is pumped, so it cannot end a later run() at once.
TEST(RunLoop, StopBeforeRunIsKeptUntilTheQueueIsPumped) {
    RunLoop::stop();
    RunLoop::run();  // returns: the stop was kept

    RunLoop::stop();
    RunLoop::runOnce();
    std::atomic<bool> ran{false};
    std::thread loop([] { RunLoop::run(); });
    Queue::main()->async([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }, "a task on the later loop"));
    RunLoop::stop();
    loop.join();
}

}  // namespace

namespace {

// Idle observers: once per burst of work, on the main queue, whatever the loop is driven by.
struct IdleCase {
    const char* name;
    std::function<void(const std::function<bool()>& done)> drive;
};

class RunLoopIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(RunLoopIdle, ObserversRunOnceAfterEachBurstOnTheMainQueue) {
    std::atomic<int> idles{0};
    std::atomic<bool> onMain{true};
    std::atomic<int> seenAtFirstIdle{-1};
    std::atomic<int> ran{0};
    const uint64_t id = RunLoop::addIdleObserver([&] {
        if (!Queue::isMainQueue()) onMain = false;
        if (idles++ == 0) seenAtFirstIdle = ran.load();
    });
    for (int i = 0; i < 3; ++i) Queue::main()->async([&] { ++ran; });
    GetParam().drive([&] { return idles.load() >= 1; });
    EXPECT_EQ(idles.load(), 1) << "a burst of three tasks makes one idle turn";
    EXPECT_EQ(seenAtFirstIdle.load(), 3) << "the observer runs after the whole burst";
    EXPECT_TRUE(onMain.load());

    // Nothing ran: no idle turn.  A later task: one more.
    GetParam().drive([] { return true; });
    EXPECT_EQ(idles.load(), 1);
    Queue::main()->async([&] { ++ran; });
    GetParam().drive([&] { return idles.load() >= 2; });
    EXPECT_EQ(idles.load(), 2);

    RunLoop::removeIdleObserver(id);
    Queue::main()->async([&] { ++ran; });
    GetParam().drive([&] { return ran == 5; });
    EXPECT_EQ(idles.load(), 2) << "a removed observer is not called";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, RunLoopIdle,
    ::testing::Values(
        IdleCase{"runOnce", [](const std::function<bool()>&) { RunLoop::runOnce(); }},
        IdleCase{"runUntil", [](const std::function<bool()>& done) { RunLoop::runUntil(done, 5s); }},
        IdleCase{"run",
                 [](const std::function<bool()>& done) {
                     // run() on another thread, stopped once the condition holds and it went idle.
                     std::thread loop([] { RunLoop::run(); });
                     waitUntil(done, "the idle observer");
                     RunLoop::stop();
                     loop.join();
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
