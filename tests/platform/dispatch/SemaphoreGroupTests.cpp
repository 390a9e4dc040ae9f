/*
 * Exercises blocking waits on counting semaphores and on groups, both by releasing them and by
 * letting them run out of time. A wait that has to block sits on a global queue or on its own
 * thread, while the test thread posts the signal, pumps the main queue or moves the manual clock.
 * Results come back through shared atomics or an Outcome, which the test thread polls or waits
 * for. Misuse is checked by capturing assertion messages, so the code carries on after the report
 * and its later state can be examined.
 */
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
#include "tests/support/Outcome.h"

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
        // This may run before the worker reaches its wait. The semaphore keeps the signal as a
        // count, so either order releases the worker.
        Queue::main()->async([sem] { sem->signal(); });
        if (pumped) {
            EXPECT_TRUE(testsupport::pumpMainUntil([&] { return released->load(); }, "the released worker"));
        } else {
            EXPECT_TRUE(waitUntil([&] { return released->load(); }, "the released worker"));
        }
    }
}

TEST(Semaphore, CountsSignals) {
    // The count goes 2, 1, 0 over the first two waits. The failed poll leaves it at 0, and the
    // signal raises it to 1 for the last poll.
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
    // Whether the wait took the signal, and how long it waited on the clock.
    auto result = testsupport::Outcome<std::pair<bool, Clock::Duration>>::make();
    std::thread waiter([&manual, sem, result] {
        const auto start = manual.clock().now();
        const bool took = sem->waitFor(30s);
        result->set({took, manual.clock().now() - start});
    });
    // The clock must stay still in the signalled case, because the elapsed time is expected to be
    // exactly zero.
    if (GetParam().signalFirst) {
        ASSERT_TRUE(result->wait()) << "the wait";
    } else {
        // Small repeated steps are needed because the waiter may read its start time late. A
        // single 30 s jump made before that would leave it waiting for a deadline nobody reaches.
        ASSERT_TRUE(dispatchtest::advanceUntil(manual, 1s, [&] { return result->peek().has_value(); }));
    }
    const auto [took, waited] = *result->peek();
    if (GetParam().signalFirst) {
        EXPECT_TRUE(took);
        EXPECT_EQ(waited, Clock::Duration::zero());
    } else {
        EXPECT_FALSE(took);
        // Not an exact match: the clock may step again before the waiter reads it. A start at 2 s
        // with the end read at 33 s gives 31 s.
        EXPECT_GE(waited, 30s);
    }
    waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, SemaphoreTimedWait,
                         testing::Values(TimedWaitCase{"signalled", true}, TimedWaitCase{"timesOut", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Semaphore, WaitOnTheMainQueueIsCaught) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "debug checks only";
    testsupport::AssertionCapture capture;
    // The count of 1 lets the wait return once the assertion is recorded. With 0 the task would
    // block the very thread that pumps it.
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
    // The queue is serial, so a notification posted too early, with the count still at 1, would
    // have run before this empty task returns.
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
    // The tasks hold a reference to the local counter, so they must all have finished before the
    // test returns.
    group->wait();
    EXPECT_EQ(ran, 20);
    EXPECT_TRUE(group->waitFor(0s));
}

TEST(Group, WaitForTimesOutUnderTheManualClock) {
    ManualClockScope manual;
    auto group = Group::make();
    group->enter();
    EXPECT_FALSE(group->waitFor(0s));
    auto timedOut = testsupport::Outcome<bool>::make();
    std::thread waiter([group, timedOut] { timedOut->set(group->waitFor(5min)); });
    ASSERT_TRUE(dispatchtest::advanceUntil(manual, 10s, [&] { return timedOut->peek().has_value(); }));
    EXPECT_FALSE(*timedOut->peek());
    waiter.join();

    auto drained = testsupport::Outcome<bool>::make();
    std::thread second([group, drained] { drained->set(group->waitFor(5min)); });
    // The clock no longer moves, so only this leave can end the second wait with true, whether it
    // comes before or after the wait begins.
    group->leave();
    const auto took = drained->wait();
    ASSERT_TRUE(took) << "the drained group";
    EXPECT_TRUE(*took);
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
    // Had the extra leave taken the count to -1, the enter would bring it back to 0 and this poll
    // would succeed.
    EXPECT_FALSE(group->waitFor(0s));
    group->leave();
    EXPECT_TRUE(group->waitFor(0s));
}

}  // namespace
