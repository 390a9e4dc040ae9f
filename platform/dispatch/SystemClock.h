#pragma once

#include "platform/dispatch/Clock.h"

namespace platform::dispatch::detail {

// The real clock: std::chrono::steady_clock for time and waits, the system clock for dates.
class SystemClock : public Clock {
public:
    TimePoint now() const override;
    double wallSeconds() const override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                   const std::function<bool()>& ready) override;
    bool followsRealTime() const override { return true; }
};

}  // namespace platform::dispatch::detail
