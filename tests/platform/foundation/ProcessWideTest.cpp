#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"

namespace {

using platform::foundation::ProcessWide;
using platform::foundation::ResetOn;
using platform::foundation::TestReset;

// Says so on stderr when destroyed.
struct Noisy {
    ~Noisy() { std::fputs("destroyed\n", stderr); }
};

// Ends the death test's child through the exit handlers; its private data root goes first, as
// the test main that made it never returns to remove it.
[[noreturn]] void exitThroughTheHandlers() {
    std::error_code ec;
    std::filesystem::remove_all(platform::foundation::Folders::dataRoot(), ec);
    std::exit(0);
}

// A process-wide object is never destroyed, not even by the exit handlers: code still running
// while the process exits (detached threads, late timers, log lines) keeps finding it.  The
// plain function-local static beside it shows that the check sees a destruction at exit.
TEST(ProcessWideDeathTest, TheObjectIsNotDestroyedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ProcessWide<Noisy> held;
            (void)held.get();
            exitThroughTheHandlers();
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("destroyed")));
    EXPECT_EXIT(
        {
            static Noisy plain;
            (void)plain;
            exitThroughTheHandlers();
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("destroyed"));
}

// Neither copyable nor movable, with a private constructor: made in place through a maker.
class Counter {
public:
    static Counter& shared() {
        static ProcessWide<Counter> counter([] { return Counter(); }, "test counter", [](Counter& c) { c.set(0); });
        return *counter;
    }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    int value() {
        std::lock_guard lock(m_);
        return value_;
    }
    void set(int v) {
        std::lock_guard lock(m_);
        value_ = v;
    }

private:
    Counter() = default;
    std::mutex m_;
    int value_ = 0;
};

std::vector<TestReset> resetsNamed(const std::string& name) {
    std::vector<TestReset> found;
    for (const auto& r : platform::foundation::testResets())
        if (r.name == name) found.push_back(r);
    return found;
}

TEST(ProcessWide, RegistersItsTestResetOnceAndTheResetReachesTheObject) {
    Counter::shared().set(5);
    EXPECT_EQ(&Counter::shared(), &Counter::shared());
    const auto resets = resetsNamed("test counter");
    ASSERT_EQ(resets.size(), 1u) << "registered once, however often the object is used";
    EXPECT_EQ(resets[0].where, ResetOn::AnyThread);
    EXPECT_EQ(Counter::shared().value(), 5);
    resets[0].run();
    EXPECT_EQ(Counter::shared().value(), 0);
}

// Resets run newest first; each run of consecutive main-queue resets goes to the main queue in
// one piece, keeping its order among the others.
TEST(ProcessWide, ResetsRunNewestFirstWithMainQueueOnesHandedOverTogether) {
    std::vector<std::string> ran;
    auto reset = [&](const char* name, ResetOn where) {
        return TestReset{name, [&ran, name] { ran.push_back(name); }, where};
    };
    const std::vector<TestReset> resets = {
        reset("a", ResetOn::AnyThread), reset("b", ResetOn::MainQueue), reset("c", ResetOn::MainQueue),
        reset("d", ResetOn::AnyThread), reset("e", ResetOn::MainQueue),
    };
    int handovers = 0;
    platform::foundation::runTestResets(resets, [&](const std::function<void()>& onMain) {
        ++handovers;
        ran.push_back("[");
        onMain();
        ran.push_back("]");
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"[", "e", "]", "d", "[", "c", "b", "]", "a"}));
    EXPECT_EQ(handovers, 2);
}

}  // namespace
