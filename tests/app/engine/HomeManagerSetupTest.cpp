// setupHomeManager over the home simulator: it waits for the new manager's first home list, up to
// 240 s of platform time.
#include "platform/foundation/Assert.h"
#include "platform/home/DXHome.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using platform::home::AccessorySimulator;
using platform::home::SimScript;
using vetrix::VTDDomora;

// Checks how long setupHomeManager blocks its caller and which manager the engine holds
// afterwards. The simulator is scripted before the call, because the call itself makes the manager
// whose first home list ends the wait. Setup then runs on a worker, or on the main queue in the
// last test, and the outcome is read from elapsed platform time, engine().homeManager() and the
// recorded log lines. The return value is true with or without a list, so only the time and the
// failure line tell the two apart.
constexpr char kWaiting[] = "Waiting for Domora to sync home information";
constexpr char kFailed[] = "Failed to sync home information from Domora";

class HomeManagerSetupTest : public EngineFixture {
protected:
    // Compares whole messages, so a longer line that merely includes the text is not counted. An
    // exact count can show that a line was logged once and not repeated, which a plain contains
    // check cannot.
    int logLinesWith(const std::string& text) const {
        int n = 0;
        for (const auto& r : log.records()) {
            if (r.message == text) ++n;
        }
        return n;
    }
};

TEST_F(HomeManagerSetupTest, ReturnsOnceTheHomeListArrivesOrAfter240Seconds) {
    struct Case {
        const char* what;
        std::optional<SimScript> firstList;
        Duration expected;
        bool timesOut;
    };
    // The 239 s case ends just inside the limit and must log no failure; the withheld list runs
    // into the limit at 240 s. The first case sets no script and relies on the simulator's default
    // delivering the list without delay.
    const Case cases[] = {
        {"list at once", std::nullopt, 0s, false},
        {"list after 30 s", SimScript{30s, std::nullopt, true, 1}, 30s, false},
        {"list after 239 s", SimScript{239s, std::nullopt, true, 1}, 239s, false},
        {"list withheld", SimScript{0s, std::nullopt, false, 1}, 240s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager left from the previous case would make setup return at once, so later cases
        // would measure 0 s. Discarding the engine gives each case its own first call.
        VTDDomora::discardSharedInstanceForTesting();
        log.clear();
        if (c.firstList) AccessorySimulator::shared().setHomeListScript(*c.firstList);

        auto run = runOnWorker([] { return engine().setupHomeManager(); });
        ASSERT_TRUE(run.result);
        // True is expected for the withheld list too: running out of time is logged, not returned,
        // and the manager is kept.
        EXPECT_TRUE(*run.result);
        EXPECT_EQ(run.elapsed, c.expected) << seconds(run.elapsed);
        EXPECT_NE(engine().homeManager(), nullptr);
        EXPECT_EQ(logLinesWith(kWaiting), 1) << log.text();
        EXPECT_EQ(logLinesWith(kFailed), c.timesOut ? 1 : 0) << log.text();
        drainFrameworkQueue();
    }
}

TEST_F(HomeManagerSetupTest, TheLogLinesGoThroughTheVariantGeneralHandleAtDebugType) {
    // Withholding the list makes one call log both lines, the waiting one and the failure one.
    AccessorySimulator::shared().setHomeListScript({0s, std::nullopt, false, 1});
    ASSERT_TRUE(runOnWorker([] { return engine().setupHomeManager(); }).result);
    int seen = 0;
    for (const auto& r : log.records()) {
        if (r.message != kWaiting && r.message != kFailed) continue;
        ++seen;
        EXPECT_EQ(r.subsystem, trelmo::kTrelmoZOVLogSubsystem);
        EXPECT_EQ(r.category, "GeneralLogFacility");
        EXPECT_EQ(r.type, platform::oslog::LogType::Debug);
    }
    // Guards against a loop that skipped all records and so checked nothing.
    EXPECT_EQ(seen, 2);
}

TEST_F(HomeManagerSetupTest, ASecondCallMakesNoSecondManagerAndDoesNotWait) {
    ASSERT_TRUE(runOnWorker([] { return engine().setupHomeManager(); }).result);
    const auto first = engine().homeManager();
    ASSERT_NE(first, nullptr);
    // Were a second manager made, its first list would never come: the call would wait 240 s.
    AccessorySimulator::shared().setHomeListScript({0s, std::nullopt, false, -1});
    auto again = runOnWorker([] { return engine().setupHomeManager(); });
    ASSERT_TRUE(again.result);
    EXPECT_TRUE(*again.result);
    EXPECT_EQ(again.elapsed, 0s);
    EXPECT_EQ(engine().homeManager(), first);
    EXPECT_EQ(logLinesWith(kWaiting), 1);
}

TEST_F(HomeManagerSetupTest, ACallWhileTheFirstWaitsReturnsAtOnceWithTheSameManager) {
    // Keeps the first call blocked, so that the second call meets a manager that exists but has
    // reported no homes.
    AccessorySimulator::shared().setHomeListScript({0s, std::nullopt, false, -1});
    auto worker = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    auto first = testsupport::Outcome<bool>::make();
    worker->async([first] { first->set(engine().setupHomeManager()); });
    // Lets the worker reach its wait without platform time moving on; the manager must already be
    // set at that point, before any list has come.
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    ASSERT_TRUE(log.contains(kWaiting));
    const auto manager = engine().homeManager();
    ASSERT_NE(manager, nullptr);

    auto second = testsupport::Outcome<bool>::make();
    worker->async([second] { second->set(engine().setupHomeManager()); });
    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    EXPECT_EQ(second->peek(), std::optional<bool>(true)) << "the second call waited for the clock";
    // The second call must not release the first one, which goes on waiting for its own list.
    EXPECT_FALSE(first->peek());
    EXPECT_EQ(engine().homeManager(), manager);

    // The 300 s bound leaves room for the 240 s limit. Ending at exactly 240 s shows that the
    // second call neither restarted nor lengthened the wait.
    ASSERT_TRUE(clock->fastForwardUntil([&] { return first->peek().has_value(); }, 300s)) << clock->lastProblem();
    EXPECT_EQ(first->peek(), std::optional<bool>(true));
    EXPECT_EQ(clock->now(), Duration(240s));
    EXPECT_EQ(logLinesWith(kWaiting), 1);
}

TEST_F(HomeManagerSetupTest, TheManagerThatReportsHomesBecomesTheEnginesManager) {
    ASSERT_TRUE(runOnWorker([] { return engine().setupHomeManager(); }).result);
    auto added = testsupport::Outcome<bool>::make();
    engine().homeManager()->addHomeWithName(
        "Engine Home", [added](std::shared_ptr<platform::home::DXHome> h, std::optional<platform::foundation::Error>) {
            added->set(h != nullptr);
        });
    ASSERT_EQ(added->wait(), std::optional<bool>(true));
    drainFrameworkQueue();
    EXPECT_TRUE(log.contains("Domora Delegate: Successfully added home: Engine Home")) << log.text();

    // Another manager with the engine as delegate reports its homes: the engine keeps that one.
    auto other = platform::home::DXHomeManager::make(VTDDomora::sharedPointer());
    // The engine takes over the other manager when that manager reports its homes, so the report
    // has to be delivered before the comparison.
    drainFrameworkQueue();
    EXPECT_EQ(engine().homeManager(), other);
    EXPECT_TRUE(log.contains("Did update homes (\n    \"Engine Home\"\n)")) << log.text();
}

// The list's signal goes through the main queue: called there, setupHomeManager can never be
// released and waits the full 240 s.  A debug build reports the blocking wait.
TEST_F(HomeManagerSetupTest, OnTheMainQueueTheWaitIsCaughtInADebugBuild) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "the check is made in debug builds";
    testsupport::AssertionCapture assertions;
    // Shared ownership keeps both values alive for the queued block, even if a failed assertion
    // ends the test before the block has finished.
    auto state = std::make_shared<std::atomic<bool>>(false);
    auto elapsed = std::make_shared<std::atomic<std::int64_t>>(0);
    platform::dispatch::Queue::main()->async([state, elapsed] {
        const auto start = platform::dispatch::clock().now();
        EXPECT_TRUE(engine().setupHomeManager());
        // Stored before the flag, because the test thread reads the elapsed time as soon as it
        // sees the flag set.
        elapsed->store((platform::dispatch::clock().now() - start).count());
        state->store(true);
    });
    ASSERT_TRUE(clock->fastForwardUntil([&] { return state->load(); }, 600s)) << clock->lastProblem();
    EXPECT_EQ(Duration(elapsed->load()), 240s);
    EXPECT_TRUE(log.contains(kFailed));
    bool caught = false;
    for (const auto& m : assertions.messages()) caught = caught || m.find("blocks the main queue") != std::string::npos;
    EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace enginetest
