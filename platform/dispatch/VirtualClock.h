#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

// The clock of tests that wait: time moves only when nothing else can happen.  The test's thread
// drives it; time then jumps, exactly, to the earliest deadline among the blocked waits and the
// pending timers, and what becomes due runs before it moves again.  Timers, a zero delay's
// included, fire only at such quiet moments, so work that races a timer in real time (a search
// that looks once before its results come in) takes the same path on every run.  "Nothing else can happen"
// means no task is queued or running on any queue (the main queue included, with its idle
// observers), and every thread of the dispatch layer is blocked in one of its waits (a semaphore,
// a group, a sync, a nested run of the main loop) with its condition still false.  So a figure
// measured on this clock does not depend on how fast the machine runs the work in between.
//
// Work the test starts on threads of its own, outside the dispatch layer, is invisible to it: run
// it on a queue.  The driving calls bound their real-time wait for quiescence by `realLimit()`
// and return false when it passes (something runs without end, or blocks outside the dispatch
// layer); `lastProblem()` then says what.
//
//     VirtualClockScope clock;
//     Queue::global()->async([&] { took = sem->waitFor(10s); });
//     ASSERT_TRUE(clock.clock().fastForwardUntilNoTasksRemain());
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double wallSecondsAtStart = 1.7e9);

    TimePoint now() const override;
    double wallSeconds() const override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                   const std::function<bool()>& ready) override;
    // A timer fires at the first moment, at or after its deadline, when everything waits: after
    // whatever was runnable when it fell due, and, at a deadline shared with waits, after them.
    bool firesTimersWhenIdle() const override { return true; }

    // Runs what can run now, without moving time, until everything waits.
    [[nodiscard]] bool runUntilIdle();
    // Moves time forward by `d`, stopping at every deadline on the way to let what it releases
    // run; ends idle at now() + d.
    [[nodiscard]] bool fastForwardBy(Duration d);
    // Moves time from deadline to deadline until no wait with a deadline and no timer remains,
    // or `limit` of virtual time has passed (false: a repeating timer, or a wait that never ends).
    [[nodiscard]] bool fastForwardUntilNoTasksRemain(Duration limit = std::chrono::hours(24));
    // Moves time from deadline to deadline until `done()` holds at a moment when everything waits.
    // At each such moment when it does not, `act()` (when given) runs first, on the driving thread,
    // as a person or a peer would act; it returns true when it did something, and time then
    // moves only once that has settled and `done()` has been asked again.  False when `limit` of
    // virtual time passes first, or when nothing is left that time could release and nothing
    // comes from outside within realLimit() while `done()` is still false.
    [[nodiscard]] bool fastForwardUntil(const std::function<bool()>& done, Duration limit,
                                        const std::function<bool()>& act = {});

    // The earliest deadline among the blocked waits and the pending timers on this clock, or
    // forever(), as seen at a moment when everything waits.
    [[nodiscard]] bool nextDeadline(TimePoint& out);

    std::chrono::milliseconds realLimit() const { return realLimit_; }
    void setRealLimit(std::chrono::milliseconds limit) { realLimit_ = limit; }
    const std::string& lastProblem() const { return lastProblem_; }

private:
    enum class Step { Moved, ReachedTarget, NothingLeft, Stuck };
    // Once everything waits: moves to the earliest deadline if it is at or before `target`,
    // else to `target` (unless forever()).
    Step stepTowards(TimePoint target);
    bool awaitOutsideWork();
    bool quiescent(const std::function<void(detail::Activity::Quiet&)>& atQuiescence);

    struct State;
    std::shared_ptr<State> state_;
    std::chrono::milliseconds realLimit_{std::chrono::seconds(30)};
    std::string lastProblem_;
};

// RAII: installs a VirtualClock for a scope and restores the previous clock after it.
class VirtualClockScope {
public:
    VirtualClockScope();
    ~VirtualClockScope();
    VirtualClockScope(const VirtualClockScope&) = delete;
    VirtualClockScope& operator=(const VirtualClockScope&) = delete;
    VirtualClock& clock() { return *clock_; }
    VirtualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace platform::dispatch
