/*
 * Tests the manual clock, the scope that installs it for the process, and waiting on a condition
 * variable with a deadline. Time on the manual clock moves by advance(), so minutes pass without
 * real waiting. Where a second thread waits, it reports through an atomic that the test polls: -1
 * for no result yet, 0 for a timeout and 1 for a condition that was met.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Value.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenAdvancedAndCarriesTheWallClock) {
    ManualClock c(1000.0);
    const auto start = c.now();
    EXPECT_EQ(c.now(), start);
    c.advance(90s);
    EXPECT_EQ(c.now() - start, 90s);
    // The wall time is the base plus now(), and now() need not begin at zero, so the starting
    // reading is part of the sum.
    EXPECT_DOUBLE_EQ(c.wallSeconds(), 1000.0 + 90.0 + std::chrono::duration<double>(start).count());
}

TEST(ManualClock, DeadlineAfterSaturatesAtForever) {
    ManualClock c;
    c.advance(1h);
    // The clock stands past zero here, so a plain addition of the largest duration would overflow.
    // It has to end at forever() instead.
    EXPECT_EQ(c.deadlineAfter(Clock::Duration::max()), Clock::forever());
    EXPECT_EQ(c.deadlineAfter(5s), c.now() + 5s);
}

TEST(ManualClockScope, InstallsAndRestoresTheClock) {
    Clock* before = &platform::dispatch::clock();
    {
        ManualClockScope scope;
        EXPECT_EQ(&platform::dispatch::clock(), &scope.clock());
        EXPECT_EQ(currentClock().get(), &scope.clock());
        {
            // Scopes nest: each one brings back the clock that it found, so they must end in
            // reverse order.
            ManualClockScope inner;
            EXPECT_EQ(&platform::dispatch::clock(), &inner.clock());
        }
        EXPECT_EQ(&platform::dispatch::clock(), &scope.clock());
    }
    EXPECT_EQ(&platform::dispatch::clock(), before);
}

// A waiter blocked on the manual clock is released by advance() past its deadline, and by its
// condition before that.
TEST(ManualClockScope, DatesFollowTheInstalledClock) {
    ManualClockScope scope;
    const double before = platform::foundation::Date::now().secondsSince1970;
    EXPECT_DOUBLE_EQ(before, scope.clock().wallSeconds());
    scope.advance(10min);
    EXPECT_DOUBLE_EQ(platform::foundation::Date::now().secondsSince1970, before + 600.0);
}

TEST(ManualClock, WaitUntilEndsAtTheDeadlineOrWhenReady) {
    auto c = std::make_shared<ManualClock>();
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::atomic<int> result{-1};
    // Taken before the thread starts, so the outcome is the same whether the waiter is already
    // blocked when the clock moves or comes later.
    const auto deadline = c->deadlineAfter(10min);
    std::thread waiter([&] {
        std::unique_lock lock(m);
        result = c->waitUntil(cv, lock, deadline, [&] { return ready; }) ? 1 : 0;
    });
    // Nine minutes leave the deadline one minute away; the next step reaches it exactly, and that
    // must be enough.
    c->advance(9min);
    c->advance(1min);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result != -1; }, "the waiter to time out"));
    EXPECT_EQ(result, 0);
    waiter.join();

    result = -1;
    std::thread second([&] {
        std::unique_lock lock(m);
        result = c->waitUntil(cv, lock, Clock::forever(), [&] { return ready; }) ? 1 : 0;
    });
    {
        // The flag changes under the waiter's mutex, so the change cannot fall between its check
        // of the condition and its going to sleep.
        std::lock_guard lock(m);
        ready = true;
    }
    cv.notify_all();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result != -1; }, "the waiter to see its condition"));
    EXPECT_EQ(result, 1);
    second.join();
}

TEST(SystemClock, WaitWithPastDeadlineReturnsTheCondition) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    const auto past = platform::dispatch::clock().now() - 1s;
    EXPECT_FALSE(platform::dispatch::clock().waitUntil(cv, lock, past, [] { return false; }));
    // Even with the deadline gone the condition is evaluated, and it decides the result.
    EXPECT_TRUE(platform::dispatch::clock().waitUntil(cv, lock, past, [] { return true; }));
}

}  // namespace
