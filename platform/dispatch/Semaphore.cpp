/*
 * Keeps a count under m_ that signal() raises and the waits lower. Each wait first tries to take a
 * count without blocking, and only when there is none enters a BlockingScope and waits through
 * Activity on the current clock.
 */
#include "platform/dispatch/Semaphore.h"

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"

namespace platform::dispatch {

void Semaphore::signal() {
    {
        std::lock_guard lock(m_);
        ++count_;
    }
    // One signal adds one count, which only one waiter can take.
    cv_.notify_one();
}

void Semaphore::wait() {
    detail::checkNotOnMainQueue("Semaphore::wait");
    {
        std::lock_guard lock(m_);
        if (count_ > 0) {
            --count_;
            return;
        }
    }
    BlockingScope blocking(/*allowOnMain=*/true);  // checked above
    // The lock was dropped after the first look, so count_ may have changed; the predicate tests
    // it again before blocking.
    std::unique_lock lock(m_);
    detail::Activity::blockingWait(*currentClock(), cv_, lock, Clock::forever(), [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::waitFor(Clock::Duration timeout) {
    // A zero or negative timeout only tries the count and never blocks, so the main queue may do
    // that.
    if (timeout > Clock::Duration::zero()) detail::checkNotOnMainQueue("Semaphore::waitFor");
    {
        std::lock_guard lock(m_);
        if (count_ > 0) {
            --count_;
            return true;
        }
        if (timeout <= Clock::Duration::zero()) return false;
    }
    BlockingScope blocking(/*allowOnMain=*/true);  // checked above
    const std::shared_ptr<Clock> clk = currentClock();
    const Clock::TimePoint deadline = clk->deadlineAfter(timeout);
    std::unique_lock lock(m_);
    if (!detail::Activity::blockingWait(*clk, cv_, lock, deadline, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

}  // namespace platform::dispatch
