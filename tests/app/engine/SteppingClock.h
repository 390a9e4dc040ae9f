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
        auto waiter = std::make_shared<Waiter>(Waiter{&cv, std::this_thread::get_id(), deadline});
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

    // Whether `thread` is blocked in a wait that ends at a time of this clock.
    bool isWaitingWithDeadline(std::thread::id thread) const {
        std::lock_guard reg(m_);
        return std::any_of(waiters_.begin(), waiters_.end(),
                           [&](const auto& w) { return w->thread == thread && w->deadline != forever(); });
    }

private:
    struct Waiter {
        std::condition_variable* cv;
        std::thread::id thread;
        TimePoint deadline;
    };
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
