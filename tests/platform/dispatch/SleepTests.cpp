// Pauses on the platform clock, and time-outs given in seconds.
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Sleep.h"
#include "platform/dispatch/VirtualClock.h"

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;

TEST(DurationFromSeconds, TruncatesSaturatesAndTakesNaNAsZero) {
    struct Case {
        const char* what;
        double seconds;
        Clock::Duration expected;
    };
    const Case cases[] = {
        {"half a second", 0.5, 500'000'000ns},
        {"a fraction of a nanosecond is dropped", 1.9e-9, 1ns},
        {"toward zero for a negative time", -1.9e-9, -1ns},
        {"zero", 0.0, 0ns},
        {"three hours", 10800.0, 3h},
        {"NaN", std::nan(""), 0ns},
        {"beyond the range", 1e300, Clock::Duration::max()},
        {"infinity", std::numeric_limits<double>::infinity(), Clock::Duration::max()},
        {"below the range", -1e300, Clock::Duration::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(durationFromSeconds(c.seconds).count(), c.expected.count());
    }
}

// A worker pauses on the virtual clock: the clock counts it as blocked, moves straight to the
// pause's end, and the pause lasts exactly its time; zero and negative pauses do not wait.
TEST(SleepFor, PausesExactlyItsTimeOnTheVirtualClock) {
    struct Case {
        const char* what;
        Clock::Duration pause;
        Clock::Duration expected;
    };
    const Case cases[] = {
        {"2.5 s", 2500ms, 2500ms},
        {"a day", 24h, 24h},
        {"zero", 0ns, 0ns},
        {"negative", -5s, 0ns},
    };
    VirtualClockScope scope;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto elapsed = std::make_shared<std::atomic<std::int64_t>>(-1);
        Queue::global()->async([elapsed, pause = c.pause] {
            const auto start = platform::dispatch::clock().now();
            sleepFor(pause);
            elapsed->store((platform::dispatch::clock().now() - start).count());
        });
        ASSERT_TRUE(scope->fastForwardUntil([&] { return elapsed->load() >= 0; }, 48h)) << scope->lastProblem();
        EXPECT_EQ(elapsed->load(), c.expected.count());
    }
}

}  // namespace
