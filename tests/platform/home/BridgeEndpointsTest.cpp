// The person adds endpoints to a bridge: the bridge's spare accessories join every home that holds
// it, last in its list, each manager's delegate hears of them, they answer like the bridge's other
// accessories and stay over a restart; the refusals; a bridge that exposes only some of them.
#include "platform/home/device/OperatorActions.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

class BridgeEndpointsTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        home = addHome("Bridge Home");
        hears = std::make_shared<HomeDelegate>();
        home->setDelegate(hears);
    }

    std::vector<std::string> devicesOf(const std::shared_ptr<DXHome>& h) const {
        std::vector<std::string> out;
        for (const auto& a : h->accessories()) out.push_back(a->deviceIdentifier());
        return out;
    }
    static std::string configNumber(const std::string& id) {
        const auto instance = AccessorySimulator::shared().serviceInstance(id);
        if (!instance) return "(no instance)";
        const auto txt = platform::netservice::TXTRecordCreateDictionary(instance->txt);
        return txt ? platform::netservice::TXTRecordText(*txt, "c#").value_or("(none)") : "(no record)";
    }

    OperatorActions hands{AccessorySimulator::shared()};
    std::shared_ptr<DXHome> home;
    std::shared_ptr<HomeDelegate> hears;
};

TEST_F(BridgeEndpointsTest, AddedEndpointsJoinThePairedBridgesHomeLastAndEveryManagerHears) {
    auto bridge = pair(home, "Vetrix Bridge", "bridge");
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hears->added.load() == 3; }, "the pairing heard"));
    const int heardAtPairing = 3;
    // A second manager of the process, with its own objects and delegate.
    auto otherDelegate = std::make_shared<ManagerDelegate>();
    auto other = DXHomeManager::make(otherDelegate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherDelegate->updates.load() > 0; }, "the other's homes"));
    ASSERT_EQ(other->homes().size(), 1u);
    auto otherHome = other->homes().front();
    auto otherHears = std::make_shared<HomeDelegate>();
    otherHome->setDelegate(otherHears);
    EXPECT_EQ(hands.state("bridge")->spareEndpoints, std::optional<std::size_t>(2));
    const std::string configBefore = configNumber("bridge");

    ASSERT_TRUE(hands.addBridgedAccessory("Vetrix Bridge"));
    ASSERT_TRUE(hands.addBridgedAccessory("bridge"));
    const std::vector<std::string> expected{"bridge", "bridge/1", "bridge/2", "bridge/3", "bridge/4"};
    EXPECT_EQ(devicesOf(home), expected);
    EXPECT_EQ(devicesOf(otherHome), expected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return hears->added.load() == heardAtPairing + 2; }, "the delegate hears"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return otherHears->added.load() == 2; }, "the other's delegate hears"));
    drainFrameworkQueue();
    EXPECT_EQ(hears->added.load(), heardAtPairing + 2) << "heard once each";
    auto accessories = home->accessories();
    EXPECT_EQ(accessories[3]->name(), "Bridged Lightbulb");
    EXPECT_EQ(accessories[4]->name(), "Bridged Outlet");
    EXPECT_TRUE(accessories[4]->isBridged());
    const auto bridged = bridge->uniqueIdentifiersForBridgedAccessories();
    ASSERT_TRUE(bridged);
    EXPECT_EQ(bridged->size(), 4u);
    EXPECT_EQ(std::stoi(configNumber("bridge")), std::stoi(configBefore) + 2) << "its attribute database grew";

    // The new endpoint answers like the bridge's others: written, read back.
    auto power = characteristic(accessories[3], DXCharacteristicTypePowerState);
    ASSERT_TRUE(power);
    auto wrote = outcome();
    power->writeValue(Value(true), wrote->completion(wrote));
    ASSERT_TRUE(await(wrote, "the write"));
    EXPECT_FALSE(wrote->error);
    EXPECT_EQ(AccessorySimulator::shared().value("bridge/3", DXCharacteristicTypePowerState), Value(true));

    // None left.
    auto none = hands.addBridgedAccessory("bridge");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, OperatorActions::kNoSpareEndpoint);
    EXPECT_EQ(hands.state("bridge")->spareEndpoints, std::optional<std::size_t>(0));
    EXPECT_EQ(home->accessories().size(), 5u);

    // After a restart the bridge still has them, and the home keeps them.
    accessories.clear();
    power.reset();
    bridge.reset();
    home.reset();
    otherHome.reset();
    other.reset();
    recreateManager();
    ASSERT_EQ(manager->homes().size(), 1u);
    EXPECT_EQ(devicesOf(manager->homes().front()), expected);
    EXPECT_EQ(hands.state("bridge")->spareEndpoints, std::optional<std::size_t>(0));
}

// What the person cannot add: the error and no change to the home.
TEST_F(BridgeEndpointsTest, RefusedWhereThereIsNoSpareOrNoPower) {
    ASSERT_TRUE(pair(home, "Vetrix Bridge", "bridge"));
    struct Case {
        const char* what;
        std::string accessory;
        std::function<void()> before;
        std::int64_t code;
    };
    const Case cases[] = {
        {"an accessory that is no bridge", "lightbulb", nullptr, OperatorActions::kNoSpareEndpoint},
        {"a bridged accessory", "bridge/1", nullptr, OperatorActions::kNoSpareEndpoint},
        {"an unknown accessory", "No Such Bridge", nullptr, OperatorActions::kUnknownAccessory},
        {"a bridge without power", "bridge", [] { AccessorySimulator::shared().unplug("bridge"); },
         OperatorActions::kPoweredOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        auto done = hands.addBridgedAccessory(c.accessory);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, c.code) << done.error().localizedDescription();
        EXPECT_EQ(home->accessories().size(), 3u);
    }
    EXPECT_EQ(hands.state("bridge")->spareEndpoints, std::optional<std::size_t>(2));
}

// Added while the bridge is not paired, the endpoint is in no home yet; pairing brings it with the
// bridge's others.
TEST_F(BridgeEndpointsTest, AnEndpointAddedBeforePairingComesWithTheBridge) {
    ASSERT_TRUE(hands.addBridgedAccessory("bridge"));
    drainFrameworkQueue();
    EXPECT_EQ(hears->added.load(), 0) << "no home holds the bridge yet";
    ASSERT_TRUE(pair(home, "Vetrix Bridge", "bridge"));
    EXPECT_EQ(devicesOf(home), (std::vector<std::string>{"bridge", "bridge/1", "bridge/2", "bridge/3"}));
}

// The faulty bridge takes both endpoints and exposes only the first.
TEST_F(BridgeEndpointsTest, AFaultyBridgeExposesOnlyOneOfTwoEndpoints) {
    ASSERT_TRUE(pair(home, "Faulty Bridge Endpoints", "faulty-bridge-endpoints"));
    ASSERT_TRUE(hands.addBridgedAccessory("faulty-bridge-endpoints"));
    ASSERT_TRUE(hands.addBridgedAccessory("faulty-bridge-endpoints")) << "the person's action itself succeeds";
    EXPECT_EQ(home->accessories().size(), 4u);
    EXPECT_EQ(home->accessories().back()->name(), "Faulty Bridge Lightbulb");
    EXPECT_EQ(hands.state("faulty-bridge-endpoints")->spareEndpoints, std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace hometest
