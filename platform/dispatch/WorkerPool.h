#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// The one process-wide pool of threads behind the global queues and the serial queues.
// One FIFO per priority, higher priorities first.  Threads start on demand up to the number of
// cores that are not blocked; a thread that enters a BlockingScope lets another start, and a
// watchdog starts one more when queued work has made no progress for a while (threads blocked
// in code that does not say so).  Threads beyond the core count leave after a spell of idleness.
class WorkerPool {
public:
    static WorkerPool& instance();

    // Queues `task`; while it runs, Queue::current() is `queue`.
    void submit(Priority priority, Task task, Queue* queue);

    static bool onWorkerThread();
    void blockingBegin();
    void blockingEnd();

    static constexpr int kMaxThreads = 512;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Job {
        Task task;
        Queue* queue = nullptr;
        SteadyTime queued;
    };

    WorkerPool();
    void workerMain();
    void watchdogMain();
    bool takeLocked(Job& out);
    void spawnLocked();
    bool shouldSpawnLocked() const;
    bool wakeOneLocked();

    std::mutex m_;
    std::condition_variable workCv_;
    std::condition_variable watchCv_;
    std::array<std::deque<Job>, 4> queues_;
    std::size_t pending_ = 0;
    int workers_ = 0;
    int waiting_ = 0;  // workers blocked in workCv_
    int blocked_ = 0;  // workers inside a BlockingScope
    int cores_;
    bool wakeInFlight_ = false;
    bool watchdogStarted_ = false;
    bool watchdogIdle_ = false;
    SteadyTime lastTake_;
};

}  // namespace platform::dispatch::detail
