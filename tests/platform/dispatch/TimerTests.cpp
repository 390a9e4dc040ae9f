#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Timer.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;
using testsupport::waitUntil;

// Everything the timer service hands to `q` with a deadline up to now has run once a marker
// due now has run on the same serial queue (the service hands out due work in deadline order).
void flush(const std::shared_ptr<Queue>& q) {
    auto done = Semaphore::make();
    q->after(0s, [done] { done->signal(); });
    ASSERT_TRUE(done->waitFor(10s));
}

TEST(Timer, TenMinuteTimerFiresWhenTheClockHasMovedTenMinutes) {
    ManualClockScope manual;
    auto q = Queue::serial("test.timer.once");
    auto fired = std::make_shared<std::atomic<int>>(0);
    auto ranOn = std::make_shared<std::shared_ptr<Queue>>();
    auto timer = Timer::schedule(q, 10min, false, [fired, ranOn] {
        *ranOn = Queue::current();
        ++*fired;
    });
    manual.advance(9min + 59s);
    flush(q);
    EXPECT_EQ(*fired, 0);
    EXPECT_TRUE(timer->isValid());
    manual.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return *fired == 1; }, "the ten-minute timer"));
    EXPECT_EQ(*ranOn, q);
    manual.advance(1h);
    flush(q);
    EXPECT_EQ(*fired, 1);
    EXPECT_FALSE(timer->isValid());  // a one-shot timer is spent once it has fired
}

TEST(Timer, RepeatingTimerFiresPerIntervalUntilCancelled) {
    ManualClockScope manual;
    auto q = Queue::serial("test.timer.repeat");
    auto fired = std::make_shared<std::atomic<int>>(0);
    auto timer = Timer::schedule(q, 1s, true, [fired] { ++*fired; });
    struct CancelAtEnd {
        std::shared_ptr<Timer> timer;
        ~CancelAtEnd() { timer->cancel(); }
    } cancelAtEnd{timer};
    for (int i = 1; i <= 3; ++i) {
        manual.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return *fired == i; }, "a repeat"));
    }
    // Several intervals at once: one firing for each, counted from the previous deadline.
    manual.advance(3s + 500ms);
    ASSERT_TRUE(waitUntil([&] { return *fired == 6; }, "the catch-up firings"));
    manual.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return *fired == 7; }, "the firing on the original beat"));

    timer->cancel();
    EXPECT_FALSE(timer->isValid());
    manual.advance(10s);
    flush(q);
    EXPECT_EQ(*fired, 7);
}

// A timer cancelled before its deadline never fires, nor does a firing that the timer service
// has already handed to a queue that is busy when the timer is cancelled.
TEST(Timer, CancelledTimersDoNotFire) {
    ManualClockScope manual;
    auto q = Queue::serial("test.timer.cancel");
    auto fired = std::make_shared<std::atomic<int>>(0);
    for (const bool repeats : {false, true}) {
        auto early = Timer::schedule(q, 10min, repeats, [fired] { ++*fired; });
        early->cancel();
        EXPECT_FALSE(early->isValid());
    }

    // The queue is held by a task while the timer comes due; the timer is cancelled before the
    // queue gets to its firing.
    auto release = Semaphore::make();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    q->async([release, holding] {
        *holding = true;
        release->wait();
    });
    ASSERT_TRUE(waitUntil([&] { return holding->load(); }, "the queue to be held"));
    auto queued = Timer::schedule(q, 1s, false, [fired] { ++*fired; });
    manual.advance(1s);
    // The service hands out due work in deadline order: once a marker due now has run on another
    // queue, the timer's firing sits in the held queue.
    flush(Queue::serial("test.timer.cancel.other"));
    queued->cancel();
    release->signal();
    flush(q);
    EXPECT_EQ(*fired, 0);
}

TEST(Timer, KeepsItselfAliveWhileScheduled) {
    ManualClockScope manual;
    auto q = Queue::serial("test.timer.alive");
    auto fired = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<Timer> weak = Timer::schedule(q, 1s, true, [fired] { ++*fired; });
    manual.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return *fired == 2; }, "the unreferenced timer"));
    auto timer = weak.lock();
    ASSERT_NE(timer, nullptr);
    timer->cancel();
    timer.reset();
    flush(q);
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }, "the cancelled timer to be released"));
}

TEST(QueueAfter, RunsInDeadlineOrderUnderTheManualClock) {
    ManualClockScope manual;
    auto q = Queue::serial("test.after");
    struct Order {
        std::mutex m;
        std::vector<int> values;
    };
    auto order = std::make_shared<Order>();
    auto record = [order](int v) {
        return [order, v] {
            std::lock_guard lock(order->m);
            order->values.push_back(v);
        };
    };
    q->after(3s, record(3));
    q->after(1s, record(1));
    q->after(2s, record(2));
    manual.advance(1s);
    flush(q);
    {
        std::lock_guard lock(order->m);
        EXPECT_EQ(order->values, std::vector<int>{1});
    }
    manual.advance(2s);
    flush(q);
    std::lock_guard lock(order->m);
    EXPECT_EQ(order->values, (std::vector<int>{1, 2, 3}));
}

// A delay pending when another clock is installed keeps the time it had left on the new clock.
TEST(QueueAfter, PendingDelayMovesToANewlyInstalledClock) {
    auto q = Queue::serial("test.after.switch");
    auto ran = std::make_shared<std::atomic<bool>>(false);
    q->after(1h, [ran] { *ran = true; });
    ManualClockScope manual;
    manual.advance(59min);
    flush(q);
    EXPECT_FALSE(*ran);
    manual.advance(1min);
    EXPECT_TRUE(waitUntil([&] { return ran->load(); }, "the delayed task"));
}

}  // namespace
