#pragma once

#include <atomic>
#include <memory>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch {

// A one-shot or repeating timer on the platform clock whose handler runs on a queue.
// cancel() stops it: a firing already handed to the queue is dropped too, unless its handler has
// started.  A repeating timer that falls behind (a manual clock advanced by several intervals)
// fires once per missed interval, on its original beat.  A timer keeps itself alive while it is
// scheduled; dropping the last reference does not cancel it.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    // Starts at once: the first firing is `interval` from now.
    static std::shared_ptr<Timer> schedule(const std::shared_ptr<Queue>& queue, Clock::Duration interval, bool repeats,
                                           Task handler);
    void cancel();
    bool isValid() const { return !cancelled_.load(); }

    // Internal: used by the timer service.
    struct Impl;
    explicit Timer(std::shared_ptr<Queue> queue, Clock::Duration interval, bool repeats, Task handler);
    void fire();
    Clock::Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    std::shared_ptr<Queue> queue_;
    Clock::Duration interval_;
    bool repeats_;
    Task handler_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace platform::dispatch
