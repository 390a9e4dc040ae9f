// The run walk: run-if decisions, passed-over steps, iterations of roots and groups, and which
// group each node is judged in.

#include "tests/app/runmodule/RunFixture.h"

namespace runtest {
namespace {

using vetrix::kHandleFailureAsWarning;
using vetrix::kRunIfAlways;
using vetrix::kRunIfPreviousFailOrSkip;
using vetrix::kRunIfPreviousPassOrWarning;

enum class Before { Nothing, Step, Group };

struct RunIfCase {
    const char* runIf;
    Before before;
    std::int64_t beforeStatus;  // a step's last record, or a group's status
    bool runs;
    bool subjectIsGroup = false;
};

class RunWalkTest : public RunFixture {
protected:
    // The node before the subject: a step whose last record shows the status, or a closed group
    // that ends with it (its one step passes, fails under either failure handling, or the group
    // is disabled).
    void buildBefore(const HeaderPtr& r, Before before, std::int64_t s) {
        if (before == Before::Step) {
            step("before", r, {});
            // A record of 7 comes from a step that passed with a verification mismatch.
            script("before", {.status = s == status::kVerificationFailed ? status::kPass : s, .record = s});
        } else if (before == Before::Group) {
            NodeSettings g;
            if (s == status::kWarning) g.handleFailureAs = kHandleFailureAsWarning;
            if (s == status::kSkip) g.disabled = true;
            auto bg = group("before", r, g);
            step("inner", bg, {});
            script("inner",
                   {.status = (s == status::kFailed || s == status::kWarning) ? status::kFailed : status::kPass});
        }
    }
};

TEST_F(RunWalkTest, RunIfDecidesFromTheNodeBefore) {
    const RunIfCase cases[] = {
        {kRunIfAlways, Before::Nothing, 0, true},
        {kRunIfAlways, Before::Step, status::kFailed, true},
        {kRunIfAlways, Before::Group, status::kSkip, true},
        {kRunIfPreviousFailOrSkip, Before::Nothing, 0, true},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kPass, false},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kWarning, false},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kFailed, true},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kVerificationFailed, true},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kSkip, true},
        {kRunIfPreviousFailOrSkip, Before::Group, status::kPass, false},
        {kRunIfPreviousFailOrSkip, Before::Group, status::kWarning, false},
        {kRunIfPreviousFailOrSkip, Before::Group, status::kFailed, true},
        {kRunIfPreviousFailOrSkip, Before::Group, status::kSkip, true},
        {kRunIfPreviousPassOrWarning, Before::Nothing, 0, true},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kPass, true},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kWarning, true},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kFailed, false},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kVerificationFailed, false},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kSkip, false},
        {kRunIfPreviousPassOrWarning, Before::Group, status::kPass, true},
        {kRunIfPreviousPassOrWarning, Before::Group, status::kWarning, true},
        {kRunIfPreviousPassOrWarning, Before::Group, status::kFailed, false},
        {kRunIfPreviousPassOrWarning, Before::Group, status::kSkip, false},
        // A group as the subject: passed over whole (its step skipped once, the group not
        // repeated), or run with all its passes.
        {kRunIfPreviousFailOrSkip, Before::Group, status::kPass, false, true},
        {kRunIfPreviousFailOrSkip, Before::Step, status::kFailed, true, true},
        {kRunIfPreviousPassOrWarning, Before::Step, status::kFailed, false, true},
        {kRunIfPreviousPassOrWarning, Before::Group, status::kWarning, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.runIf) + " before=" + std::to_string(static_cast<int>(c.before)) + " status=" +
                     std::to_string(c.beforeStatus) + (c.subjectIsGroup ? " (group)" : ""));
        clearExecuted();
        auto r = root("R");
        buildBefore(r, c.before, c.beforeStatus);
        HeaderPtr subjectGroup;
        HeaderPtr subject;
        if (c.subjectIsGroup) {
            subjectGroup = group("subject group", r, {.iterations = 2, .runIf = c.runIf});
            subject = step("subject", subjectGroup, {});
        } else {
            subject = step("subject", r, {.runIf = c.runIf});
        }
        run(r);

        const auto names = executedNames();
        const auto runs = std::count(names.begin(), names.end(), "subject");
        if (c.runs) {
            EXPECT_EQ(runs, c.subjectIsGroup ? 2 : 1);
            EXPECT_EQ(statusOf(subject), status::kPass);
        } else {
            EXPECT_EQ(runs, 0);
            EXPECT_EQ(statusOf(subject), status::kSkip);
            EXPECT_EQ(recordsOf(subject), std::vector<std::int64_t>{status::kSkip});
            EXPECT_EQ(lastActualText(subject), std::optional<std::string>("Step Skipped."));
            if (subjectGroup) {
                EXPECT_EQ(statusOf(subjectGroup), status::kSkip);
            }
        }
    }
}

TEST_F(RunWalkTest, DisabledStepsAndStepsOfAPassedOverGroupAreSkipped) {
    auto r = root("R");
    auto off = step("off", r, {.disabled = true});
    step("pass", r, {});
    auto g = group("G", r, {.runIf = kRunIfPreviousFailOrSkip});
    auto inside = step("inside", g, {});
    auto after = step("after", r, {});
    run(r);

    EXPECT_EQ(executedNames(), (std::vector<std::string>{"pass", "after"}));
    EXPECT_EQ(statusOf(off), status::kSkip);
    EXPECT_TRUE(recordsOf(off).empty());
    EXPECT_EQ(statusOf(inside), status::kSkip);
    EXPECT_EQ(recordsOf(inside), std::vector<std::int64_t>{status::kSkip});
    EXPECT_EQ(statusOf(g), status::kSkip);
    EXPECT_EQ(statusOf(after), status::kPass);
    EXPECT_EQ(manager->totalStepsSkipped(), 2);
}

// A group inside a group passed over is passed over with it, whatever its own condition, and
// neither repeats; the outer group stays the one whose end clears the skip, so its steps after
// the inner group are skipped too.
TEST_F(RunWalkTest, AGroupInsideAPassedOverGroupIsPassedOverWithIt) {
    for (const char* innerRunIf : {vetrix::kRunIfAlways, kRunIfPreviousFailOrSkip}) {
        SCOPED_TRACE(innerRunIf);
        clearExecuted();
        auto r = root("R");
        step("pass", r, {});
        auto outer = group("outer", r, {.runIf = kRunIfPreviousFailOrSkip});
        auto inner = group("inner", outer, {.iterations = 2, .runIf = innerRunIf});
        auto deep = step("deep", inner, {});
        auto later = step("later", outer, {});
        auto after = step("after", r, {});
        run(r);

        EXPECT_EQ(executedNames(), (std::vector<std::string>{"pass", "after"}));
        for (const auto& skipped : {deep, later}) {
            EXPECT_EQ(statusOf(skipped), status::kSkip);
            EXPECT_EQ(recordsOf(skipped), std::vector<std::int64_t>{status::kSkip});
        }
        EXPECT_EQ(statusOf(inner), status::kSkip);
        EXPECT_EQ(statusOf(outer), status::kSkip);
        EXPECT_EQ(statusOf(after), status::kPass);
    }
}

TEST_F(RunWalkTest, RootIterationsRepeatEveryStep) {
    auto r = root("R", {.iterations = 2});
    step("a", r, {});
    step("b", r, {});
    step("c", r, {});
    run(r);

    const auto e = executed();
    ASSERT_EQ(e.size(), 6u);
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].name, std::string(1, static_cast<char>('a' + i % 3)));
        EXPECT_EQ(e[i].rootIteration, static_cast<std::int32_t>(i / 3));
    }
    EXPECT_EQ(remainingOf(r), 0);
    EXPECT_EQ(statusOf(r), status::kPass);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(screen->completions().front().results.size(), 6u);
}

TEST_F(RunWalkTest, AGroupRepeatsItsChildrenAndIsAnnouncedOnce) {
    auto r = root("R");
    auto g = group("G", r, {.iterations = 3});
    step("x", g, {});
    step("y", g, {});
    step("z", r, {});
    run(r);

    EXPECT_EQ(executedNames(), (std::vector<std::string>{"x", "y", "x", "y", "x", "y", "z"}));
    EXPECT_EQ(screen->started(), (std::vector<std::string>{"G", "x", "y", "x", "y", "x", "y", "z"}));
    EXPECT_EQ(statusOf(g), status::kPass);
    EXPECT_EQ(remainingOf(g), 0);
    EXPECT_TRUE(current(g)->stopDate().has_value());
}

// Indexes as the catalogue import stores them for a master root: a group and its steps share
// the index of their test case.  The group repeats from its place in the list.
TEST_F(RunWalkTest, AGroupRepeatsFromItsPositionWhateverItsStoredIndex) {
    auto r = root("R");
    auto g1 = group("G1", r, {.index = 1});
    step("a", g1, {.index = 1});
    auto g2 = group("G2", r, {.iterations = 2, .index = 2});
    step("b", g2, {.index = 2});
    step("c", g2, {.index = 2});
    run(r);

    EXPECT_EQ(executedNames(), (std::vector<std::string>{"a", "b", "c", "b", "c"}));
    EXPECT_EQ(statusOf(g2), status::kPass);
}

// A root that executes no step iteration has passed nothing: it ends without a status.
TEST_F(RunWalkTest, ARootThatRanNoStepEndsWithoutAStatus) {
    enum class Shape { NoIterations, OnlyTheRoot, AllDisabled, StoppedBeforeTheFirstStep };
    for (auto shape : {Shape::NoIterations, Shape::OnlyTheRoot, Shape::AllDisabled, Shape::StoppedBeforeTheFirstStep}) {
        SCOPED_TRACE(static_cast<int>(shape));
        clearExecuted();
        const auto before = screen->completions().size();
        auto r = root("R", {.iterations = shape == Shape::NoIterations ? 0 : 1});
        if (shape != Shape::OnlyTheRoot) step("a", r, {.disabled = shape == Shape::AllDisabled});
        if (shape == Shape::StoppedBeforeTheFirstStep) manager->stopCurrentlyRunningTest();
        run(r);

        EXPECT_TRUE(executed().empty());
        EXPECT_EQ(statusOf(r), status::kNoStatus);
        ASSERT_TRUE(waitForCompletions(before + 1));
        const auto completions = screen->completions();
        EXPECT_EQ(completions.size(), before + 1);
        EXPECT_TRUE(completions.back().results.empty());
        EXPECT_GE(remainingOf(r), 0);
    }
}

TEST_F(RunWalkTest, AGroupWithoutIterationsIsPassedOverNotRepeated) {
    auto r = root("R");
    auto g = group("G", r, {.iterations = 0});
    auto g1 = step("g1", g, {});
    auto g2 = step("g2", g, {});
    step("t", r, {});
    run(r);

    EXPECT_EQ(executedNames(), std::vector<std::string>{"t"});
    EXPECT_EQ(statusOf(g), status::kSkip);
    EXPECT_EQ(recordsOf(g1), std::vector<std::int64_t>{status::kSkip});
    EXPECT_EQ(recordsOf(g2), std::vector<std::int64_t>{status::kSkip});
    EXPECT_EQ(remainingOf(g), 0);
    EXPECT_EQ(statusOf(r), status::kPass);
}

// A group whose last child is a group ends with it: the next top-level step is judged by the
// root's rules, not the group's.
TEST_F(RunWalkTest, AGroupEndingWithAGroupClosesWithIt) {
    auto r = root("R", {.stopOnFail = true});
    auto outer = group("outer", r, {.handleFailureAs = kHandleFailureAsWarning});
    auto inner = group("inner", outer, {});
    step("b1", inner, {});
    step("c", r, {});
    step("d", r, {});
    script("c", {.status = status::kFailed});
    run(r);

    EXPECT_EQ(statusOf(inner), status::kPass);
    EXPECT_EQ(statusOf(outer), status::kPass);
    // c failed at the top level under the root's stop-on-fail: d never runs.
    EXPECT_EQ(executedNames(), (std::vector<std::string>{"b1", "c"}));
    EXPECT_EQ(statusOf(r), status::kFailed);
}

// A group without children is closed at once: the step after it is neither judged in it nor
// repeated with it.
TEST_F(RunWalkTest, AGroupWithoutChildrenIsClosedAtOnce) {
    auto r = root("R");
    auto empty = group("empty", r, {.iterations = 2});
    auto s = step("s", r, {});
    script("s", {.status = status::kFailed});
    run(r);

    EXPECT_EQ(executedNames(), std::vector<std::string>{"s"});
    EXPECT_EQ(statusOf(empty), status::kPass);
    EXPECT_EQ(remainingOf(empty), 0);
    EXPECT_EQ(statusOf(s), status::kFailed);
    EXPECT_EQ(statusOf(r), status::kFailed);
}

}  // namespace
}  // namespace runtest
