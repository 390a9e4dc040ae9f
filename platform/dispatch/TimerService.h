#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::dispatch::detail {

// One thread that keeps every pending Queue::after() and Timer in a min-heap of deadlines on the
// platform clock and hands each due one to its queue.  When another clock is installed the
// pending deadlines keep the time they had left, now counted on the new clock.
class TimerService {
public:
    static TimerService& instance();
    // Wakes the service (if it runs) to look at the newly installed clock.
    static void clockChanged();

    void after(Clock::Duration delay, std::shared_ptr<Queue> queue, Task task);
    void add(std::shared_ptr<Timer> timer);
    void remove(const Timer* timer);

    // For a clock that moves only when told: the earliest pending deadline when the service
    // counts on `clk` (Clock::forever() otherwise or when nothing is pending), read without a
    // lock; and handing every entry that is due now to its queue.  An entry is handed over
    // under the service's lock, so that once it has left the pending set it is a queued task.
    Clock::TimePoint earliestDeadlineOn(const Clock& clk) const;
    void handOverDue();

private:
    struct Entry {
        Clock::TimePoint deadline;
        std::uint64_t seq;
        std::shared_ptr<Timer> timer;  // either a timer ...
        std::shared_ptr<Queue> queue;  // ... or a one-off task for a queue
        Task task;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
        }
    };

    TimerService();
    void main();
    void pushLocked(Entry entry);
    void followClockLocked();
    void handOverDueLocked();
    void publishEarliestLocked();

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Entry> heap_;
    std::shared_ptr<Clock> clock_;
    std::uint64_t nextSeq_ = 0;
    bool wake_ = false;
    std::atomic<const Clock*> earliestClock_{nullptr};
    std::atomic<std::int64_t> earliestNs_{Clock::forever().count()};
};

}  // namespace platform::dispatch::detail
