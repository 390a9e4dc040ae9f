/*
 * Checks what NetworkService answers about Wi-Fi and cellular when the platform sources beneath it
 * are replaced by fakes. A test installs its fake through a setter in platform::net, keeps its own
 * shared pointer to it, and changes the fake's data between questions to the service. The
 * installed source outlives the statement that sets it, so the tests that install one pass nullptr
 * to the setter as their last step.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include <net/if.h>

#include <gtest/gtest.h>

#include "framework/runtime/NetworkService.h"
#include "platform/net/NetworkState.h"
#include "platform/net/SimulatedWiFiNetworkState.h"
#include "platform/net/ReachabilityStatusSource.h"

namespace trelmo {
namespace {

// The first handle is kept across the reset, so the last check compares the old instance with the
// one made after it.
TEST(NetworkServiceInstance, ResetGivesANewInstance) {
    auto network = NetworkService::getInstance();
    EXPECT_EQ(NetworkService::getInstance(), network);
    NetworkService::resetInstance();
    EXPECT_NE(NetworkService::getInstance(), network);
}

class FakeNetworkState : public platform::net::NetworkStateSource {
public:
    // Starts as nullopt, which stands for a list that cannot be read; an empty vector is a list
    // that was read and holds nothing.
    std::optional<std::vector<platform::net::InterfaceAddress>> interfaces;
    std::optional<std::vector<platform::net::InterfaceAddress>> interfaceAddresses() override { return interfaces; }
    std::optional<std::vector<platform::net::Ipv4Route>> ipv4Routes() override {
        return std::vector<platform::net::Ipv4Route>{};
    }
};

// One entry is one address, so an interface with two addresses is listed as two entries under the
// same name. Up sets IFF_UP and IFF_RUNNING together, down clears both.
platform::net::InterfaceAddress entry(const char* name, bool up, platform::net::InterfaceAddress::Family family) {
    platform::net::InterfaceAddress a;
    a.name = name;
    a.flags = up ? (IFF_UP | IFF_RUNNING) : 0;
    a.family = family;
    return a;
}

TEST(NetworkServiceWiFi, EnabledWhileThePeerToPeerInterfaceCarriesMoreThanOneAddress) {
    using Family = platform::net::InterfaceAddress::Family;
    const char* p2p = platform::net::kPeerToPeerWiFiInterfaceName;
    auto state = std::make_shared<FakeNetworkState>();
    platform::net::setNetworkStateSource(state);
    struct Case {
        const char* what;
        std::optional<std::vector<platform::net::InterfaceAddress>> interfaces;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"list cannot be read", std::nullopt, false},
        {"no interfaces", std::vector<platform::net::InterfaceAddress>{}, false},
        {"one address", std::vector{entry(p2p, true, Family::Link)}, false},
        {"two addresses", std::vector{entry(p2p, true, Family::Link), entry(p2p, true, Family::IPv6)}, true},
        {"two addresses, interface down", std::vector{entry(p2p, false, Family::Link), entry(p2p, false, Family::IPv6)},
         false},
        {"another interface with two",
         std::vector{entry("wlan0", true, Family::Link), entry("wlan0", true, Family::IPv4)}, false},
    };
    auto network = NetworkService::getInstance();
    for (const auto& c : cases) {
        // The source stays installed while its list changes, so the one true case between false
        // ones needs a service that reads the list anew for each question.
        state->interfaces = c.interfaces;
        EXPECT_EQ(network->isWiFiEnabled(), c.enabled) << c.what;
    }
    platform::net::setNetworkStateSource(nullptr);
}

// The program's source: the simulated controller's Wi-Fi switch decides the peer-to-peer
// interface, whatever the machine lists under that name; everything else is the machine's.
TEST(NetworkServiceWiFi, TheSimulatedSwitchDecides) {
    using Family = platform::net::InterfaceAddress::Family;
    const char* p2p = platform::net::kPeerToPeerWiFiInterfaceName;
    auto machine = std::make_shared<FakeNetworkState>();
    machine->interfaces = std::vector{entry("lo", true, Family::IPv4), entry(p2p, true, Family::Link),
                                      entry(p2p, true, Family::IPv6), entry(p2p, true, Family::IPv4)};
    bool on = false;
    // The switch is captured by reference, so assigning to on flips it in the source already
    // installed.
    auto simulated = std::make_shared<platform::net::SimulatedWiFiNetworkState>([&on] { return on; }, machine);
    platform::net::setNetworkStateSource(simulated);
    auto network = NetworkService::getInstance();
    for (bool wifi : {false, true, false}) {
        on = wifi;
        EXPECT_EQ(network->isWiFiEnabled(), wifi);
        const auto listed = simulated->interfaceAddresses();
        ASSERT_TRUE(listed);
        const auto p2pEntries = std::count_if(listed->begin(), listed->end(), [&](const auto& a) { return a.name == p2p; });
        // The machine lists three entries under this name, so a count of two shows that they come
        // from the switch; with the switch off, the machine's three are dropped as well.
        EXPECT_EQ(p2pEntries, wifi ? 2 : 0);
        EXPECT_EQ(listed->front().name, "lo");
    }
    // A machine whose list cannot be read: the switch alone.
    machine->interfaces = std::nullopt;
    on = true;
    EXPECT_TRUE(network->isWiFiEnabled());
    platform::net::setNetworkStateSource(nullptr);
}

class FixedFlags : public platform::net::ReachabilityStatusSource {
public:
    // Given for whatever target is asked about; nullopt means the flags cannot be read.
    std::optional<platform::net::ReachabilityFlags> flags;
    std::optional<platform::net::ReachabilityFlags> flagsFor(const platform::net::ReachabilityTarget&) override {
        return flags;
    }
};

TEST(NetworkServiceConnection, FollowsTheInternetReachability) {
    auto fixed = std::make_shared<FixedFlags>();
    platform::net::setReachabilityStatusSource(fixed);
    struct Case {
        std::optional<platform::net::ReachabilityFlags> flags;
        bool wifi, cellular;
    };
    // 0x2 alone counts as Wi-Fi, and adding 0x40000 to it moves the answer to cellular. Adding 0x4
    // instead, as in 0x6, leaves neither connected, as do zero and unreadable flags.
    const std::vector<Case> cases = {
        {std::nullopt, false, false}, {0x0, false, false}, {0x2, true, false},
        {0x40002, false, true},       {0x6, false, false},
    };
    auto network = NetworkService::getInstance();
    for (const auto& c : cases) {
        fixed->flags = c.flags;
        // 99 is printed where there are no flags to print; other values appear in decimal, 0x40002
        // as 262146.
        EXPECT_EQ(network->isWiFiConnected(), c.wifi) << (c.flags ? *c.flags : 99);
        EXPECT_EQ(network->isCellularConnected(), c.cellular) << (c.flags ? *c.flags : 99);
    }
    platform::net::setReachabilityStatusSource(nullptr);
}

}  // namespace
}  // namespace trelmo
