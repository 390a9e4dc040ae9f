// What failed steps make of their groups and the root, stop requests, pauses, and the passing of
// a status to enclosing groups.

#include <chrono>

#include "platform/dispatch/VirtualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/persistence/ManagedObjectContext.h"

#include "tests/app/runmodule/RunFixture.h"

namespace runtest {
namespace {

using namespace std::chrono_literals;
using vetrix::kHandleFailureAsFailure;
using vetrix::kHandleFailureAsWarning;

class RunStopAndFailureTest : public RunFixture {};

TEST_F(RunStopAndFailureTest, AWarningGroupEndsWarnedWhileTheRootFails) {
    auto r = root("R");
    auto w = group("W", r, {.handleFailureAs = kHandleFailureAsWarning});
    step("w1", w, {});
    step("w2", w, {});
    script("w1", {.status = status::kFailed});
    run(r);

    EXPECT_EQ(executedNames(), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(statusOf(w), status::kWarning);
    EXPECT_EQ(statusOf(r), status::kFailed);
}

TEST_F(RunStopAndFailureTest, AGroupsStopOnFailSkipsItsRemainingStepsAndTheWalkGoesOn) {
    auto r = root("R");
    auto g = group("G", r, {.stopOnFail = true});
    step("g1", g, {});
    auto g2 = step("g2", g, {});
    auto t = step("t", r, {});
    script("g1", {.status = status::kFailed});
    run(r);

    EXPECT_EQ(executedNames(), (std::vector<std::string>{"g1", "t"}));
    EXPECT_EQ(statusOf(g2), status::kSkip);
    EXPECT_EQ(recordsOf(g2), std::vector<std::int64_t>{status::kSkip});
    EXPECT_EQ(statusOf(g), status::kFailed);
    EXPECT_EQ(statusOf(t), status::kPass);
    EXPECT_EQ(statusOf(r), status::kFailed);
    EXPECT_EQ(screen->stopped(), 0);
}

TEST_F(RunStopAndFailureTest, ATopLevelFailureStopsTheRunUnderTheRootsStopOnFail) {
    auto r = root("R", {.stopOnFail = true});
    step("a", r, {});
    step("b", r, {});
    script("a", {.status = status::kFailed});
    run(r);

    EXPECT_EQ(executedNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(screen->stopped(), 1);
    EXPECT_EQ(screen->countLines("=> Test Stopped Manually"), 1);
    EXPECT_EQ(statusOf(r), status::kFailed);
}

TEST_F(RunStopAndFailureTest, AFailCountReachingItsLimitShowsStoppedThenEndsFailed) {
    auto r = root("R");
    auto g = group("G", r, {});
    step("g1", g, {.stopOnFailCount = 1});
    step("g2", g, {});
    script("g1", {.status = status::kFailed});
    std::optional<std::int64_t> rootAtStop;
    screen->onStopped = [&] { rootAtStop = statusOf(r); };
    run(r);

    EXPECT_EQ(executedNames(), std::vector<std::string>{"g1"});
    EXPECT_EQ(rootAtStop, status::kStopped);
    EXPECT_EQ(statusOf(r), status::kFailed);
}

// The run control's stop request during a step two groups deep: the step finishes, the groups and
// the root show 17, the root ends stopped, and the stop is reported at every check that sees it.
TEST_F(RunStopAndFailureTest, AStopRequestMarksTheOpenGroupsAndEndsTheRootStopped) {
    struct Case {
        std::int64_t rootIterations;
        int reports;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}}) {
        SCOPED_TRACE(c.rootIterations);
        clearExecuted();
        const auto stopsBefore = screen->stopped();
        const auto linesBefore = screen->countLines("=> Test Stopped Manually");
        auto r = root("R", {.iterations = c.rootIterations});
        auto outer = group("outer", r, {});
        auto inner = group("inner", outer, {});
        auto s1 = step("s1", inner, {});
        step("s2", inner, {});
        script("s1", {.during = [&] {
                          testsupport::runOnMainQueue([&] { manager->pauseTestWithIdentifier(*r->rootIdentifier()); },
                                                      "the stop request");
                      }});
        run(r);

        EXPECT_EQ(executedNames(), std::vector<std::string>{"s1"});
        EXPECT_EQ(statusOf(s1), status::kPass);
        EXPECT_EQ(statusOf(inner), status::kStopping);
        EXPECT_EQ(statusOf(outer), status::kStopping);
        EXPECT_EQ(statusOf(r), status::kStopped);
        EXPECT_EQ(screen->stopped() - stopsBefore, c.reports);
        EXPECT_EQ(screen->countLines("=> Test Stopped Manually") - linesBefore, c.reports);
        EXPECT_FALSE(manager->stopTest());
    }
}

TEST_F(RunStopAndFailureTest, TheScreensStopLeavesTheRootWithItsStepsStatus) {
    auto r = root("R");
    step("a", r, {});
    step("b", r, {});
    script("a", {.during = [&] { manager->stopCurrentlyRunningTest(); }});
    run(r);

    EXPECT_EQ(executedNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(screen->countLines("=> Stop Test Initiated by User"), 1);
    EXPECT_EQ(statusOf(r), status::kPass);
}

TEST_F(RunStopAndFailureTest, AStopRequestWithNoOpenGroupOnlySetsTheFlag) {
    auto r = root("R", {.status = status::kRunning});
    save();
    manager->pauseTestWithIdentifier(*r->rootIdentifier());
    EXPECT_TRUE(manager->stopTest());
    EXPECT_EQ(statusOf(r), status::kRunning);
}

// A pause holds the walk before its next step; a resume with no pause pending leaves nothing
// behind that would let a later pause through.
TEST_F(RunStopAndFailureTest, APauseHoldsTheWalkUntilResumed) {
    platform::dispatch::VirtualClockScope clock;
    auto r = root("R");
    auto g = group("G", r, {});
    step("p1", g, {});
    auto p2 = step("p2", g, {});
    script("p1", {.during = [&] {
                      testsupport::runOnMainQueue(
                          [&] {
                              manager->resumeCurrentlyPausedTest();  // nothing pending: nothing happens
                              manager->pauseCurrentlyRunningTest();
                          },
                          "the pause");
                  }});
    save();
    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    manager->scheduleTestWithIdentifier(*r->rootIdentifier(), "unused-password");

    // At a moment when everything waits the walk, were it not held, would have gone on to p2.
    ASSERT_TRUE(clock.clock().fastForwardUntil([&] { return statusOf(p2) == status::kPaused; }, 1h))
        << clock.clock().lastProblem();
    EXPECT_EQ(executedNames(), std::vector<std::string>{"p1"});
    EXPECT_TRUE(manager->isPausePending());
    EXPECT_EQ(statusOf(g), status::kPaused);
    EXPECT_EQ(statusOf(r), status::kPaused);

    manager->resumeCurrentlyPausedTest();
    ASSERT_TRUE(waitForCompletions(1));
    const auto e = executed();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].name, "p2");
    EXPECT_EQ(e[1].innermostGroupStatus, status::kRunning);
    EXPECT_FALSE(manager->isPausePending());
    EXPECT_EQ(statusOf(g), status::kPass);
    EXPECT_EQ(statusOf(r), status::kPass);
}

// A stop request at each point of a run's end: before the end is decided it stops the run; once
// it is decided (during the final save, or after) it finds nothing to act on, so the root keeps
// the status its run earned and never shows 17, which the run control would not start again.
TEST_F(RunStopAndFailureTest, AStopRequestAtTheRunsEndNeverLeavesTheRootStopping) {
    enum class When { DuringTheLastStep, DuringTheFinalSave, AfterTheRun };
    struct Case {
        const char* label;
        When when;
        std::int64_t rootStatus;
    };
    const Case cases[] = {
        {"during the last step", When::DuringTheLastStep, status::kStopped},
        {"during the final save", When::DuringTheFinalSave, status::kPass},
        {"after the run", When::AfterTheRun, status::kPass},
    };
    using platform::foundation::NotificationCenter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearExecuted();
        auto r = root("R");
        auto g = group("G", r, {});
        step("last", g, {});
        bool requested = false;
        const auto request = [&] {
            requested = true;
            manager->pauseTestWithIdentifier(*r->rootIdentifier());
        };
        if (c.when == When::DuringTheLastStep) script("last", {.during = request});
        // The did-save notification is posted on the saving thread before its save returns: the
        // request made there lands while the walk is inside the save that records the root's end.
        platform::foundation::ObserverToken hook;
        if (c.when == When::DuringTheFinalSave) {
            hook = platform::foundation::ObserverToken(
                NotificationCenter::defaultCenter(),
                NotificationCenter::defaultCenter().addObserver(
                    platform::persistence::kContextDidSaveNotification, nullptr,
                    [&](const platform::foundation::Notification&) {
                        if (!requested && statusOf(r) == status::kPass) request();
                    }));
        }
        run(r);
        hook.reset();
        if (c.when == When::AfterTheRun) request();

        EXPECT_TRUE(requested);
        EXPECT_EQ(statusOf(r), c.rootStatus);
        if (c.when != When::DuringTheLastStep) {
            EXPECT_EQ(statusOf(g), status::kPass);
        }
        EXPECT_EQ(executedNames(), std::vector<std::string>{"last"});
    }
}

// A walk held by a pause is released by a stop, from the screen's stop or the run control's
// request: the held step does not run, keeps the status it had, and the root ends as a stop
// leaves it.
TEST_F(RunStopAndFailureTest, AStopReleasesAPausedWalk) {
    struct Case {
        const char* label;
        bool runControl;  // the run control's stop request, else the screen's stop
        std::int64_t rootStatus;
    };
    const Case cases[] = {
        {"the screen's stop", false, status::kPass},
        {"the run control's stop request", true, status::kStopped},
    };
    platform::dispatch::VirtualClockScope clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearExecuted();
        screen = std::make_shared<RecordingScreen>();
        manager = DMTestManager::make(screen);
        manager->setDelegate(screen);
        useScriptedSteps(manager);
        auto r = root("R");
        auto g = group("G", r, {});
        step("p1", g, {});
        auto p2 = step("p2", g, {});
        step("p3", g, {});
        script("p1", {.during = [&] {
                          testsupport::runOnMainQueue([&] { manager->pauseCurrentlyRunningTest(); }, "the pause");
                      }});
        save();
        trelmo::DMGlobalData::sharedInstance().setAppType(2);
        manager->scheduleTestWithIdentifier(*r->rootIdentifier(), "unused-password");
        ASSERT_TRUE(clock.clock().fastForwardUntil([&] { return statusOf(p2) == status::kPaused; }, 1h))
            << clock.clock().lastProblem();

        testsupport::runOnMainQueue(
            [&] {
                if (c.runControl)
                    manager->pauseTestWithIdentifier(*r->rootIdentifier());
                else
                    manager->stopCurrentlyRunningTest();
            },
            "the stop");
        ASSERT_TRUE(clock.clock().fastForwardUntil(
            [&] { return !screen->completions().empty(); }, 1h))
            << clock.clock().lastProblem();
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        trelmo::DMGlobalData::sharedInstance().setAppType(0);

        EXPECT_EQ(executedNames(), std::vector<std::string>{"p1"});
        EXPECT_EQ(statusOf(p2), status::kNotScheduled);  // as the walk cleared it to run
        EXPECT_EQ(statusOf(r), c.rootStatus);
        EXPECT_FALSE(manager->isPausePending());
        EXPECT_EQ(screen->countLines("=> Test Stopped Manually"), 1);  // seen before p3
    }
}

// A pause asked for after the last step is dropped at the root's end: the next root the manager
// walks is not held by it.
TEST_F(RunStopAndFailureTest, APausePendingAtARootsEndIsDropped) {
    auto first = root("first");
    step("a", first, {});
    script("a", {.during = [&] { manager->pauseCurrentlyRunningTest(); }});
    run(first);
    ASSERT_FALSE(manager->isPausePending());
    EXPECT_EQ(statusOf(first), status::kPass);

    auto second = root("second");
    step("b", second, {});
    run(second);  // synchronous: a pause carried over would hold this call for ever
    EXPECT_EQ(executedNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(statusOf(second), status::kPass);
}

TEST_F(RunStopAndFailureTest, PropagationPassesAStatusToTheEnclosingGroups) {
    struct Case {
        std::int32_t status;
        std::size_t length;  // entries: the group itself, then enclosing groups, the root last
        bool includeRoot;
        const char* outerHandling;
        const char* rootHandling;
        std::vector<std::int64_t> expected;  // every entry's status after (all start at 2)
    };
    const Case cases[] = {
        {1, 3, false, kHandleFailureAsWarning, kHandleFailureAsFailure, {2, 16, 2}},
        {1, 3, false, kHandleFailureAsFailure, kHandleFailureAsWarning, {2, 1, 2}},
        {1, 3, true, kHandleFailureAsFailure, kHandleFailureAsWarning, {2, 1, 16}},
        {17, 3, true, kHandleFailureAsWarning, kHandleFailureAsWarning, {2, 17, 17}},
        {16, 3, false, kHandleFailureAsFailure, kHandleFailureAsFailure, {2, 16, 2}},
        {4, 2, true, kHandleFailureAsFailure, kHandleFailureAsFailure, {2, 4}},
        {1, 2, false, kHandleFailureAsFailure, kHandleFailureAsFailure, {2, 2}},
        {5, 1, true, kHandleFailureAsFailure, kHandleFailureAsFailure, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " over " + std::to_string(c.length) +
                     (c.includeRoot ? " with the root" : " without the root"));
        auto r = root("R", {.handleFailureAs = c.rootHandling, .status = status::kNotScheduled});
        auto outer = group("outer", r, {.handleFailureAs = c.outerHandling, .status = status::kNotScheduled});
        auto own = group("own", outer, {.status = status::kNotScheduled});
        DMTestManager::HeaderList list{own, outer, r};
        if (c.length == 2) list = {own, r};
        if (c.length == 1) list = {own};
        manager->propagateTestStatus(c.status, list, c.includeRoot);
        std::vector<std::int64_t> after;
        for (const auto& h : list) after.push_back(h->test()->result().value_or(-1));
        EXPECT_EQ(after, c.expected);
    }
}

}  // namespace
}  // namespace runtest
