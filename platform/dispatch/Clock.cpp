#include "platform/dispatch/Clock.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/dispatch/SystemClock.h"
#include "platform/dispatch/TimerService.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Value.h"

namespace platform::dispatch {

namespace {

// How long a manual-clock waiter sleeps in real time before it looks at the clock again.  It
// covers an advance() that lands between the waiter's check and its wait (advance() never takes
// the waiter's mutex, so that notification can be missed).
constexpr auto kManualClockGuard = std::chrono::milliseconds(5);

Clock::TimePoint saturatingAdd(Clock::TimePoint t, Clock::Duration d) {
    if (t == Clock::forever()) return t;
    if (d > Clock::Duration::zero() && t > Clock::forever() - d) return Clock::forever();
    if (d < Clock::Duration::zero() && t < Clock::TimePoint::min() - d) return Clock::TimePoint::min();
    return t + d;
}

// The installed clock.  Every clock ever installed stays alive for the life of the process, so
// that a reference from clock() never dangles when a test swaps the clock under running code.
struct ClockRegistry {
    std::mutex m;
    std::shared_ptr<Clock> current;
    std::vector<std::shared_ptr<Clock>> retired;
    std::atomic<Clock*> fast{nullptr};

    ClockRegistry() : current(std::make_shared<detail::SystemClock>()) { fast.store(current.get()); }
};

ClockRegistry& registry() {
    static foundation::ProcessWide<ClockRegistry> r;  // never destroyed: used by detached threads at exit
    return *r;
}

std::shared_ptr<Clock>& systemClock() {
    static foundation::ProcessWide<std::shared_ptr<Clock>> c([] { return registry().current; });
    return *c;
}

// Dates take their "now" from the platform clock, so a manual clock in tests moves them too.
const bool wallTimeInstalled = [] {
    foundation::Date::setWallTimeSource([] { return clock().wallSeconds(); });
    return true;
}();

}  // namespace

Clock::TimePoint Clock::deadlineAfter(Duration d) const { return saturatingAdd(now(), d); }

Clock& clock() { return *registry().fast.load(std::memory_order_acquire); }

std::shared_ptr<Clock> currentClock() {
    ClockRegistry& r = registry();
    std::lock_guard lock(r.m);
    return r.current;
}

void setClock(std::shared_ptr<Clock> c) {
    std::shared_ptr<Clock> system = systemClock();  // created before the registry lock is taken
    ClockRegistry& r = registry();
    {
        std::lock_guard lock(r.m);
        if (!c) c = system;
        if (c == r.current) return;
        r.retired.push_back(r.current);  // clock() may have handed out a reference to it
        r.current = std::move(c);
        r.fast.store(r.current.get(), std::memory_order_release);
    }
    detail::TimerService::clockChanged();
}

// --- ManualClock ---------------------------------------------------------------------------

struct ManualClock::State {
    std::atomic<std::int64_t> nowNs{0};
    double wallAtStart = 0;
    std::mutex registryMutex;
    std::vector<std::condition_variable*> waiters;  // one entry per blocked waitUntil()
};

ManualClock::ManualClock(double wallSecondsAtStart) : state_(std::make_shared<State>()) {
    state_->wallAtStart = wallSecondsAtStart;
}

Clock::TimePoint ManualClock::now() const { return TimePoint(state_->nowNs.load(std::memory_order_acquire)); }

double ManualClock::wallSeconds() const { return state_->wallAtStart + std::chrono::duration<double>(now()).count(); }

bool ManualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                            const std::function<bool()>& ready) {
    if (ready()) return true;
    if (now() >= deadline) return false;
    State& s = *state_;
    {
        // Lock order: the waiter's mutex (held), then the registry mutex.  advance() takes only
        // the registry mutex, so the two never wait on each other the other way round.
        std::lock_guard reg(s.registryMutex);
        s.waiters.push_back(&cv);
    }
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (now() >= deadline) break;
        cv.wait_for(lock, kManualClockGuard);
    }
    {
        std::lock_guard reg(s.registryMutex);
        auto it = std::find(s.waiters.begin(), s.waiters.end(), &cv);
        if (it != s.waiters.end()) s.waiters.erase(it);
    }
    return result;
}

void ManualClock::advance(Duration d) {
    PLATFORM_DEBUG_ASSERT(d >= Duration::zero(), "ManualClock::advance: the clock cannot go back");
    if (d <= Duration::zero()) return;
    State& s = *state_;
    std::lock_guard reg(s.registryMutex);
    const TimePoint next = saturatingAdd(now(), d);
    s.nowNs.store(next.count(), std::memory_order_release);
    for (std::condition_variable* cv : s.waiters) cv->notify_all();
}

ManualClockScope::ManualClockScope() : clock_(std::make_shared<ManualClock>()), previous_(currentClock()) {
    setClock(clock_);
}

ManualClockScope::~ManualClockScope() { setClock(previous_); }

}  // namespace platform::dispatch
