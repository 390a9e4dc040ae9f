#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

// The main run loop: drains the main queue on the thread that calls it.  Only one thread runs it
// at a time; that thread is then the main queue's thread.
class RunLoop {
public:
    // Runs until stop() is called.
    static void run();
    // Runs until `done()` is true (checked after each task and at each wake-up) or `timeout` has
    // passed on the platform clock.  Returns done().
    static bool runUntil(const std::function<bool()>& done, Clock::Duration timeout = Clock::Duration::max());
    // Runs the tasks that are due now, waiting up to `realWait` of real time for the first one.
    // Returns how many ran.  For test helpers that need a real-time bound whatever the clock.
    static int runOnce(std::chrono::milliseconds realWait = std::chrono::milliseconds(0));
    // Makes run() return after its current task; thread-safe.
    static void stop();
    // True when the calling thread is running the main run loop now.
    static bool isRunningOnThisThread();
    // True when some thread (this one or another) runs the main run loop now.
    static bool isRunning();

    // Idle observers run on the main queue's thread each time the loop, having run at least one
    // task, finds the queue empty: once after every burst of work, whoever posted it.  What an
    // observer posts runs before the loop waits again (and makes a later idle turn).  Adding and
    // removing are thread-safe; an observer being called while it is removed finishes that call.
    static uint64_t addIdleObserver(std::function<void()> observer);
    static void removeIdleObserver(uint64_t id);
};

}  // namespace platform::dispatch
