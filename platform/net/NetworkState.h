#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// The platform's peer-to-peer Wi-Fi interface (the Wi-Fi P2P device interface): it carries more
// than one address only while Wi-Fi is switched on.
inline constexpr char kPeerToPeerWiFiInterfaceName[] = "p2p-dev-wlan0";

// One entry of the device's interface-address list: an interface name with one address (or
// none, for the link-layer entry that every interface has).
struct InterfaceAddress {
    enum class Family { Link, IPv4, IPv6, Other };
    std::string name;
    unsigned flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ... as the kernel reports them
    Family family = Family::Other;
    std::uint32_t ipv4 = 0;  // host byte order, for IPv4 entries
    std::uint32_t ipv4Mask = 0;  // host byte order, for IPv4 entries
    std::array<std::uint8_t, 16> ipv6{};

    bool isUp() const;
    bool isRunning() const;
    bool isLoopback() const;
};

// One line of the kernel's IPv4 routing table.
struct Ipv4Route {
    std::string interface;
    std::uint32_t destination = 0;  // host byte order
    std::uint32_t gateway = 0;  // host byte order; 0 for a directly attached network
    std::uint32_t mask = 0;  // host byte order
    unsigned flags = 0;  // RTF_UP, RTF_GATEWAY, ...
    std::uint32_t metric = 0;

    bool isUp() const;
    bool isDefault() const { return destination == 0 && mask == 0; }
};

// Where the network layer learns the device's interfaces and routes.  The kernel source reads
// getifaddrs() and /proc/net/route; tests install a source of their own.
class NetworkStateSource {
public:
    virtual ~NetworkStateSource() = default;
    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses() = 0;
    // Nothing when the table cannot be read.
    virtual std::optional<std::vector<Ipv4Route>> ipv4Routes() = 0;
};

// The source in force (initially the kernel's).
std::shared_ptr<NetworkStateSource> networkStateSource();
// Installs `source` (nullptr restores the kernel's) and re-evaluates scheduled reachability
// targets, which report any change of their flags.
void setNetworkStateSource(std::shared_ptr<NetworkStateSource> source);

// The kernel's own source.
std::shared_ptr<NetworkStateSource> kernelNetworkState();

// Parses the text of /proc/net/route (header line first).  Malformed lines are skipped.
std::vector<Ipv4Route> parseIpv4RouteTable(std::string_view text);

}  // namespace platform::net
