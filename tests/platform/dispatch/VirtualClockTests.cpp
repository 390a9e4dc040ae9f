#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Timer.h"
#include "platform/dispatch/VirtualClock.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;
using Duration = Clock::Duration;

// Real-time noise: a yield or a short sleep at a random point, so that the threads involved
// reach their waits in every order.
class Jitter {
public:
    explicit Jitter(unsigned seed) : state_(std::make_shared<State>(seed)) {}
    void operator()() const {
        int pick = 0;
        {
            std::lock_guard lock(state_->m);
            pick = std::uniform_int_distribution<int>(0, 9)(state_->rng);
        }
        if (pick < 4) return;
        if (pick < 7) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (pick - 6)));
    }

private:
    struct State {
        explicit State(unsigned seed) : rng(seed) {}
        std::mutex m;
        std::mt19937 rng;
    };
    std::shared_ptr<State> state_;
};

struct Measured {
    bool took = false;
    Duration elapsed{0};
};

// A worker on a global queue waits up to 10 s on a semaphore that other work signals at 4 s of
// virtual time: whatever the order in which the threads get to run, it waits exactly 4 s.
TEST(VirtualClock, AWaitEndsExactlyWhenTheSignalComesWhateverTheScheduling) {
    struct Case {
        const char* name;
        // Arranges for `sem` to be signalled at 4 s, from another queue.
        std::function<void(const std::shared_ptr<Semaphore>&, const Jitter&)> signalAt4s;
    };
    const std::vector<Case> cases = {
        {"a task queued to run after 4 s",
         [](const std::shared_ptr<Semaphore>& sem, const Jitter& jitter) {
             Queue::serial("signaller")->after(4s, [sem, jitter] {
                 jitter();
                 sem->signal();
             });
         }},
        {"a task that waits 4 s itself, then signals",
         [](const std::shared_ptr<Semaphore>& sem, const Jitter& jitter) {
             Queue::serial("signaller")->async([sem, jitter] {
                 jitter();
                 (void)Semaphore::make()->waitFor(4s);
                 jitter();
                 sem->signal();
             });
         }},
        {"a one-shot timer whose handler hops through the main queue",
         [](const std::shared_ptr<Semaphore>& sem, const Jitter& jitter) {
             Timer::schedule(Queue::global(Priority::Low), 4s, false, [sem, jitter] {
                 jitter();
                 Queue::main()->async([sem, jitter] {
                     jitter();
                     sem->signal();
                 });
             });
         }},
    };
    testsupport::MainQueueThread mainQueue;
    VirtualClockScope scope;
    constexpr int kRepetitions = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jitter jitter(20261217);
        int exact = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            auto sem = Semaphore::make();
            auto result = std::make_shared<Measured>();
            auto finished = std::make_shared<std::atomic<bool>>(false);
            Queue::global(Priority::High)->async([sem, result, finished, jitter] {
                jitter();
                const auto start = platform::dispatch::clock().now();
                result->took = sem->waitFor(10s);
                result->elapsed = platform::dispatch::clock().now() - start;
                jitter();
                finished->store(true);
            });
            jitter();
            c.signalAt4s(sem, jitter);
            ASSERT_TRUE(scope->fastForwardUntil([&] { return finished->load(); }, 1min)) << scope->lastProblem();
            ASSERT_TRUE(result->took) << "repetition " << i;
            if (result->elapsed == 4s) {
                ++exact;
            } else {
                ADD_FAILURE() << "repetition " << i << " measured " << result->elapsed.count() << " ns";
            }
        }
        EXPECT_EQ(exact, kRepetitions);
    }
}

// Time stays put while anything can still run: a queued task, a task on the main queue, a worker
// released by a signal that the scheduler has not run yet, a group's waiter.
TEST(VirtualClock, TimeDoesNotMoveWhileWorkIsRunnable) {
    testsupport::MainQueueThread mainQueue;
    VirtualClockScope scope;
    auto sem = Semaphore::make();
    auto group = Group::make();
    auto waited = std::make_shared<std::atomic<std::int64_t>>(-1);
    group->async(Queue::global(), [sem, waited] {
        const auto start = platform::dispatch::clock().now();
        (void)sem->waitFor(30s);
        waited->store((platform::dispatch::clock().now() - start).count());
    });
    // Real work on the main queue, then a chain of hops through two queues, each with real
    // sleeps, before the signal: none of it is time on the clock.
    Queue::main()->async([sem] {
        std::this_thread::sleep_for(2ms);
        Queue::serial("hop")->async([sem] {
            std::this_thread::sleep_for(2ms);
            Queue::global(Priority::Background)->async([sem] {
                std::this_thread::sleep_for(2ms);
                sem->signal();
            });
        });
    });
    auto joined = std::make_shared<std::atomic<bool>>(false);
    Queue::global()->async([group, joined] {
        group->wait();
        joined->store(true);
    });
    ASSERT_TRUE(scope->fastForwardUntil([&] { return joined->load(); }, 1h)) << scope->lastProblem();
    EXPECT_EQ(waited->load(), 0);
    EXPECT_EQ(scope->now(), Duration(0));
}

// fastForwardBy stops at every deadline on the way and ends idle at the target; time moved by
// the clock is seen by dates too.
TEST(VirtualClock, FastForwardByRunsWhatFallsDueOnTheWayAndStopsAtTheTarget) {
    testsupport::MainQueueThread mainQueue;
    VirtualClockScope scope;
    const double wallAtStart = scope->wallSeconds();
    auto fired = std::make_shared<std::vector<Duration>>();
    auto m = std::make_shared<std::mutex>();
    auto record = [fired, m] {
        std::lock_guard lock(*m);
        fired->push_back(platform::dispatch::clock().now());
    };
    Queue::main()->after(3s, record);
    Queue::global()->after(7s, record);
    auto repeating = Timer::schedule(Queue::serial("tick"), 2s, true, record);

    ASSERT_TRUE(scope->fastForwardBy(5s)) << scope->lastProblem();
    EXPECT_EQ(scope->now(), Duration(5s));
    EXPECT_DOUBLE_EQ(scope->wallSeconds(), wallAtStart + 5);
    {
        std::lock_guard lock(*m);
        EXPECT_EQ(*fired, (std::vector<Duration>{2s, 3s, 4s}));
    }
    repeating->cancel();
    ASSERT_TRUE(scope->fastForwardUntilNoTasksRemain()) << scope->lastProblem();
    EXPECT_EQ(scope->now(), Duration(7s));
    std::lock_guard lock(*m);
    EXPECT_EQ(fired->back(), Duration(7s));
}

// What cannot end is reported rather than waited for: a condition that nothing left can make
// true, a repeating timer that never runs out, a task blocked outside the dispatch layer.
TEST(VirtualClock, ReportsWhatCannotEnd) {
    VirtualClockScope scope;
    // A worker that waits, without a time limit, for the semaphore it is given.
    auto blockedWorker = [] {
        auto sem = Semaphore::make();
        auto done = std::make_shared<std::atomic<bool>>(false);
        Queue::global()->async([sem, done] {
            sem->wait();
            done->store(true);
        });
        return std::pair{sem, done};
    };
    {
        SCOPED_TRACE("nothing left that time could release");
        auto [sem, done] = blockedWorker();
        ASSERT_TRUE(scope->runUntilIdle()) << scope->lastProblem();
        scope->setRealLimit(100ms);
        EXPECT_FALSE(scope->fastForwardUntil([&] { return done->load(); }, 1h));
        EXPECT_NE(scope->lastProblem().find("without a deadline"), std::string::npos) << scope->lastProblem();
        scope->setRealLimit(30s);
        sem->signal();
        ASSERT_TRUE(scope->fastForwardUntil([&] { return done->load(); }, 1h)) << scope->lastProblem();
    }
    {
        SCOPED_TRACE("a repeating timer");
        auto timer = Timer::schedule(Queue::global(), 1h, true, [] {});
        EXPECT_FALSE(scope->fastForwardUntilNoTasksRemain(5h));
        timer->cancel();
        EXPECT_TRUE(scope->fastForwardUntilNoTasksRemain()) << scope->lastProblem();
    }
    {
        SCOPED_TRACE("released from outside while the driver waits");
        auto [sem, done] = blockedWorker();
        ASSERT_TRUE(scope->runUntilIdle()) << scope->lastProblem();
        std::thread outside([sem = sem] {
            std::this_thread::sleep_for(20ms);
            sem->signal();
        });
        EXPECT_TRUE(scope->fastForwardUntil([&] { return done->load(); }, 1h)) << scope->lastProblem();
        outside.join();
    }
    {
        SCOPED_TRACE("a task blocked outside the dispatch layer");
        struct Gate {
            std::mutex m;
            std::condition_variable cv;
            bool open = false;
        };
        auto gate = std::make_shared<Gate>();
        Queue::global()->async([gate] {
            std::unique_lock lock(gate->m);
            gate->cv.wait(lock, [&] { return gate->open; });
        });
        scope->setRealLimit(100ms);
        EXPECT_FALSE(scope->runUntilIdle());
        EXPECT_NE(scope->lastProblem().find("runnable or running"), std::string::npos) << scope->lastProblem();
        {
            std::lock_guard lock(gate->m);
            gate->open = true;
        }
        gate->cv.notify_all();
        scope->setRealLimit(30s);
        EXPECT_TRUE(scope->runUntilIdle()) << scope->lastProblem();
    }
}

}  // namespace
