#pragma once

#include <chrono>
#include <functional>

#include "platform/dispatch/Clock.h"
#include "tests/support/Outcome.h"

namespace dispatchtest {

// Advances the manual clock in `step`s until `done()` holds, for waits whose deadline is taken on
// another thread at a moment the test cannot see.  Gives up after the tests' real-time bound.
inline bool advanceUntil(platform::dispatch::ManualClockScope& clock, platform::dispatch::Clock::Duration step,
                         const std::function<bool()>& done) {
    return testsupport::waitFor([&] {
        if (done()) return true;
        clock.advance(step);
        return false;
    });
}

}  // namespace dispatchtest
