/*
 * Reads the device's interface addresses and IPv4 routes from the kernel, and hands out the source
 * through which the network layer reads them. An installed source takes precedence over the
 * kernel's, and one mutex guards which is in force. Swapping the source ends with a re-evaluation
 * of the scheduled targets, so that they are judged again after the change.
 */
#include "platform/net/NetworkState.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include "platform/foundation/ProcessWide.h"
#include "platform/net/ReachabilityTarget.h"

namespace platform::net {

bool InterfaceAddress::isUp() const { return (flags & IFF_UP) != 0; }
bool InterfaceAddress::isRunning() const { return (flags & IFF_RUNNING) != 0; }
bool InterfaceAddress::isLoopback() const { return (flags & IFF_LOOPBACK) != 0; }

bool Ipv4Route::isUp() const { return (flags & RTF_UP) != 0; }

namespace {

// Holds no state: each call reads the kernel afresh, so one instance can serve the whole process.
class KernelNetworkState : public NetworkStateSource {
public:
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return std::nullopt;
        std::vector<InterfaceAddress> out;
        // An interface appears once for each of its addresses, so names repeat in the result.
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            InterfaceAddress a;
            a.name = entry->ifa_name ? entry->ifa_name : "";
            a.flags = entry->ifa_flags;
            const sockaddr* addr = entry->ifa_addr;
            // An entry without an address is kept as Other, because its name and flags still tell
            // whether the interface is up.
            if (!addr) {
                a.family = InterfaceAddress::Family::Other;
            } else if (addr->sa_family == AF_INET) {
                a.family = InterfaceAddress::Family::IPv4;
                a.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
                if (entry->ifa_netmask)
                    a.ipv4Mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
            } else if (addr->sa_family == AF_INET6) {
                a.family = InterfaceAddress::Family::IPv6;
                // IPv6 bytes stay in network order, so ipv6[0] is the leading byte of the address.
                std::memcpy(a.ipv6.data(), &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, 16);
            } else if (addr->sa_family == AF_PACKET) {
                a.family = InterfaceAddress::Family::Link;
            }
            out.push_back(std::move(a));
        }
        // The entries hold copies of the names and addresses, so nothing points into the list once
        // it is freed.
        freeifaddrs(list);
        return out;
    }

    std::optional<std::vector<Ipv4Route>> ipv4Routes() override {
        std::ifstream in("/proc/net/route");
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return parseIpv4RouteTable(text.str());
    }
};

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
// A test's source goes when the test ends (nothing is re-evaluated: its targets are gone).
std::shared_ptr<NetworkStateSource>& installedSource() {
    // Callers hold sourceMutex() for as long as they use the returned reference.
    static foundation::ProcessWide<std::shared_ptr<NetworkStateSource>> source(
        "network state source", [](std::shared_ptr<NetworkStateSource>& s) {
            std::lock_guard lock(sourceMutex());
            s.reset();
        });
    return *source;
}

// /proc/net/route writes addresses as the hexadecimal text of the 32-bit value in network byte
// order read as a host integer.
bool parseHexAddress(const std::string& field, std::uint32_t& out) {
    // Eight hexadecimal digits fill 32 bits; a longer field could not be narrowed without loss.
    if (field.empty() || field.size() > 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(field.c_str(), &end, 16);
    if (*end != '\0') return false;
    // On a little-endian host "0101A8C0" reads as 0x0101A8C0 and becomes 0xC0A80101, which is
    // 192.168.1.1.
    out = ntohl(static_cast<std::uint32_t>(v));
    return true;
}

}  // namespace

std::shared_ptr<NetworkStateSource> kernelNetworkState() {
    static const std::shared_ptr<NetworkStateSource> kernel = std::make_shared<KernelNetworkState>();
    return kernel;
}

std::shared_ptr<NetworkStateSource> networkStateSource() {
    std::lock_guard lock(sourceMutex());
    // The caller gets its own reference, so a source replaced meanwhile lives until that caller is
    // done with it.
    return installedSource() ? installedSource() : kernelNetworkState();
}

void setNetworkStateSource(std::shared_ptr<NetworkStateSource> source) {
    {
        std::lock_guard lock(sourceMutex());
        installedSource() = std::move(source);
    }
    // Runs after the lock is released, because the default status source calls
    // networkStateSource(), which takes the same non-recursive mutex.
    reevaluateScheduledTargets();
}

std::vector<Ipv4Route> parseIpv4RouteTable(std::string_view text) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::vector<Ipv4Route> routes;
    std::istringstream lines{std::string(text)};
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // Only the first eight columns are needed; a line with fewer is skipped.
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        Ipv4Route r;
        r.interface = iface;
        char* end = nullptr;
        // Flags are hexadecimal but the metric below is decimal: "0003" is RTF_UP with
        // RTF_GATEWAY, while a metric of "100" means one hundred.
        const unsigned long f = std::strtoul(flags.c_str(), &end, 16);
        if (*end != '\0') continue;
        r.flags = static_cast<unsigned>(f);
        const unsigned long m = std::strtoul(metric.c_str(), &end, 10);
        if (*end != '\0') continue;
        r.metric = static_cast<std::uint32_t>(m);
        if (!parseHexAddress(dest, r.destination) || !parseHexAddress(gateway, r.gateway) ||
            !parseHexAddress(mask, r.mask))
            continue;
        routes.push_back(std::move(r));
    }
    return routes;
}

}  // namespace platform::net
