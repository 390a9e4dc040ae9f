#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::dispatch::detail {

namespace {
// Queued work that has not moved for this long while no thread is free gets one more thread.
constexpr auto kStarvation = std::chrono::milliseconds(50);
constexpr auto kWatchdogTick = std::chrono::milliseconds(25);
// Threads above the core count leave after this much idleness.
constexpr auto kIdleExit = std::chrono::seconds(5);

thread_local bool tlWorker = false;
}  // namespace

WorkerPool& WorkerPool::instance() {
    // Never destroyed: detached workers may still touch it while the process exits.
    static foundation::ProcessWide<WorkerPool> pool([] { return WorkerPool(); });
    return *pool;
}

WorkerPool::WorkerPool()
    : cores_(std::max(2, static_cast<int>(std::thread::hardware_concurrency()))),
      lastTake_(std::chrono::steady_clock::now()) {}

bool WorkerPool::onWorkerThread() { return tlWorker; }

bool WorkerPool::shouldSpawnLocked() const {
    return pending_ > static_cast<std::size_t>(waiting_) && workers_ - blocked_ < cores_ && workers_ < kMaxThreads;
}

void WorkerPool::spawnLocked() {
    if (workers_ >= kMaxThreads) return;
    ++workers_;
    try {
        std::thread([this] { workerMain(); }).detach();
    } catch (const std::system_error&) {
        --workers_;  // out of threads: the ones there are carry on
    }
    if (!watchdogStarted_) {
        try {
            std::thread([this] { watchdogMain(); }).detach();
            watchdogStarted_ = true;
        } catch (const std::system_error&) {}
    }
}

void WorkerPool::submit(Priority priority, Task task, Queue* queue) {
    bool wake = false;
    Activity::queued();
    {
        std::lock_guard lock(m_);
        queues_[static_cast<std::size_t>(priority)].push_back(
            Job{std::move(task), queue, std::chrono::steady_clock::now()});
        ++pending_;
        if (shouldSpawnLocked()) spawnLocked();
        wake = wakeOneLocked();
        if (watchdogIdle_) watchCv_.notify_one();
    }
    if (wake) workCv_.notify_one();
}

bool WorkerPool::wakeOneLocked() {
    // One wake-up in flight at a time; the woken thread passes it on while work remains, so a
    // burst of small tasks does not wake every sleeper once per task.
    if (waiting_ == 0 || wakeInFlight_) return false;
    wakeInFlight_ = true;
    return true;
}

bool WorkerPool::takeLocked(Job& out) {
    for (auto& q : queues_) {
        if (!q.empty()) {
            out = std::move(q.front());
            q.pop_front();
            --pending_;
            lastTake_ = std::chrono::steady_clock::now();
            return true;
        }
    }
    return false;
}

void WorkerPool::workerMain() {
    tlWorker = true;
    std::unique_lock lock(m_);
    for (;;) {
        Job job;
        if (takeLocked(job)) {
            const bool passOn = pending_ > 0 && wakeOneLocked();
            lock.unlock();
            if (passOn) workCv_.notify_one();
            {
                Activity::TaskScope counted;
                {
                    CurrentQueueScope scope(job.queue);
                    runTask(job.task);
                }
                job.task = nullptr;  // the task's captures are released outside the lock
            }
            lock.lock();
            continue;
        }
        ++waiting_;
        // No predicate loop inside the wait: every wake-up must clear wakeInFlight_, even one
        // whose task another thread took first, or later submissions would wake no one.
        const bool timedOut = workCv_.wait_for(lock, kIdleExit) == std::cv_status::timeout;
        --waiting_;
        wakeInFlight_ = false;
        if (pending_ > 0) continue;
        if (timedOut && workers_ > cores_) {
            --workers_;
            return;
        }
    }
}

void WorkerPool::watchdogMain() {
    std::unique_lock lock(m_);
    for (;;) {
        if (pending_ == 0) {
            watchdogIdle_ = true;
            watchCv_.wait(lock, [this] { return pending_ > 0; });
            watchdogIdle_ = false;
        }
        watchCv_.wait_for(lock, kWatchdogTick);
        if (pending_ == 0 || waiting_ > 0 || workers_ >= kMaxThreads) continue;
        const auto now = std::chrono::steady_clock::now();
        SteadyTime oldest = now;
        for (const auto& q : queues_) {
            if (!q.empty()) oldest = std::min(oldest, q.front().queued);
        }
        if (now - oldest > kStarvation && now - lastTake_ > kStarvation) {
            spawnLocked();
            lastTake_ = now;  // give the new thread a tick to pick the work up
        }
    }
}

void WorkerPool::blockingBegin() {
    std::lock_guard lock(m_);
    ++blocked_;
    if (pending_ > static_cast<std::size_t>(waiting_) && workers_ < kMaxThreads) spawnLocked();
}

void WorkerPool::blockingEnd() {
    std::lock_guard lock(m_);
    --blocked_;
}

}  // namespace platform::dispatch::detail
