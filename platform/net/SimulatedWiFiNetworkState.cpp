/*
 * Takes a fresh list from the source below on each call, strips the peer-to-peer Wi-Fi entries and
 * adds two made-up ones when the switch answers yes. Nothing is cached, so a flip of the switch
 * shows in the next call.
 */
#include "platform/net/SimulatedWiFiNetworkState.h"

#include <algorithm>

#include <net/if.h>

namespace platform::net {

SimulatedWiFiNetworkState::SimulatedWiFiNetworkState(std::function<bool()> wifiOn,
                                                     std::shared_ptr<NetworkStateSource> below)
    : wifiOn_(std::move(wifiOn)), below_(below ? std::move(below) : kernelNetworkState()) {}

std::optional<std::vector<InterfaceAddress>> SimulatedWiFiNetworkState::interfaceAddresses() {
    auto list = below_->interfaceAddresses();
    // With no list from below, the switch alone still says what the Wi-Fi interface shows.
    std::vector<InterfaceAddress> out = list ? std::move(*list) : std::vector<InterfaceAddress>{};
    // Done whatever the switch says: a real interface of that name must neither show while the
    // switch is off nor double the entries added below.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const InterfaceAddress& a) { return a.name == kPeerToPeerWiFiInterfaceName; }),
              out.end());
    // An empty function counts as off; calling it unchecked would throw.
    if (wifiOn_ && wifiOn_()) {
        InterfaceAddress link;
        link.name = kPeerToPeerWiFiInterfaceName;
        link.flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
        link.family = InterfaceAddress::Family::Link;
        // Copied before `link` is moved away, so both entries share name and flags.
        InterfaceAddress local = link;
        local.family = InterfaceAddress::Family::IPv6;
        local.ipv6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x5e, 0xff, 0xfe, 0x00, 0x53, 0x01};
        out.push_back(std::move(link));
        out.push_back(std::move(local));
    }
    return out;
}

std::optional<std::vector<Ipv4Route>> SimulatedWiFiNetworkState::ipv4Routes() { return below_->ipv4Routes(); }

}  // namespace platform::net
