#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/dispatch/Clock.h"

namespace dispatchtest {

// Advances the manual clock in `step`s until `done()` holds, for waits whose deadline is taken on
// another thread at a moment the test cannot see.  Gives up after 10 s of real time.
inline bool advanceUntil(platform::dispatch::ManualClockScope& clock, platform::dispatch::Clock::Duration step,
                         const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        clock.advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace dispatchtest
