/*
 * Tests the order, the threads and the growth of the dispatch queues. Work goes in through async,
 * sync or asyncHere, and the tests note which queue and thread ran it. An empty sync on a serial
 * queue serves as a barrier: once it returns, the tasks queued before it have run and what they
 * wrote can be read. Tasks on the global queues have no such barrier, so those tests poll a flag
 * or a counter.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::dispatch;
using testsupport::waitUntil;

TEST(SerialQueue, RunsTasksInOrderOneAtATime) {
    auto q = Queue::serial("test.fifo");
    constexpr int kTasks = 2000;
    std::vector<int> order;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    for (int i = 0; i < kTasks; ++i) {
        q->async([&, i] {
            const int now = ++inFlight;
            int seen = maxInFlight.load();
            // Raises the recorded maximum to this task's count. A failed exchange reloads "seen",
            // so the loop ends once the maximum is at least "now".
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {}
            // The vector has no lock of its own. It relies on the queue running one task at a
            // time, the very thing tested here.
            order.push_back(i);
            --inFlight;
        });
    }
    q->sync([] {});  // FIFO: everything queued before has run
    std::vector<int> expected(kTasks);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(maxInFlight, 1);
}

// asyncHere: an idle serial queue runs the task, and what it queues on the same queue, on the
// calling thread before returning; a busy one takes it behind its tasks, in order.
TEST(SerialQueue, AsyncHereRunsOnTheCallerOnlyWhenIdle) {
    auto q = Queue::serial("test.here");
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> trace;
    q->asyncHere([&] {
        trace.push_back(std::string("first:") + (std::this_thread::get_id() == caller ? "caller" : "other") +
                        (Queue::current() == q ? ":on-queue" : ":off-queue"));
        // Queued from inside the running task. The trace is compared without a sync right after
        // asyncHere returns, so this one must have run by then as well.
        q->async([&] {
            trace.push_back(std::string("follow-up:") + (std::this_thread::get_id() == caller ? "caller" : "other"));
        });
    });
    ASSERT_EQ(trace, (std::vector<std::string>{"first:caller:on-queue", "follow-up:caller"}));
    EXPECT_EQ(Queue::current(), nullptr);

    auto gate = Semaphore::make(0);
    std::vector<int> order;
    // The semaphore starts at 0, so this task keeps the queue busy until the test signals.
    q->async([&] {
        gate->wait();
        order.push_back(1);
    });
    // A -2 in the result would mean that the calling thread ran the task although the queue was
    // busy.
    q->asyncHere([&] { order.push_back(std::this_thread::get_id() == caller ? -2 : 2); });
    EXPECT_TRUE(order.empty());  // queued behind the blocked task, not run here
    gate->signal();
    q->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Queue, CurrentAndLabelInsideTasks) {
    EXPECT_EQ(Queue::current(), nullptr);
    auto q = Queue::serial("test.label");
    EXPECT_EQ(q->label(), "test.label");
    EXPECT_TRUE(q->isSerial());
    EXPECT_FALSE(Queue::global()->isSerial());

    std::shared_ptr<Queue> seenSerial;
    q->sync([&] { seenSerial = Queue::current(); });
    EXPECT_EQ(seenSerial, q);

    std::atomic<bool> done{false};
    std::shared_ptr<Queue> seenGlobal;
    Queue::global(Priority::Low)->async([&] {
        // Stored before the atomic flag is set, so the test may read it once it has seen the flag.
        seenGlobal = Queue::current();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, "a global task"));
    EXPECT_EQ(seenGlobal, Queue::global(Priority::Low));

    bool onMain = false;
    std::shared_ptr<Queue> seenMain;
    Queue::main()->async([&] {
        onMain = Queue::isMainQueue();
        seenMain = Queue::current();
    });
    // The main queue needs a running loop, so this pumps it until the task has left its mark.
    ASSERT_TRUE(testsupport::pumpMainUntil([&] { return seenMain != nullptr; }, "a main task"));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seenMain->label(), Queue::main()->label());
    EXPECT_EQ(Queue::current(), nullptr);  // restored after the task
}

TEST(Queue, SyncReturnsAfterTheTaskRanAndNestsAcrossQueues) {
    auto a = Queue::serial("test.a");
    auto b = Queue::serial("test.b");
    std::vector<std::string> trace;
    a->sync([&] {
        trace.push_back("a:" + Queue::current()->label());
        b->sync([&] { trace.push_back("b:" + Queue::current()->label()); });
        trace.push_back("a:" + Queue::current()->label());  // restored after the nested sync
        Queue::global()->sync([&] { trace.push_back("g:" + Queue::current()->label()); });
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"a:test.a", "b:test.b", "a:test.a", "g:" + Queue::global()->label()}));
}

TEST(Queue, SyncOntoMainFromAnotherThreadRunsOnTheLoopThread) {
    // Gives the main queue a loop on another thread. With nobody running that loop, the sync below
    // would wait for good.
    testsupport::MainQueueThread mainThread;
    std::thread::id ranOn;
    bool wasMain = false;
    Queue::main()->sync([&] {
        ranOn = std::this_thread::get_id();
        wasMain = Queue::isMainQueue() && RunLoop::isRunningOnThisThread();
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(wasMain);
}

// sync onto a queue that the caller holds, directly or through a chain of syncs, would deadlock:
// a debug check, and the task still runs (inline) so that release builds go on.
TEST(Queue, SyncOntoAHeldQueueIsCaughtAndRunsInline) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "debug checks only";
    // Collects the messages of failed checks, so that the test can go on and count them.
    testsupport::AssertionCapture capture;
    auto a = Queue::serial("test.held.a");
    auto b = Queue::serial("test.held.b");
    int ran = 0;
    a->sync([&] { a->sync([&] { ++ran; }); });
    // The queue is held through a chain here: a runs a task that waits on b, whose task asks for a
    // again. The check must find a although b is the innermost queue. With the direct case above,
    // that makes two runs and two messages.
    a->sync([&] { b->sync([&] { a->sync([&] { ++ran; }); }); });
    EXPECT_EQ(ran, 2);
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_NE(capture.messages()[0].find("test.held.a"), std::string::npos);
}

// The pool grows while its threads block: every task waits until the last one has started.
TEST(GlobalQueue, GrowsWhenTasksBlockOnSemaphores) {
    constexpr int kTasks = 64;
    auto allStarted = Semaphore::make();
    // The counters are shared and captured by value, because tasks may still be running if the
    // wait below gives up and the test returns.
    auto started = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kTasks; ++i) {
        Queue::global()->async([=] {
            if (++*started == kTasks) {
                // The last task to start signals once for each of the 64, itself included. A pool
                // that stopped growing below 64 threads would never start that last task, and the
                // others would stay blocked.
                for (int k = 0; k < kTasks; ++k) allStarted->signal();
            }
            allStarted->wait();
            ++*finished;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return finished->load() == kTasks; }, "all blocked tasks to finish"));
}

// Threads that block without saying so (a plain condition variable) are covered by the watchdog.
TEST(GlobalQueue, GrowsWhenTasksBlockWithoutBlockingScope) {
    // More tasks than the processor has threads: 8 of them give 11 tasks. hardware_concurrency may
    // return 0 when the number is unknown, in which case the lower bound of 2 makes it 5.
    const int tasks = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 3;
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int started = 0;
        int finished = 0;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < tasks; ++i) {
        Queue::global(Priority::Background)->async([gate, tasks] {
            std::unique_lock lock(gate->m);
            if (++gate->started == tasks) gate->cv.notify_all();
            // The last task to arrive finds the condition already true and does not sleep. The
            // others give up the lock while they wait, which lets further tasks in to be counted.
            gate->cv.wait(lock, [&] { return gate->started == tasks; });
            ++gate->finished;
        });
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            // The counter is a plain int guarded by the gate's mutex, so the polling takes the
            // lock as well.
            std::lock_guard lock(gate->m);
            return gate->finished == tasks;
        },
        "tasks blocked outside any BlockingScope to finish"));
}

}  // namespace
