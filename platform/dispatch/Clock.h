#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::dispatch {

// The one clock behind every wait and timer of the platform.  Time is monotonic nanoseconds
// from an arbitrary start.  Tests install a ManualClock and advance it instead of sleeping.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::nanoseconds;  // since the clock's start

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Wall-clock seconds since 1970, for dates.  The manual clock moves it with now().
    virtual double wallSeconds() const = 0;

    // Blocks on `cv` (with `lock` held on entry and exit) until `ready()` is true or the clock
    // reaches `deadline`.  Returns ready().  Spurious wake-ups are handled here.
    virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                           const std::function<bool()>& ready) = 0;

    // Whether the clock moves with real time by itself (the system's clock), so that a deadline on
    // it also bounds a wait in real time.
    virtual bool followsRealTime() const { return false; }
    // Whether timers on this clock are handed to their queues by whoever drives the clock, at
    // moments when everything waits, rather than by the timer service as soon as they are due.
    virtual bool firesTimersWhenIdle() const { return false; }

    // A deadline that never comes.
    static constexpr TimePoint forever() { return TimePoint::max(); }
    // now() + d, saturating at forever().
    TimePoint deadlineAfter(Duration d) const;
};

// The clock in force.  Initially the system's steady clock.
Clock& clock();
std::shared_ptr<Clock> currentClock();
// Installs `c` (nullptr restores the system clock).  Waits already blocked keep the clock they
// started with; install the clock before starting the work under test.
void setClock(std::shared_ptr<Clock> c);

// A clock that moves only when told.  Waiters blocked on it are woken by advance().
class ManualClock : public Clock {
public:
    explicit ManualClock(double wallSecondsAtStart = 1.7e9);
    TimePoint now() const override;
    double wallSeconds() const override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                   const std::function<bool()>& ready) override;
    void advance(Duration d);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// RAII: installs a ManualClock for a scope and restores the previous clock after it.
class ManualClockScope {
public:
    ManualClockScope();
    ~ManualClockScope();
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
    ManualClock& clock() { return *clock_; }
    void advance(Clock::Duration d) { clock_->advance(d); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace platform::dispatch
