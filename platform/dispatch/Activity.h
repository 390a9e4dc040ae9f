#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch::detail {

// The process's account of runnable work, which lets a virtual clock tell when everything waits.
//
// Runnable work holds a token.  A task of a global queue holds one from the moment it is queued
// until it has run: queueing adds it, the thread that runs the task carries it (TaskScope), and
// the task's end gives it back.  A serial queue holds one while it has tasks and none of them is
// blocked: the job that drains it carries it (a task queued behind a blocked one is not
// runnable); the main queue likewise, while the loop thread runs its tasks.  A thread
// that blocks in a tracked wait (every blocking wait of the dispatch layer goes through
// blockingWait) gives up the tokens it carries for as long as it waits, and registers the wait
// with its condition, its predicate and its deadline.  A waker needs to do nothing: whoever looks
// for quiescence evaluates the registered predicates itself and grants the tokens back to a wait
// that its waker has released but that the scheduler has not run yet.  So the count is zero only
// when no task is queued or running and every thread of the dispatch layer is blocked.
class Activity {
public:
    // A task has become runnable.
    static void queued() noexcept;
    // Counts every task queued and every blocked wait that ended since the process started: a
    // driver tells by it whether anything happened between two looks.
    static std::uint64_t progress() noexcept;

    // Carries a queued task's token on the thread that runs it; gives it back at the end.
    class TaskScope {
    public:
        TaskScope() noexcept;
        ~TaskScope();
        TaskScope(const TaskScope&) = delete;
        TaskScope& operator=(const TaskScope&) = delete;
    };

    // The calling thread takes on a token that already exists (one a queue held), or puts one
    // down that lives on elsewhere; either way the count stays.
    static void carry() noexcept;
    static void putDown() noexcept;
    // Gives back a token that no thread carries.
    static void release() noexcept;

    // Blocks on `cv` (with `lock` held on entry and exit) until `ready()` or `deadline` on `clk`,
    // as Clock::waitUntil does, with the wait registered and the thread's tokens given up meanwhile.
    static bool blockingWait(Clock& clk, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             Clock::TimePoint deadline, const std::function<bool()>& ready);

    // What the driver of a virtual clock may do once nothing can run.
    class Quiet {
    public:
        // The earliest deadline of a blocked wait on `clk`, or Clock::forever().
        Clock::TimePoint earliestDeadline(const Clock& clk) const;
        // Releases every wait on `clk` whose deadline is at or before `now`.
        void releaseDue(const Clock& clk, Clock::TimePoint now);

    private:
        friend class Activity;
        Quiet() = default;
    };

    // Waits up to `realLimit` of real time until no task is queued or running and every tracked
    // wait is blocked with its predicate false, then calls `atQuiescence` while that holds (every
    // blocked wait's mutex is held meanwhile: it must not block on one).  Returns false when the
    // limit passed first, with what still ran in `busy`.  For the virtual clock's driver only.
    static bool whenQuiescent(std::chrono::milliseconds realLimit, const std::function<void(Quiet&)>& atQuiescence,
                              std::string* busy = nullptr);
};

}  // namespace platform::dispatch::detail
