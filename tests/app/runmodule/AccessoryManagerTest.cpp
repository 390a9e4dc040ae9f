#include "app/run/DMAccessoryManager.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/home/HomeTestSupport.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using vetrix::DMAccessoryManager;
using namespace hometest;

// A stand-alone accessory object of a simulated device, under the given identifier.
std::shared_ptr<DXAccessory> accessoryWithId(const std::string& id) {
    static const auto description =
        *AccessorySimulator::shared().description(AccessorySimulator::shared().accessoryIdentifiers().front());
    return DXAccessory::make(description, id, "Accessory " + id);
}

std::vector<std::string> ids(const DMAccessoryManager::AccessoryList& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a->uniqueIdentifier());
    return out;
}

class AccessoryManagerTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        registry = DMAccessoryManager::make();
        // Its own manager's first home list (no homes yet) has arrived.
        drainFrameworkQueue();
    }
    void TearDown() override {
        registry.reset();
        HomeFixture::TearDown();
    }
    std::shared_ptr<DMAccessoryManager> registry;
};

TEST_F(AccessoryManagerTest, EditsOfTheTwoTablesKeepPairedThenDiscovered) {
    auto p1 = accessoryWithId("P1"), p2 = accessoryWithId("P2");
    auto d1 = accessoryWithId("D1"), d2 = accessoryWithId("D2");
    auto both = accessoryWithId("P1");  // discovered under the identifier of a paired accessory
    enum Op { Insert, Remove, RemoveAll, HomeAdd, HomeRemove };
    struct Step {
        const char* what;
        Op op;
        std::shared_ptr<DXAccessory> accessory;
        bool answer;  // of insert and remove
        std::vector<std::string> listed;
    };
    const Step steps[] = {
        {"insert a discovered accessory", Insert, d1, true, {"D1"}},
        {"insert it again", Insert, d1, false, {"D1"}},
        {"remove one never inserted", Remove, d2, false, {"D1"}},
        {"a home adds one: paired come first", HomeAdd, p2, true, {"P2", "D1"}},
        {"another paired one", HomeAdd, p1, true, {"P1", "P2", "D1"}},
        {"discovered with a paired identifier: listed twice", Insert, both, true, {"P1", "P2", "D1", "P1"}},
        {"insert a second discovered one", Insert, d2, true, {"P1", "P2", "D1", "D2", "P1"}},
        {"remove a discovered one", Remove, d1, true, {"P1", "P2", "D2", "P1"}},
        {"remove-all keeps the paired ones", RemoveAll, nullptr, true, {"P1", "P2"}},
        {"remove-all again", RemoveAll, nullptr, true, {"P1", "P2"}},
        {"a home removes one", HomeRemove, p2, true, {"P1"}},
        {"a home removes one it never had", HomeRemove, d2, true, {"P1"}},
        {"remove of a paired one as discovered", Remove, p1, false, {"P1"}},
    };
    EXPECT_TRUE(registry->currentAccessories());
    EXPECT_TRUE(registry->currentAccessories()->empty());
    for (const auto& s : steps) {
        switch (s.op) {
            case Insert:
                EXPECT_EQ(registry->insertNewAccessory(s.accessory), s.answer) << s.what;
                break;
            case Remove:
                EXPECT_EQ(registry->removeAccessory(s.accessory), s.answer) << s.what;
                break;
            case RemoveAll:
                registry->removeAllDiscoveredAccessories();
                break;
            case HomeAdd:
                registry->homeDidAddAccessory(nullptr, s.accessory);
                break;
            case HomeRemove:
                registry->homeDidRemoveAccessory(nullptr, s.accessory);
                break;
        }
        EXPECT_EQ(ids(*registry->currentAccessories()), s.listed) << s.what;
    }
}

TEST_F(AccessoryManagerTest, FirstStoredObjectStaysAndHeldListsKeepTheirContents) {
    auto first = accessoryWithId("D1");
    auto second = accessoryWithId("D1");
    ASSERT_TRUE(registry->insertNewAccessory(first));
    auto held = registry->currentAccessories();
    EXPECT_FALSE(registry->insertNewAccessory(second));
    EXPECT_EQ(registry->currentAccessories()->front(), first);

    registry->homeDidAddAccessory(nullptr, accessoryWithId("P1"));
    auto paired = accessoryWithId("P1");
    registry->homeDidAddAccessory(nullptr, paired);
    EXPECT_NE(registry->currentAccessories()->front(), paired);

    registry->removeAllDiscoveredAccessories();
    EXPECT_EQ(ids(*held), std::vector<std::string>{"D1"}) << "a list handed out changed afterwards";
}

TEST_F(AccessoryManagerTest, HomeUpdatesListPairedAccessoriesAndFollowTheHomes) {
    auto home = addHome("Home");
    ASSERT_TRUE(home);
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    ASSERT_TRUE(bulb);
    drainFrameworkQueue();

    // The registry's own manager heard of the new accessory only if it was a delegate of the home:
    // it takes the homes at the next home update.
    registry->homeManagerDidUpdateHomes(registry->homeManager());
    auto listed = registry->currentAccessories();
    ASSERT_EQ(ids(*listed), std::vector<std::string>{bulb->uniqueIdentifier()});
    auto kept = listed->front();
    EXPECT_EQ(registry->homes().size(), 1u);

    // Another manager's objects for the same accessory: the first stored object stays.
    registry->homeManagerDidUpdateHomes(manager);
    EXPECT_EQ(registry->currentAccessories()->front(), kept);

    // As a delegate of its home, the registry follows a removal made through another manager.
    auto o = outcome();
    home->removeAccessory(bulb, o->completion(o));
    ASSERT_TRUE(await(o, "removal"));
    // The removal's completion runs before the framework queue is handed the delegate calls, so a
    // single drain can come first: wait for the list instead.
    EXPECT_TRUE(testsupport::waitFor([&] { return registry->currentAccessories()->empty(); }));
}

TEST_F(AccessoryManagerTest, SharedManagerIsOne) {
    auto a = DMAccessoryManager::sharedManager();
    auto b = DMAccessoryManager::sharedManager();
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a->homeManager());
    EXPECT_EQ(a->homeManager()->delegate(), a);
}

// Home updates on the framework's queue race the settings screen's edits on the main queue while
// a reader takes lists: no data race (the thread-sanitizer build runs this), every list has the
// paired accessories before the discovered ones, and the end state is what both sides left.
TEST_F(AccessoryManagerTest, FrameworkUpdatesRaceMainQueueEdits) {
    auto home = addHome("Home");
    ASSERT_TRUE(home);
    ASSERT_TRUE(pair(home, "Vetrix Lightbulb", "lightbulb"));
    registry->homeManagerDidUpdateHomes(registry->homeManager());
    drainFrameworkQueue();
    std::set<std::string> pairedIds{registry->currentAccessories()->front()->uniqueIdentifier()};

    constexpr int kRounds = 200;
    std::vector<std::shared_ptr<DXAccessory>> paired, discovered;
    for (int i = 0; i < kRounds; ++i) {
        paired.push_back(accessoryWithId("P" + std::to_string(i)));
        pairedIds.insert(paired.back()->uniqueIdentifier());
        discovered.push_back(accessoryWithId("D" + std::to_string(i)));
    }

    testsupport::MainQueueThread mainQueue;
    std::atomic<bool> done{false};
    std::atomic<int> misordered{0};
    std::thread reader([&] {
        while (!done) {
            auto list = registry->currentAccessories();
            bool seenDiscovered = false;
            for (const auto& a : *list) {
                const bool isPaired = pairedIds.contains(a->uniqueIdentifier());
                if (!isPaired) seenDiscovered = true;
                if (isPaired && seenDiscovered) ++misordered;
            }
        }
    });

    auto frameworkDone = testsupport::Outcome<void>::make();
    auto mainDone = testsupport::Outcome<void>::make();
    auto r = registry;
    auto homeManager = registry->homeManager();
    AccessorySimulator::queue()->async([=] {
        for (int i = 0; i < kRounds; ++i) {
            r->homeDidAddAccessory(home, paired[i]);
            if (i % 3 == 2) r->homeDidRemoveAccessory(home, paired[i - 1]);
            if (i % 10 == 0) r->homeManagerDidUpdateHomes(homeManager);
        }
        frameworkDone->set();
    });
    platform::dispatch::Queue::main()->async([=] {
        for (int i = 0; i < kRounds; ++i) {
            r->insertNewAccessory(discovered[i]);
            if (i % 2 == 1) r->removeAccessory(discovered[i - 1]);
            if (i % 50 == 49) r->removeAllDiscoveredAccessories();
        }
        mainDone->set();
    });
    EXPECT_TRUE(frameworkDone->wait());
    EXPECT_TRUE(mainDone->wait());
    done = true;
    reader.join();
    EXPECT_EQ(misordered, 0);

    // Paired: the home's accessory and every added one but those removed (i % 3 == 1).
    std::size_t expectedPaired = 1;
    for (int i = 0; i < kRounds; ++i)
        if (i % 3 != 1 || i == kRounds - 1) ++expectedPaired;
    // The last remove-all came after the last insert of a round of 50: nothing discovered is left.
    EXPECT_EQ(registry->currentAccessories()->size(), expectedPaired);
}

}  // namespace
