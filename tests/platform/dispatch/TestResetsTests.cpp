#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ProcessWide.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/TestResets.h"

namespace {

using namespace platform::dispatch;
using platform::foundation::ProcessWide;
using platform::foundation::ResetOn;

// Where a reset ran.
struct Trace {
    std::atomic<bool> dirty{false};
    std::atomic<bool> onMainQueue{false};
    std::thread::id thread;
};

Trace& mainQueueState() {
    static ProcessWide<Trace> trace(
        "test main-queue state",
        [](Trace& t) {
            t.dirty = false;
            t.onMainQueue = Queue::current() == Queue::main();
            t.thread = std::this_thread::get_id();
        },
        ResetOn::MainQueue);
    return *trace;
}

Trace& anyThreadState() {
    static ProcessWide<Trace> trace("test state", [](Trace& t) { t.dirty = false; });
    return *trace;
}

// The test main's resets reach every registered object; the toolkit's kind run on the main
// queue, whether the main loop runs on a helper thread (the reset must not pump it from here as
// well) or nobody runs it (the caller pumps it).
TEST(TestResets, MainQueueResetsRunOnTheMainQueueWhoeverRunsTheLoop) {
    for (const bool helperThread : {true, false}) {
        SCOPED_TRACE(helperThread ? "main loop on a helper thread" : "main loop pumped by the caller");
        testsupport::AssertionCapture capture;  // a second thread entering the loop is a debug check
        std::optional<testsupport::MainQueueThread> mainThread;
        if (helperThread) mainThread.emplace();
        mainQueueState().dirty = true;
        anyThreadState().dirty = true;
        testsupport::runRegisteredTestResets();
        EXPECT_FALSE(mainQueueState().dirty);
        EXPECT_FALSE(anyThreadState().dirty);
        EXPECT_TRUE(mainQueueState().onMainQueue);
        EXPECT_EQ(mainQueueState().thread == std::this_thread::get_id(), !helperThread);
        EXPECT_TRUE(capture.messages().empty()) << capture.messages().front();
    }
}

// A main-queue routine that never gets to run (the loop's thread is stuck) ends the wait at its
// limit with a failure instead of hanging the test run.
TEST(TestResets, RunOnMainQueueGivesUpWhenTheLoopIsStuck) {
    auto release = testsupport::Outcome<void>::make();
    auto looping = testsupport::Outcome<void>::make();
    std::thread loop([release, looping] {
        Queue::main()->async([release, looping] {
            looping->set();
            release->wait();
        });
        RunLoop::runUntil([release] { return release->isSet(); });
    });
    ASSERT_TRUE(looping->wait());
    bool ran = false;
    bool finished = true;
    EXPECT_NONFATAL_FAILURE(
        finished = testsupport::runOnMainQueue([&ran] { ran = true; }, "a stuck loop", std::chrono::milliseconds(50)),
        "a stuck loop");
    EXPECT_FALSE(finished);
    release->set();
    loop.join();
    testsupport::pumpMainUntil([&ran] { return ran; }, "the late routine");
    EXPECT_TRUE(ran) << "the routine still runs once the loop moves on";
}

}  // namespace
