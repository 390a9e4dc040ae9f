#pragma once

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

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Entry> heap_;
    std::shared_ptr<Clock> clock_;
    std::uint64_t nextSeq_ = 0;
    bool wake_ = false;
};

}  // namespace platform::dispatch::detail
