/*
 * Counts outstanding work under one mutex; the leave() that brings the count to zero wakes the
 * waiters and posts the stored notifications. Both waits look at the count before they open a
 * BlockingScope, so a drained group returns without involving the worker pool, and they keep the
 * clock that was current when they began to block.
 */
#include "platform/dispatch/Group.h"

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/foundation/Assert.h"

namespace platform::dispatch {

void Group::enter() {
    std::lock_guard lock(m_);
    ++outstanding_;
}

void Group::leave() {
    std::vector<std::pair<std::shared_ptr<Queue>, Task>> ready;
    {
        std::lock_guard lock(m_);
        if (outstanding_ == 0) {
            PLATFORM_DEBUG_ASSERT(false, "Group::leave without a matching enter");
            return;
        }
        if (--outstanding_ > 0) return;
        // Emptying the list here makes each notification fire once; posting happens after the
        // unlock, so no queue's code runs under m_.
        ready.swap(notifications_);
        cv_.notify_all();
    }
    for (auto& [queue, task] : ready) queue->async(std::move(task));
}

void Group::async(const std::shared_ptr<Queue>& queue, Task task) {
    // Counted before posting, so a wait() straight after this call cannot find the group empty
    // while the task is still queued.
    enter();
    // A group made with make() stays alive until the task has left it.
    queue->async([keep = weak_from_this().lock(), group = this, task = std::move(task)] {
        // Leaving from a destructor keeps the count right when the task throws. `keep` is null for
        // a group not owned by a shared_ptr; such a group must outlive its tasks.
        struct Leave {
            Group* group;
            ~Leave() { group->leave(); }
        } leave{group};
        task();
    });
}

void Group::wait() {
    detail::checkNotOnMainQueue("Group::wait");
    {
        std::lock_guard lock(m_);
        if (outstanding_ == 0) return;
    }
    BlockingScope blocking(/*allowOnMain=*/true);  // checked above
    std::unique_lock lock(m_);
    detail::Activity::blockingWait(*currentClock(), cv_, lock, Clock::forever(), [this] { return outstanding_ == 0; });
}

bool Group::waitFor(Clock::Duration timeout) {
    if (timeout > Clock::Duration::zero()) detail::checkNotOnMainQueue("Group::waitFor");
    {
        std::lock_guard lock(m_);
        if (outstanding_ == 0) return true;
        // A zero or negative timeout only polls, which is why the main-queue check above skips it.
        if (timeout <= Clock::Duration::zero()) return false;
    }
    BlockingScope blocking(/*allowOnMain=*/true);  // checked above
    const std::shared_ptr<Clock> clk = currentClock();
    const Clock::TimePoint deadline = clk->deadlineAfter(timeout);
    std::unique_lock lock(m_);
    return detail::Activity::blockingWait(*clk, cv_, lock, deadline, [this] { return outstanding_ == 0; });
}

void Group::notify(const std::shared_ptr<Queue>& queue, Task task) {
    {
        std::lock_guard lock(m_);
        if (outstanding_ > 0) {
            notifications_.emplace_back(queue, std::move(task));
            return;
        }
    }
    queue->async(std::move(task));
}

}  // namespace platform::dispatch
