/*
 * Measures time and deadlines on steady_clock, so that setting the system's date does not shift a
 * wait; system_clock serves only wallSeconds().
 */
#include "platform/dispatch/SystemClock.h"

namespace platform::dispatch::detail {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::duration_cast<TimePoint>(std::chrono::steady_clock::now().time_since_epoch());
}

double SystemClock::wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool SystemClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                            const std::function<bool()>& ready) {
    // Without a deadline the wait can end only with ready() true, hence the fixed result.
    if (deadline == forever()) {
        cv.wait(lock, ready);
        return true;
    }
    // Turns the duration since the steady epoch, as now() gives it, back into a time point.
    const std::chrono::steady_clock::time_point until{
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)};
    return cv.wait_until(lock, until, ready);
}

}  // namespace platform::dispatch::detail
