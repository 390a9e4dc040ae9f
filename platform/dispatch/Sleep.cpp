/*
 * Converts seconds to a clamped nanosecond duration, and pauses a thread by waiting on the
 * platform clock for a condition that never holds.
 */
#include "platform/dispatch/Sleep.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/Queue.h"

namespace platform::dispatch {

Clock::Duration durationFromSeconds(double seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return Clock::Duration::zero();
    // 2^63 is exactly representable; anything at or beyond it does not fit an int64.
    constexpr double limit = 9223372036854775808.0;
    // Casting a double outside the int64 range is undefined, so both ends are clamped first: 1e10
    // seconds is 1e19 ns, above the limit of about 9.22e18, and gives max().
    if (ns >= limit) return Clock::Duration::max();
    if (ns <= -limit) return Clock::Duration::min();
    return Clock::Duration(static_cast<std::int64_t>(ns));  // truncates toward zero
}

void sleepFor(Clock::Duration duration) {
    if (duration <= Clock::Duration::zero()) return;
    detail::checkNotOnMainQueue("sleepFor");
    BlockingScope blocking(/*allowOnMain=*/true);  // checked above
    const std::shared_ptr<Clock> clk = currentClock();
    const Clock::TimePoint deadline = clk->deadlineAfter(duration);
    // Local to this call, as nobody signals a sleeper; with a predicate that is always false, only
    // the deadline ends the wait.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    detail::Activity::blockingWait(*clk, cv, lock, deadline, [] { return false; });
}

}  // namespace platform::dispatch
