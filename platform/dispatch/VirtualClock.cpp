#include "platform/dispatch/VirtualClock.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/TimerService.h"

namespace platform::dispatch {

namespace {
// How long a waiter sleeps in real time before it looks at the clock again on its own.  The
// driver wakes the waits it releases; this only covers a waiter outside the dispatch layer's
// tracked waits (the timer service's thread), whose wake-up can race with a move of the clock.
constexpr auto kGuard = std::chrono::milliseconds(20);
// How often a driver with nothing to move to looks for work queued from outside.
constexpr auto kOutsidePoll = std::chrono::milliseconds(1);

std::string virtualSpan(Clock::Duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s of virtual time";
}
}  // namespace

struct VirtualClock::State {
    std::atomic<std::int64_t> nowNs{0};
    double wallAtStart = 0;
};

VirtualClock::VirtualClock(double wallSecondsAtStart) : state_(std::make_shared<State>()) {
    state_->wallAtStart = wallSecondsAtStart;
}

Clock::TimePoint VirtualClock::now() const { return TimePoint(state_->nowNs.load(std::memory_order_acquire)); }

double VirtualClock::wallSeconds() const { return state_->wallAtStart + std::chrono::duration<double>(now()).count(); }

bool VirtualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                             const std::function<bool()>& ready) {
    for (;;) {
        if (ready()) return true;
        if (now() >= deadline) return false;
        cv.wait_for(lock, kGuard);
    }
}

bool VirtualClock::quiescent(const std::function<void(detail::Activity::Quiet&)>& atQuiescence) {
    detail::TimerService& timers = detail::TimerService::instance();
    for (;;) {
        bool timerDue = false;
        std::string busy;
        const bool quiet = detail::Activity::whenQuiescent(
            realLimit_,
            [&](detail::Activity::Quiet& q) {
                // A timer is added only by running work, so the service's mirror is stable here.
                timerDue = timers.earliestDeadlineOn(*this) <= now();
                if (!timerDue && atQuiescence) atQuiescence(q);
            },
            &busy);
        if (!quiet) {
            lastProblem_ =
                "nothing settled within " + std::to_string(realLimit_.count()) + " ms of real time: " + busy;
            return false;
        }
        if (!timerDue) return true;
        // Everything waits and timers are due: they become tasks now, and run before anyone looks.
        timers.handOverDue();
    }
}

bool VirtualClock::runUntilIdle() { return quiescent(nullptr); }

bool VirtualClock::nextDeadline(TimePoint& out) {
    return quiescent([&](detail::Activity::Quiet& q) {
        out = std::min(q.earliestDeadline(*this), detail::TimerService::instance().earliestDeadlineOn(*this));
    });
}

VirtualClock::Step VirtualClock::stepTowards(TimePoint target) {
    Step step = Step::Stuck;
    const bool quiet = quiescent([&](detail::Activity::Quiet& q) {
        // Inside the quiet moment every blocked wait's mutex is held and nothing runs: the waits
        // released here see the new time when they wake.
        const TimePoint earliest =
            std::min(q.earliestDeadline(*this), detail::TimerService::instance().earliestDeadlineOn(*this));
        TimePoint to = earliest;
        step = Step::Moved;
        if (earliest > target) {
            to = target;
            step = target == forever() ? Step::NothingLeft : Step::ReachedTarget;
        }
        if (to == forever() || to <= now()) return;
        state_->nowNs.store(to.count(), std::memory_order_release);
        q.releaseDue(*this, to);
    });
    // The timers the move made due fire at the next quiet moment, once the waits it released
    // have run.
    return quiet ? step : Step::Stuck;
}

bool VirtualClock::fastForwardBy(Duration d) {
    const TimePoint target = deadlineAfter(d);
    for (;;) {
        switch (stepTowards(target)) {
            case Step::Moved:
                continue;
            case Step::ReachedTarget:
            case Step::NothingLeft:
                return runUntilIdle();
            case Step::Stuck:
                return false;
        }
    }
}

bool VirtualClock::fastForwardUntilNoTasksRemain(Duration limit) {
    const TimePoint target = deadlineAfter(limit);
    for (;;) {
        TimePoint next = forever();
        if (!nextDeadline(next)) return false;
        if (next == forever()) return true;
        if (next > target) {
            lastProblem_ = "waits or timers still pending after " + virtualSpan(limit);
            return false;
        }
        if (stepTowards(next) == Step::Stuck) return false;
    }
}

bool VirtualClock::fastForwardUntil(const std::function<bool()>& done, Duration limit,
                                    const std::function<bool()>& act) {
    const TimePoint target = deadlineAfter(limit);
    for (;;) {
        if (!runUntilIdle()) return false;
        if (done()) return true;
        // What acts from outside (a person answering a prompt) acts before time moves; what it
        // sets going runs, and done() is asked again, before time moves.
        if (act && act()) continue;
        TimePoint next = forever();
        if (!nextDeadline(next)) return false;
        if (next == forever()) {
            // Time can release nothing: only something from outside (another thread of the test,
            // another process) can.  Give it the real-time bound.
            if (!awaitOutsideWork()) {
                lastProblem_ = "everything waits without a deadline, and the awaited condition does not hold";
                return false;
            }
            continue;
        }
        if (next > target) {
            lastProblem_ = "the awaited condition did not hold within " + virtualSpan(limit);
            return false;
        }
        if (stepTowards(next) == Step::Stuck) return false;
    }
}

bool VirtualClock::awaitOutsideWork() {
    const std::uint64_t before = detail::Activity::progress();
    const auto giveUp = std::chrono::steady_clock::now() + realLimit_;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (detail::Activity::progress() != before) return true;
        std::this_thread::sleep_for(kOutsidePoll);
    }
    return false;
}

VirtualClockScope::VirtualClockScope() : clock_(std::make_shared<VirtualClock>()), previous_(currentClock()) {
    setClock(clock_);
}

VirtualClockScope::~VirtualClockScope() { setClock(previous_); }

}  // namespace platform::dispatch
