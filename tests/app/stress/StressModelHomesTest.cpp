// The stress model as one object per process, its hold on the engine's home manager, the homes it
// lists, and its home-list update delegate.
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/VTDDomora.h"
#include "app/stress/Model.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "tests/support/Outcome.h"

namespace {

using namespace std::chrono_literals;
using platform::home::DXHome;
using platform::home::DXHomeManager;
using vetrix::Model;
using vetrix::VTDDomora;

// Checks the process-wide stress model: that threads racing for it get one object, which home
// manager it takes from the engine, how it names homes, and how it reports updates. Homes are
// added through a real manager against a simulated device, with a virtual clock standing in for
// waiting. The model keeps the first manager it gets for the life of the process, so the order of
// calls within a test matters.
class StressModelHomes : public ::testing::Test {
protected:
    void SetUp() override { platform::home::AccessorySimulator::shared().reset(); }
    // Writes still pending are finished here, so they cannot run on into the next test.
    void TearDown() override { platform::home::HomeJson::flushWrites(); }

    // Adds a home through `manager` and waits for the framework's answer.
    std::shared_ptr<DXHome> addHome(const std::shared_ptr<DXHomeManager>& manager, const std::string& name) {
        // The callback holds its own copy of this handle, so an answer can still be stored after
        // the wait below has given up.
        auto added = testsupport::Outcome<std::shared_ptr<DXHome>>::make();
        manager->addHomeWithName(name, [added](std::shared_ptr<DXHome> home, std::optional<platform::foundation::Error>) {
            added->set(home);
        });
        // The 60 seconds are virtual time. Without an answer this records a failure but goes on,
        // and the method returns null, so callers check the result.
        EXPECT_TRUE(clock->fastForwardUntil([&] { return added->peek().has_value(); }, 60s)) << clock->lastProblem();
        return added->peek().value_or(nullptr);
    }

    platform::dispatch::VirtualClockScope clock;
};

TEST_F(StressModelHomes, ConcurrentFirstUseMakesOneModel) {
    constexpr int kThreads = 8;
    // The latch opens only when all eight threads have arrived, which makes their calls to the
    // model as simultaneous as possible.
    std::latch start(kThreads);
    // Sized in advance so that each thread writes only its own slot and no lock is needed; the
    // slots are read after the joins.
    std::vector<Model*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = &Model::sharedInstance();
        });
    }
    for (auto& thread : threads) thread.join();
    for (Model* m : seen) EXPECT_EQ(m, &Model::sharedInstance());
}

TEST_F(StressModelHomes, TheManagerIsTheEnginesOnceItHasOneAndIsKeptAfterwards) {
    auto& model = Model::sharedInstance();  // made before the engine has a home manager
    // Holds only while neither the engine nor the model has been given a manager in this process.
    EXPECT_EQ(Model::manager(), nullptr);
    EXPECT_FALSE(Model::homes());
    EXPECT_TRUE(Model::listOfNames({"anything"}).empty());

    auto first = DXHomeManager::make();
    // The model already exists at this point, so it must look the manager up when asked and not
    // just when it is made.
    VTDDomora::sharedInstance().setHomeManager(first);
    EXPECT_EQ(Model::manager(), first);
    EXPECT_EQ(model.getManager(), first);

    // The engine moving on to another manager does not reach the model.
    VTDDomora::sharedInstance().setHomeManager(DXHomeManager::make());
    EXPECT_EQ(Model::manager(), first);
    // Runs whatever the two managers have queued before the clock goes away.
    ASSERT_TRUE(clock->fastForwardUntilNoTasksRemain()) << clock->lastProblem();
}

TEST_F(StressModelHomes, NamesOfTheHomesWithTheGivenIdentifiersInTheManagersOrder) {
    auto manager = DXHomeManager::make();
    VTDDomora::sharedInstance().setHomeManager(manager);
    auto alpha = addHome(manager, "Alpha");
    auto beta = addHome(manager, "Beta");
    auto gamma = addHome(manager, "Gamma");
    ASSERT_TRUE(alpha && beta && gamma);

    const auto homes = Model::homes();
    ASSERT_TRUE(homes);
    std::vector<std::string> expected;
    // The expected names are collected in the manager's own order, so the test does not assume
    // what that order is.
    for (const auto& home : *homes) {
        if (home->name() == "Alpha" || home->name() == "Gamma") expected.push_back(home->name());
    }
    ASSERT_EQ(expected.size(), 2u);
    // Gamma is asked for before Alpha and an unknown identifier stands between them. The result
    // still follows the manager's order, and the unknown one is skipped.
    EXPECT_EQ(Model::listOfNames({gamma->uniqueIdentifier(), "no such home", alpha->uniqueIdentifier()}), expected);
    EXPECT_TRUE(Model::listOfNames({}).empty());
}

// Counts its notifications; the counter is atomic, so a call from another thread would be counted
// correctly too.
class RecordingUpdates : public vetrix::UpdateProtocol {
public:
    void hasUpdated() override { ++calls; }
    std::atomic<int> calls{0};
};

TEST_F(StressModelHomes, UpdateDelegateAndListeners) {
    auto& model = Model::sharedInstance();
    auto first = std::make_shared<RecordingUpdates>();
    auto second = std::make_shared<RecordingUpdates>();
    EXPECT_FALSE(model.watchForUpdate(first));
    EXPECT_FALSE(model.watchForUpdate(second));  // replaces the first

    // Calls the manager's callback directly, so no real change to a home list is needed.
    model.homeManagerDidUpdateHomes(DXHomeManager::make());
    EXPECT_TRUE(model.hasUpdated());
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 1);
    // Watching returns whether an update has already come: false for both calls above, true now.
    EXPECT_TRUE(model.watchForUpdate(first));

    EXPECT_FALSE(model.listeners());
    model.setupDelegates();
    ASSERT_TRUE(model.listeners());
    // Setting up the delegates creates the listener lists but puts nothing in them.
    EXPECT_TRUE(model.listeners()->homes.empty() && model.listeners()->homeManagers.empty() &&
                model.listeners()->accessories.empty());
    ASSERT_TRUE(clock->fastForwardUntilNoTasksRemain()) << clock->lastProblem();
}

}  // namespace
