#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "tests/platform/dispatch/DispatchTestHelpers.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;
using testsupport::waitUntil;

// A worker blocked on a semaphore is released by a task on the main queue, whether the main
// loop runs on a helper thread or is pumped by the test.
TEST(Semaphore, WorkerIsReleasedByAMainQueueTask) {
    for (const bool pumped : {false, true}) {
        SCOPED_TRACE(pumped ? "pumped" : "main loop on a helper thread");
        std::optional<testsupport::MainQueueThread> mainThread;
        if (!pumped) mainThread.emplace();
        auto sem = Semaphore::make();
        auto released = std::make_shared<std::atomic<bool>>(false);
        Queue::global()->async([sem, released] {
            sem->wait();
            *released = true;
        });
        Queue::main()->async([sem] { sem->signal(); });
        if (pumped) {
            EXPECT_TRUE(testsupport::pumpMainUntil([&] { return released->load(); }, "the released worker"));
        } else {
            EXPECT_TRUE(waitUntil([&] { return released->load(); }, "the released worker"));
        }
    }
}

TEST(Semaphore, CountsSignals) {
    Semaphore sem(2);
    EXPECT_TRUE(sem.waitFor(0s));
    sem.wait();
    EXPECT_FALSE(sem.waitFor(0s));
    sem.signal();
    EXPECT_TRUE(sem.waitFor(0s));
}

struct TimedWaitCase {
    const char* name;
    bool signalFirst;
};

// A 30 s wait on the manual clock: signalled first it takes the signal; otherwise it times out
// once the clock has moved 30 s, with no real waiting.
class SemaphoreTimedWait : public testing::TestWithParam<TimedWaitCase> {};

TEST_P(SemaphoreTimedWait, UnderTheManualClock) {
    ManualClockScope manual;
    auto sem = Semaphore::make();
    if (GetParam().signalFirst) sem->signal();
    std::atomic<int> result{-1};
    std::atomic<Clock::Duration::rep> waited{-1};
    std::thread waiter([&] {
        const auto start = manual.clock().now();
        const bool took = sem->waitFor(30s);
        waited = (manual.clock().now() - start).count();
        result = took ? 1 : 0;  // last: the test reads `waited` once it sees the result
    });
    if (GetParam().signalFirst) {
        ASSERT_TRUE(waitUntil([&] { return result != -1; }, "the wait"));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(waited, 0);
    } else {
        ASSERT_TRUE(dispatchtest::advanceUntil(manual, 1s, [&] { return result != -1; }));
        EXPECT_EQ(result, 0);
        EXPECT_GE(Clock::Duration(waited.load()), 30s);
    }
    waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, SemaphoreTimedWait,
                         testing::Values(TimedWaitCase{"signalled", true}, TimedWaitCase{"timesOut", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Semaphore, WaitOnTheMainQueueIsCaught) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "debug checks only";
    testsupport::AssertionCapture capture;
    auto sem = Semaphore::make(1);
    bool done = false;
    Queue::main()->async([&] {
        sem->wait();  // caught even though it would not block this time
        done = true;
    });
    ASSERT_TRUE(testsupport::pumpMainUntil([&] { return done; }, "the main task"));
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].find("main queue"), std::string::npos);
}

TEST(Group, NotifiesOnceAllHaveLeft) {
    auto group = Group::make();
    auto q = Queue::serial("test.group");
    std::atomic<bool> notified{false};
    group->enter();
    group->enter();
    group->notify(q, [&] { notified = true; });
    group->leave();
    q->sync([] {});
    EXPECT_FALSE(notified);
    group->leave();
    ASSERT_TRUE(waitUntil([&] { return notified.load(); }, "the group notification"));

    // An empty group notifies at once.
    std::atomic<bool> again{false};
    group->notify(q, [&] { again = true; });
    EXPECT_TRUE(waitUntil([&] { return again.load(); }, "the notification of an empty group"));
}

TEST(Group, AsyncTasksAreWaitedFor) {
    auto group = Group::make();
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) group->async(Queue::global(), [&] { ++ran; });
    group->wait();
    EXPECT_EQ(ran, 20);
    EXPECT_TRUE(group->waitFor(0s));
}

TEST(Group, WaitForTimesOutUnderTheManualClock) {
    ManualClockScope manual;
    auto group = Group::make();
    group->enter();
    EXPECT_FALSE(group->waitFor(0s));
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = group->waitFor(5min) ? 1 : 0; });
    ASSERT_TRUE(dispatchtest::advanceUntil(manual, 10s, [&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    waiter.join();

    result = -1;
    std::thread second([&] { result = group->waitFor(5min) ? 1 : 0; });
    group->leave();
    ASSERT_TRUE(waitUntil([&] { return result != -1; }, "the drained group"));
    EXPECT_EQ(result, 1);
    second.join();
}

TEST(Group, LeavingMoreThanEnteredIsCaught) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "debug checks only";
    testsupport::AssertionCapture capture;
    auto group = Group::make();
    group->enter();
    group->leave();
    group->leave();
    ASSERT_EQ(capture.messages().size(), 1u);
    // The count did not go negative: one enter and one leave drain it again.
    group->enter();
    EXPECT_FALSE(group->waitFor(0s));
    group->leave();
    EXPECT_TRUE(group->waitFor(0s));
}

}  // namespace
