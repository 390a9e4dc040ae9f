/*
 * Runs work on the main queue from whichever thread asks, and uses that to put process-wide state
 * back around tests. A caller already inside the run loop gets a direct call; one beside a loop
 * running elsewhere posts and sleeps; otherwise the caller turns the loop itself. The registered
 * resets are handed this as their way onto the main queue, followed by an empty task that acts as
 * a barrier.
 */
#include "tests/support/TestResets.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ProcessWide.h"

namespace testsupport {

namespace dispatch = platform::dispatch;

bool runOnMainQueue(const std::function<void()>& fn, const std::string& what, std::chrono::milliseconds limit) {
    // Posting from here and then waiting would block the very loop that has to run the task.
    if (dispatch::RunLoop::isRunningOnThisThread()) {
        fn();
        return true;
    }
    // Shared with the task, which may still run after a caller that gave up has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    dispatch::Queue::main()->async([fn, done] {
        fn();
        done->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done->load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what << " on the main queue";
            return false;
        }
        // Asked again on each pass, since a loop on another thread may start or stop during the
        // wait.
        if (dispatch::RunLoop::isRunning()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            dispatch::RunLoop::runOnce(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void runRegisteredTestResets() {
    platform::foundation::runTestResets(platform::foundation::testResets(), [](const std::function<void()>& resets) {
        if (runOnMainQueue(resets, "the test resets of the UI toolkit")) {
            // And what those resets posted to the main queue (a dismissal's completion).
            runOnMainQueue([] {}, "the tasks the UI resets posted");
        }
    });
}

}  // namespace testsupport
