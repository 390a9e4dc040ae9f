// The framework's completion handlers check themselves in debug builds: once, and on its queue.
#include "platform/foundation/Assert.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

TEST(CompletionTest, ASecondCallOrACallOffTheFrameworksQueueFailsADebugCheck) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "debug checks are off in this build";
    struct Case {
        const char* what;
        int calls;
        bool onFrameworkQueue;
        std::size_t failures;
    };
    const Case cases[] = {
        {"once on the queue", 1, true, 0},
        {"twice on the queue", 2, true, 1},
        {"once off the queue", 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::AssertionCapture capture;
        auto runs = std::make_shared<std::atomic<int>>(0);
        DXErrorCompletion done = [runs](std::optional<Error>) { ++*runs; };
        DXErrorCompletion copy = done;  // copies are the same completion
        auto call = [c, done, copy] {
            for (int i = 0; i < c.calls; ++i) (i % 2 == 0 ? done : copy)(std::nullopt);
        };
        if (c.onFrameworkQueue) {
            AccessorySimulator::queue()->sync(call);
        } else {
            call();
        }
        EXPECT_EQ(capture.messages().size(), c.failures);
        EXPECT_EQ(runs->load(), c.calls);
    }
    DXErrorCompletion empty;
    EXPECT_FALSE(empty);
    empty(std::nullopt);  // an absent completion is not called and is no fault
}

}  // namespace
}  // namespace hometest
