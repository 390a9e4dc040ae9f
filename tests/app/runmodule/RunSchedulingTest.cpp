// Scheduling roots on the test-run manager: which roots run, on which thread, in which order, and
// what the screen hears of them.

#include <atomic>
#include <barrier>
#include <condition_variable>

#include "platform/oslog/LogCapture.h"
#include "platform/ui/Application.h"
#include "tests/app/runmodule/RunFixture.h"

namespace runtest {
namespace {

class RunSchedulingTest : public RunFixture {
protected:
    // A gate a step waits at on the run thread until the test opens it.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        bool reached = false;
        void wait() {
            std::unique_lock lock(m);
            reached = true;
            cv.notify_all();
            cv.wait_for(lock, testsupport::kWaitLimit, [this] { return open; });
        }
        bool waitReached() {
            std::unique_lock lock(m);
            return cv.wait_for(lock, testsupport::kWaitLimit, [this] { return reached; });
        }
        void release() {
            {
                std::lock_guard lock(m);
                open = true;
            }
            cv.notify_all();
        }
    };
};

TEST_F(RunSchedulingTest, OnlyAScheduledRootRuns) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> rootStatus;  // nothing: an identifier no record has
        bool runs;
    };
    const Case cases[] = {
        {"scheduled", status::kScheduled, true},
        {"not scheduled", status::kNotScheduled, false},
        {"unknown", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearExecuted();
        const auto completionsBefore = screen->completions().size();
        const auto startedBefore = screen->started().size();
        auto r = root("R", {.status = c.rootStatus.value_or(status::kScheduled)});
        auto a = step("a", r, {});
        save();
        manager->scheduleTestWithIdentifier(c.rootStatus ? *r->rootIdentifier() : "no-such-root", "unused-password");
        testsupport::runOnMainQueue([] {}, "the main queue to drain");

        if (c.runs) {
            EXPECT_EQ(executedNames(), std::vector<std::string>{"a"});
            EXPECT_EQ(statusOf(r), status::kPass);
            EXPECT_EQ(screen->completions().size(), completionsBefore + 1);
        } else {
            EXPECT_TRUE(executed().empty());
            EXPECT_EQ(statusOf(r), c.rootStatus.value_or(status::kScheduled));
            EXPECT_EQ(statusOf(a), status::kScheduled);
            EXPECT_EQ(screen->completions().size(), completionsBefore);
            EXPECT_EQ(screen->started().size(), startedBefore);
        }
        EXPECT_FALSE(manager->runningRootIdentifier());
    }
}

// With appType 0 the scheduling call walks the root on its own thread and returns after the run;
// the screen does not lock meanwhile, and the password reaches no log.
TEST_F(RunSchedulingTest, WithoutTheWorkerTheCallReturnsAfterTheRun) {
    const std::string password = "pw-7f3a9c-not-for-logs";
    platform::oslog::LogCapture log;
    auto r = root("R");
    step("a", r, {});
    std::optional<bool> idleTimerOffDuringRun;
    script("a", {.during = [&] {
                     testsupport::runOnMainQueue(
                         [&] { idleTimerOffDuringRun = platform::ui::Application::shared().isIdleTimerDisabled(); },
                         "reading the idle timer");
                 }});
    save();
    manager->scheduleTestWithIdentifier(*r->rootIdentifier(), password);

    const auto e = executed();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].thread, std::this_thread::get_id());
    EXPECT_EQ(statusOf(r), status::kPass);
    EXPECT_EQ(idleTimerOffDuringRun, true);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_TRUE(screen->completions().front().onMainQueue);
    EXPECT_EQ(screen->completions().front().results.size(), 1u);
    EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());
    EXPECT_FALSE(log.contains(password));
}

// With appType 2 roots scheduled during a walk wait in the queue and run after it on the same
// worker, in order; roots that are not scheduled, unknown, or gone by their turn are passed by.
TEST_F(RunSchedulingTest, QueuedRootsRunAfterTheWalkOnItsWorker) {
    auto first = root("first");
    step("a", first, {});
    auto notScheduled = root("not scheduled", {.status = status::kNotScheduled});
    step("n", notScheduled, {});
    auto gone = root("gone");
    auto goneStep = step("g", gone, {});
    auto second = root("second");
    step("b", second, {});
    Gate gate;
    script("a", {.during = [&] { gate.wait(); }});
    save();

    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    manager->scheduleTestWithIdentifier(*first->rootIdentifier(), "unused-password");
    ASSERT_TRUE(gate.waitReached());
    manager->scheduleTestWithIdentifier(*notScheduled->rootIdentifier(), "unused-password");
    manager->scheduleTestWithIdentifier("no-such-root", "unused-password");
    manager->scheduleTestWithIdentifier(*gone->rootIdentifier(), "unused-password");
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager->scheduledRootIdentifiers().size() == 1; }, "gone queued"));
    manager->scheduleTestWithIdentifier(*second->rootIdentifier(), "unused-password");
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager->scheduledRootIdentifiers().size() == 2; },
                                       "second queued"));
    // The queued root's records leave its tree before its turn (in the run's context).
    for (const auto& node : {gone, goneStep}) {
        auto h = current(node);
        ASSERT_TRUE(h);
        auto context = h->managedObjectContext();
        context->performAndWait([&] {
            h->setRootIdentifier(std::string("elsewhere"));
            EXPECT_TRUE(context->save());
        });
    }
    gate.release();

    ASSERT_TRUE(waitForCompletions(2));
    const auto e = executed();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "a");
    EXPECT_EQ(e[1].name, "b");
    EXPECT_NE(e[0].thread, std::this_thread::get_id());
    EXPECT_EQ(e[0].thread, e[1].thread);
    const auto completions = screen->completions();
    ASSERT_EQ(completions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(completions[i].onMainQueue);
        ASSERT_EQ(completions[i].results.size(), 1u);
        EXPECT_EQ(*completions[i].results[0].dictionary()->at("name").text(), i == 0 ? "a" : "b");
    }
    EXPECT_EQ(statusOf(notScheduled), status::kNotScheduled);
    EXPECT_EQ(screen->started(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(manager->runningRootIdentifier());
    EXPECT_TRUE(manager->scheduledRootIdentifiers().empty());
}

// Unscheduling takes a queued root out of the queue and marks it without status; it is never
// walked.  An identifier no record has changes nothing.
TEST_F(RunSchedulingTest, AnUnscheduledRootLeavesTheQueueWithoutStatus) {
    auto first = root("first");
    step("a", first, {});
    auto queued = root("queued");
    auto q = step("q", queued, {});
    Gate gate;
    script("a", {.during = [&] { gate.wait(); }});
    save();

    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    manager->scheduleTestWithIdentifier(*first->rootIdentifier(), "unused-password");
    ASSERT_TRUE(gate.waitReached());
    manager->scheduleTestWithIdentifier(*queued->rootIdentifier(), "unused-password");
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager->scheduledRootIdentifiers().size() == 1; }, "queued"));
    manager->unscheduleTestWithIdentifier("no-such-root");
    EXPECT_EQ(manager->scheduledRootIdentifiers().size(), 1u);
    manager->unscheduleTestWithIdentifier(*queued->rootIdentifier());
    EXPECT_TRUE(manager->scheduledRootIdentifiers().empty());
    gate.release();

    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(executedNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(statusOf(queued), status::kNoStatus);
    EXPECT_EQ(statusOf(q), status::kScheduled);
    EXPECT_EQ(statusOf(first), status::kPass);
    EXPECT_EQ(screen->completions().size(), 1u);
}

// Roots scheduled from several threads at once: none is lost and no two walks overlap.
TEST_F(RunSchedulingTest, SchedulingFromSeveralThreadsLosesNoRoot) {
    constexpr int kRoots = 6;
    std::vector<HeaderPtr> roots;
    std::atomic<int> walking{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < kRoots; ++i) {
        auto r = root("R" + std::to_string(i));
        const auto name = "s" + std::to_string(i);
        step(name, r, {});
        script(name, {.during = [&] {
                          if (walking.fetch_add(1) != 0) overlapped = true;
                          std::this_thread::yield();
                          walking.fetch_sub(1);
                      }});
        roots.push_back(r);
    }
    save();
    trelmo::DMGlobalData::sharedInstance().setAppType(2);

    std::barrier start(kRoots);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRoots; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            manager->scheduleTestWithIdentifier(*roots[i]->rootIdentifier(), "unused-password");
        });
    }
    for (auto& t : threads) t.join();

    ASSERT_TRUE(waitForCompletions(kRoots));
    EXPECT_EQ(screen->completions().size(), static_cast<std::size_t>(kRoots));
    EXPECT_FALSE(overlapped);
    auto names = executedNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5"}));
    for (const auto& r : roots) EXPECT_EQ(statusOf(r), status::kPass);
}

}  // namespace
}  // namespace runtest
