#include "platform/dispatch/MainQueue.h"

#include <utility>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::dispatch::detail {

namespace {
// runUntil() looks at its condition at least this often in real time, so that a condition set by
// another thread without posting to the main queue is noticed whatever the clock does.
constexpr auto kPollSlice = std::chrono::milliseconds(10);

thread_local int tlLoopDepth = 0;
}  // namespace

// Claims the loop for the calling thread for the object's lifetime.
class MainQueue::Ownership {
public:
    explicit Ownership(MainQueue& q) : q_(q) {
        const auto me = std::this_thread::get_id();
        std::unique_lock lock(q_.m_);
        if (q_.depth_ > 0 && q_.owner_ != me) {
            PLATFORM_DEBUG_ASSERT(false, "RunLoop: the main run loop already runs on another thread");
            q_.ownerCv_.wait(lock, [this] { return q_.depth_ == 0; });
        }
        q_.owner_ = me;
        ++q_.depth_;
        ++tlLoopDepth;
    }
    ~Ownership() {
        std::lock_guard lock(q_.m_);
        --tlLoopDepth;
        if (--q_.depth_ == 0) {
            q_.owner_ = std::thread::id();
            q_.ownerCv_.notify_all();
        }
    }
    Ownership(const Ownership&) = delete;
    Ownership& operator=(const Ownership&) = delete;

private:
    MainQueue& q_;
};

MainQueue::MainQueue() : Queue("main", true) {}

const std::shared_ptr<MainQueue>& MainQueue::shared() {
    static foundation::ProcessWide<std::shared_ptr<MainQueue>> q(
        [] { return std::make_shared<MainQueue>(); });  // lives for the process
    return *q;
}

void MainQueue::async(Task task) {
    {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
        // The queue holds a token while it has tasks and none of its tasks runs: a running task's
        // thread carries one already, and a task blocked in a wait makes the queue wait with it.
        if (running_ == 0 && !queueToken_) {
            queueToken_ = true;
            Activity::queued();
        }
    }
    cv_.notify_all();
}

void MainQueue::runOne(std::unique_lock<std::mutex>& lock) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    const bool carried = std::exchange(queueToken_, false);  // a nested run's thread carries one
    if (carried) Activity::carry();
    ++running_;
    lock.unlock();
    {
        CurrentQueueScope scope(this);
        runTask(task);
    }
    task = nullptr;
    lock.lock();
    --running_;
    ranSinceIdle_ = true;
    if (!carried) return;
    // The token goes back to the queue while it has tasks, else to the idle observers' turn,
    // which is work that is due too.
    Activity::putDown();
    if (!tasks_.empty()) {
        queueToken_ = true;
    } else if (!idleTurnHeld_) {
        idleTurnHeld_ = true;
    } else {
        lock.unlock();
        Activity::release();
        lock.lock();
    }
}

void MainQueue::releaseIdleTurnLocked(std::unique_lock<std::mutex>& lock) {
    if (!idleTurnHeld_) return;
    idleTurnHeld_ = false;
    lock.unlock();
    Activity::release();
    lock.lock();
}

void MainQueue::notifyIdleLocked(std::unique_lock<std::mutex>& lock) {
    if (!ranSinceIdle_) return;
    ranSinceIdle_ = false;
    if (!idleObservers_.empty()) {
        auto observers = idleObservers_;
        lock.unlock();
        {
            CurrentQueueScope scope(this);
            for (const auto& [id, fn] : observers) (*fn)();
        }
        lock.lock();
    }
    releaseIdleTurnLocked(lock);
}

uint64_t MainQueue::addIdleObserver(std::function<void()> observer) {
    std::lock_guard lock(m_);
    const uint64_t id = nextObserverId_++;
    idleObservers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void MainQueue::removeIdleObserver(uint64_t id) {
    std::lock_guard lock(m_);
    std::erase_if(idleObservers_, [id](const auto& entry) { return entry.first == id; });
}

void MainQueue::run() {
    Ownership own(*this);
    std::unique_lock lock(m_);
    ++runs_;
    for (;;) {
        if (stopRequested_) {
            stopRequested_ = false;
            --runs_;
            releaseIdleTurnLocked(lock);
            return;
        }
        if (!tasks_.empty()) {
            runOne(lock);
            continue;
        }
        if (ranSinceIdle_) {
            notifyIdleLocked(lock);
            continue;
        }
        cv_.wait(lock, [this] { return !tasks_.empty() || stopRequested_; });
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, Clock::Duration timeout) {
    Ownership own(*this);
    const std::shared_ptr<Clock> clk = currentClock();
    const Clock::TimePoint deadline = clk->deadlineAfter(timeout);
    std::unique_lock lock(m_);
    discardStaleStopLocked();
    for (;;) {
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished) {
            releaseIdleTurnLocked(lock);
            return true;
        }
        if (!tasks_.empty()) {
            runOne(lock);
            continue;
        }
        if (ranSinceIdle_) {
            notifyIdleLocked(lock);
            continue;
        }
        if (clk->now() >= deadline) break;
        // The condition may be set by a thread that posts nothing: look again after a slice of
        // real time.  A clock that follows real time bounds the slice itself; on one that moves
        // when told, the wait looks at the slice while it waits for the clock.
        const auto sliceEnd = std::chrono::steady_clock::now() + kPollSlice;
        Activity::blockingWait(*clk, cv_, lock, clk->followsRealTime() ? std::min(deadline, clk->deadlineAfter(kPollSlice)) : deadline,
                               [&] { return !tasks_.empty() || std::chrono::steady_clock::now() >= sliceEnd; });
    }
    releaseIdleTurnLocked(lock);
    lock.unlock();
    return done();
}

int MainQueue::runOnce(std::chrono::milliseconds realWait) {
    Ownership own(*this);
    std::unique_lock lock(m_);
    discardStaleStopLocked();
    if (tasks_.empty() && realWait > std::chrono::milliseconds::zero()) {
        cv_.wait_for(lock, realWait, [this] { return !tasks_.empty(); });
    }
    const std::size_t due = tasks_.size();
    int ran = 0;
    while (static_cast<std::size_t>(ran) < due && !tasks_.empty()) {
        runOne(lock);
        ++ran;
    }
    if (tasks_.empty()) notifyIdleLocked(lock);
    releaseIdleTurnLocked(lock);
    return ran;
}

void MainQueue::discardStaleStopLocked() {
    // A stop() that found no run() is kept for the next run(), so that a loop started just after
    // the stop still ends.  When the queue is pumped by other means first, that run never came:
    // the stop is dropped so that it cannot end a later, unrelated run() at once.
    if (runs_ == 0) stopRequested_ = false;
}

void MainQueue::stop() {
    {
        std::lock_guard lock(m_);
        stopRequested_ = true;
    }
    cv_.notify_all();
}

bool MainQueue::runningOnThisThread() { return tlLoopDepth > 0; }

bool MainQueue::running() {
    std::lock_guard lock(m_);
    return depth_ > 0;
}

}  // namespace platform::dispatch::detail
