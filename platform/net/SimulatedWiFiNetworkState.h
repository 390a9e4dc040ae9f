#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net/NetworkState.h"

namespace platform::net {

// The device's interfaces as the kernel lists them, with the phone's Wi-Fi played by a switch:
// while `wifiOn` answers yes, the peer-to-peer Wi-Fi interface (kPeerToPeerWiFiInterfaceName) is
// listed up with two entries (its link-layer entry and a link-local IPv6 address), as on a phone
// with Wi-Fi switched on; while it answers no, it is not listed.  Whatever the kernel lists under
// that name is left out.  Routes are the kernel's.  The program installs one over its simulated
// controller.
class SimulatedWiFiNetworkState : public NetworkStateSource {
public:
    explicit SimulatedWiFiNetworkState(std::function<bool()> wifiOn,
                                       std::shared_ptr<NetworkStateSource> below = kernelNetworkState());

    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override;
    std::optional<std::vector<Ipv4Route>> ipv4Routes() override;

private:
    std::function<bool()> wifiOn_;
    std::shared_ptr<NetworkStateSource> below_;
};

}  // namespace platform::net
