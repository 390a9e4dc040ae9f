/*
 * Tests how a network target is turned into reachability flags, from the kernel's routing text up
 * to callbacks on a queue. Small builders make interfaces, routes and targets from readable
 * addresses, and a table feeds them straight to the flag calculation. Later tests replace the
 * process-wide sources of network state and of flags with fakes. Those sources are shared by all
 * targets, so each test that sets one clears it again.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/net/NetworkState.h"
#include "platform/net/ReachabilityStatusSource.h"
#include "platform/net/ReachabilityTarget.h"
#include "tests/support/MainQueueFixture.h"

namespace platform::net {
namespace {

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

// Returns the address in host byte order, the form the interface and route fields are compared in.
// It uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::uint32_t ip(const char* text) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1);
    return ntohl(a.s_addr);
}

InterfaceAddress v4(const char* name, const char* address, const char* mask, unsigned flags = kUp) {
    InterfaceAddress a;
    a.name = name;
    a.flags = flags;
    a.family = InterfaceAddress::Family::IPv4;
    a.ipv4 = ip(address);
    a.ipv4Mask = ip(mask);
    return a;
}

Ipv4Route route(const char* iface, const char* dest, const char* gateway, const char* mask, std::uint32_t metric = 0) {
    Ipv4Route r;
    r.interface = iface;
    r.destination = ip(dest);
    r.gateway = ip(gateway);
    r.mask = ip(mask);
    r.flags = RTF_UP | (r.gateway ? RTF_GATEWAY : 0);
    r.metric = metric;
    return r;
}

std::shared_ptr<ReachabilityTarget> addressTarget(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text, &a.sin_addr), 1);
    return ReachabilityTarget::createWithAddress(reinterpret_cast<sockaddr*>(&a));
}

TEST(Ipv4RouteTable, ParsesTheKernelTextAndSkipsMalformedLines) {
    const char* text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "garbage line\n"
        "wlan0\tZZZZ\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The header and the last two lines yield no route: one has too few columns, the other a
    // destination that is not hexadecimal. A bad line is skipped without losing the good ones.
    const auto routes = parseIpv4RouteTable(text);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].interface, "eth0");
    EXPECT_TRUE(routes[0].isDefault());
    // The kernel prints the address word in hexadecimal as a little-endian machine sees it, so the
    // bytes read backwards: 0102A8C0 is C0.A8.02.01, which is 192.168.2.1. In the same way the
    // mask 00FFFFFF is 255.255.255.0.
    EXPECT_EQ(routes[0].gateway, ip("192.168.2.1"));
    EXPECT_EQ(routes[0].metric, 100u);
    EXPECT_TRUE(routes[0].isUp());
    EXPECT_EQ(routes[1].destination, ip("192.168.2.0"));
    EXPECT_EQ(routes[1].mask, ip("255.255.255.0"));
    EXPECT_EQ(routes[1].gateway, 0u);
}

struct FlagsCase {
    const char* what;
    std::vector<InterfaceAddress> interfaces;
    std::vector<Ipv4Route> routes;
    const char* target;  // IPv4 text, or a host name prefixed with '@'
    ReachabilityFlags expected;
};

TEST(ReachabilityFlagsFromKernelState, Table) {
    const auto lo = v4("lo", "127.0.0.1", "255.0.0.0", kUp | IFF_LOOPBACK);
    const auto wlan = v4("wlan0", "192.168.2.20", "255.255.255.0");
    // Has the same address as the interface above but no flags, so a route over it must not count
    // even though the route itself is marked up.
    const auto wlanDown = v4("wlan0", "192.168.2.20", "255.255.255.0", 0);
    const auto wwan = v4("wwan0", "10.64.1.2", "255.255.255.252");
    const auto defaultWlan = route("wlan0", "0.0.0.0", "192.168.2.1", "0.0.0.0", 600);
    const auto subnetWlan = route("wlan0", "192.168.2.0", "0.0.0.0", "255.255.255.0", 600);
    const auto defaultWwan = route("wwan0", "0.0.0.0", "10.64.1.1", "0.0.0.0", 700);
    constexpr auto R = kReachabilityReachable;
    const std::vector<FlagsCase> cases = {
        {"no interfaces, no routes", {}, {}, "0.0.0.0", 0},
        {"default route over Wi-Fi", {lo, wlan}, {defaultWlan, subnetWlan}, "0.0.0.0", R},
        {"default route over cellular", {lo, wwan}, {defaultWwan}, "0.0.0.0", R | kReachabilityIsWWAN},
        {"lower metric wins", {lo, wlan, wwan}, {defaultWwan, defaultWlan}, "0.0.0.0", R},
        {"default route on a down interface", {lo, wlanDown}, {defaultWlan}, "0.0.0.0", 0},
        {"only a local subnet", {lo, wlan}, {subnetWlan}, "0.0.0.0", 0},
        {"loopback address", {lo}, {}, "127.0.0.1", R | kReachabilityIsLocalAddress | kReachabilityIsDirect},
        {"own address",
         {lo, wlan},
         {subnetWlan},
         "192.168.2.20",
         R | kReachabilityIsLocalAddress | kReachabilityIsDirect},
        {"neighbour on the attached subnet",
         {lo, wlan},
         {defaultWlan, subnetWlan},
         "192.168.2.77",
         R | kReachabilityIsDirect},
        {"remote host through the gateway", {lo, wlan}, {defaultWlan, subnetWlan}, "93.184.216.34", R},
        {"remote host without a route", {lo, wlan}, {subnetWlan}, "93.184.216.34", 0},
        {"host name without a route out", {lo, wlan}, {subnetWlan}, "@example.org", 0},
        {"host name with a route out", {lo, wlan}, {defaultWlan}, "@example.org", R},
        {"localhost", {lo}, {}, "@localhost", R | kReachabilityIsLocalAddress | kReachabilityIsDirect},
        {"numeric host name", {lo, wlan}, {subnetWlan}, "@192.168.2.5", R | kReachabilityIsDirect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The '@' only tells the table's two kinds of target apart and is stripped before the name
        // is used.
        auto target = c.target[0] == '@' ? ReachabilityTarget::createWithName(c.target + 1) : addressTarget(c.target);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(reachabilityFlagsFrom(*target, c.interfaces, c.routes), c.expected);
    }
}

TEST(ReachabilityTargetCreation, RefusesWhatIsNoTarget) {
    EXPECT_EQ(ReachabilityTarget::createWithName(""), nullptr);
    EXPECT_EQ(ReachabilityTarget::createWithName("bad name"), nullptr);
    // A host name may have at most 253 characters in text form, so 254 is the first length
    // refused.
    EXPECT_EQ(ReachabilityTarget::createWithName(std::string(254, 'a')), nullptr);
    EXPECT_EQ(ReachabilityTarget::createWithAddress(nullptr), nullptr);
    sockaddr unixAddress{};
    unixAddress.sa_family = AF_UNIX;
    EXPECT_EQ(ReachabilityTarget::createWithAddress(&unixAddress), nullptr);
    auto named = ReachabilityTarget::createWithName("accessory.local");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->kind(), ReachabilityTarget::Kind::HostName);
    EXPECT_EQ(named->hostName(), "accessory.local");
}

TEST(CellularInterfaceNames, Table) {
    for (const char* name : {"wwan0", "wwp0s20f0u6", "rmnet_data0", "ccmni0"})
        EXPECT_TRUE(isCellularInterfaceName(name)) << name;
    // The single letter "w" is shorter than the prefixes being looked for and must be handled
    // without a match.
    for (const char* name : {"wlan0", "eth0", "lo", "enp3s0", "w"}) EXPECT_FALSE(isCellularInterfaceName(name)) << name;
}

// Both members start without a value, which stands for a read that failed. That is distinct from
// an empty list, and the test below relies on the difference.
class FakeNetworkState : public NetworkStateSource {
public:
    std::optional<std::vector<InterfaceAddress>> interfaces;
    std::optional<std::vector<Ipv4Route>> routes;
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override { return interfaces; }
    std::optional<std::vector<Ipv4Route>> ipv4Routes() override { return routes; }
};

// Installs a source for the length of a scope. The destructor also runs when an ASSERT leaves the
// test early, so the fake does not stay in force for later tests.
class NetworkStateScope {
public:
    explicit NetworkStateScope(std::shared_ptr<NetworkStateSource> s) { setNetworkStateSource(std::move(s)); }
    ~NetworkStateScope() { setNetworkStateSource(nullptr); }
};

TEST(ReachabilityTargetFlags, ComeFromTheNetworkStateSourceInForce) {
    auto state = std::make_shared<FakeNetworkState>();
    NetworkStateScope scope(state);
    auto internet = addressTarget("0.0.0.0");
    // The same target object is asked three times and gives three different answers, so the flags
    // are worked out from the source at each call and not kept from its creation.
    EXPECT_EQ(internet->flags(), std::nullopt) << "an interface list that cannot be read gives no flags";
    state->interfaces = std::vector<InterfaceAddress>{v4("wlan0", "192.168.2.20", "255.255.255.0")};
    EXPECT_EQ(internet->flags(), ReachabilityFlags{0}) << "a routing table that cannot be read is empty";
    state->routes = std::vector<Ipv4Route>{route("wlan0", "0.0.0.0", "192.168.2.1", "0.0.0.0")};
    EXPECT_EQ(internet->flags(), ReachabilityFlags{kReachabilityReachable});
}

TEST(KernelNetworkState, ListsTheLoopbackInterface) {
    // This one reads the real machine, so it asks only for the loopback interface, which does not
    // depend on how the machine is connected.
    auto interfaces = kernelNetworkState()->interfaceAddresses();
    ASSERT_TRUE(interfaces.has_value());
    const bool hasLoopback =
        std::any_of(interfaces->begin(), interfaces->end(), [](const InterfaceAddress& a) { return a.isLoopback(); });
    EXPECT_TRUE(hasLoopback);
}

// Gives the same flags for whatever target is asked about. The value is atomic because the test
// changes it while another thread may be reading it.
class FixedFlags : public ReachabilityStatusSource {
public:
    std::atomic<ReachabilityFlags> flags{0};
    std::optional<ReachabilityFlags> flagsFor(const ReachabilityTarget&) override { return flags.load(); }
};

TEST(ReachabilityTargetSchedule, ReportsChangesOnItsQueueUntilUnscheduled) {
    auto fixed = std::make_shared<FixedFlags>();
    // The source must be in force before the target is scheduled, so that 0 is the starting state
    // against which later changes are measured.
    setReachabilityStatusSource(fixed);
    auto queue = dispatch::Queue::serial("test.reachability");
    auto target = addressTarget("0.0.0.0");
    std::mutex m;
    std::vector<ReachabilityFlags> seen;
    std::atomic<bool> onQueue{true};
    // The callback captures the test's locals by reference, so it must not run after they are
    // gone; unscheduling and syncing the queue below see to that. It notes a wrong target or queue
    // in a flag, which is checked once both changes have arrived.
    ASSERT_TRUE(target->setCallback([&](ReachabilityTarget& t, ReachabilityFlags f) {
        if (&t != target.get() || dispatch::Queue::current() != queue) onQueue = false;
        std::lock_guard lock(m);
        seen.push_back(f);
    }));
    ASSERT_TRUE(target->scheduleWithQueue(queue));
    EXPECT_FALSE(target->scheduleWithQueue(queue)) << "already scheduled";

    reevaluateScheduledTargets();  // unchanged: nothing reported
    fixed->flags = kReachabilityReachable;
    reevaluateScheduledTargets();
    fixed->flags = kReachabilityReachable | kReachabilityIsWWAN;
    // The source is the same object as before and only its flags differ, so it is the act of
    // setting it that causes the second report.
    setReachabilityStatusSource(fixed);  // swapping a source re-evaluates too
    // Reports arrive on the target's queue after the calls above have returned, so the test waits
    // for both and takes the lock for every look at the list.
    testsupport::waitUntil(
        [&] {
            std::lock_guard lock(m);
            return seen.size() == 2;
        },
        "two reachability changes");
    EXPECT_TRUE(onQueue);

    EXPECT_TRUE(target->unschedule());
    EXPECT_FALSE(target->unschedule());
    fixed->flags = 0;
    reevaluateScheduledTargets();
    // An empty block run synchronously on a serial queue returns only after the blocks queued
    // before it. A report wrongly sent after unscheduling would therefore already be in the list
    // when it is compared.
    queue->sync([] {});
    {
        std::lock_guard lock(m);
        EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{kReachabilityReachable,
                                                        kReachabilityReachable | kReachabilityIsWWAN}));
    }
    setReachabilityStatusSource(nullptr);
}

}  // namespace
}  // namespace platform::net
