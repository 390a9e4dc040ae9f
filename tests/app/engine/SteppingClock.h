#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace enginetest {

// A manual clock that also knows which threads are blocked on it, so that a test can move time
// only while the operation under test waits for time to pass (and not while it is busy, which
// would make its measured duration longer than the one it waited for).
class SteppingClock : public platform::dispatch::Clock {
public:
    TimePoint now() const override { return TimePoint(nowNs_.load(std::memory_order_acquire)); }
    double wallSeconds() const override { return 1.7e9 + std::chrono::duration<double>(now()).count(); }

    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                   const std::function<bool()>& ready) override {
        if (ready()) return true;
        if (now() >= deadline) return false;
        auto waiter =
            std::make_shared<Waiter>(Waiter{&cv, std::this_thread::get_id(), deadline, lock.mutex(), &ready});
        {
            // Lock order as the platform's manual clock: the waiter's mutex (held), then ours.
            std::lock_guard reg(m_);
            waiters_.push_back(waiter);
        }
        bool result = false;
        for (;;) {
            if (ready()) {
                result = true;
                break;
            }
            if (now() >= deadline) break;
            // advance() notifies without the waiter's mutex: a wake-up lost in between is caught
            // by the next round.
            cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        {
            std::lock_guard reg(m_);
            waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
        }
        return result;
    }

    void advance(Duration d) {
        if (d <= Duration::zero()) return;
        std::lock_guard reg(m_);
        const auto next = now().count() > TimePoint::max().count() - d.count() ? TimePoint::max() : now() + d;
        nowNs_.store(next.count(), std::memory_order_release);
        for (const auto& w : waiters_) w->cv->notify_all();
    }

    // Whether `thread` is blocked in a wait that ends at a time of this clock and that nothing has
    // released yet.
    bool isWaitingWithDeadline(std::thread::id thread) const {
        return state(thread) == WaitState::Waiting;
    }

    // Whether `thread` was released from a wait on this clock but has not run on yet (a loaded
    // machine can take a while to schedule it): time must not move meanwhile.
    bool isWaking(std::thread::id thread) const { return state(thread) == WaitState::Waking; }

private:
    struct Waiter {
        std::condition_variable* cv;
        std::thread::id thread;
        TimePoint deadline;
        std::mutex* mutex;                  // the waiter's own, held by it except while it waits
        const std::function<bool()>* ready;  // read only with `mutex` held
    };
    enum class WaitState { None, Waiting, Waking };

    // A registered waiter is alive (it unregisters under m_, which this holds), so its mutex and
    // predicate may be used; try_lock never blocks, so the waiter's lock order (its mutex, then
    // m_) cannot deadlock with this.  A mutex someone holds means the waiter is running or about
    // to: waking.
    WaitState state(std::thread::id thread) const {
        std::lock_guard reg(m_);
        for (const auto& w : waiters_) {
            if (w->thread != thread || w->deadline == forever()) continue;
            std::unique_lock theirs(*w->mutex, std::try_to_lock);
            if (!theirs.owns_lock()) return WaitState::Waking;
            return (*w->ready)() ? WaitState::Waking : WaitState::Waiting;
        }
        return WaitState::None;
    }

    std::atomic<std::int64_t> nowNs_{0};
    mutable std::mutex m_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Installs a SteppingClock for a scope and puts the previous clock back after it.
class SteppingClockScope {
public:
    SteppingClockScope() : clock_(std::make_shared<SteppingClock>()), previous_(platform::dispatch::currentClock()) {
        platform::dispatch::setClock(clock_);
    }
    ~SteppingClockScope() { platform::dispatch::setClock(previous_); }
    SteppingClockScope(const SteppingClockScope&) = delete;
    SteppingClockScope& operator=(const SteppingClockScope&) = delete;

    SteppingClock& clock() { return *clock_; }
    void advance(platform::dispatch::Clock::Duration d) { clock_->advance(d); }

private:
    std::shared_ptr<SteppingClock> clock_;
    std::shared_ptr<platform::dispatch::Clock> previous_;
};

}  // namespace enginetest
