#pragma once

#include <memory>

#include "framework/runtime/ServiceBase.h"

namespace trelmo {

// The network state, read from the device's interface list and reachability.
class NetworkService : public ServiceBase {
public:
    NetworkService() : ServiceBase("NetworkService") {}

    static std::shared_ptr<NetworkService> getInstance();
    static void resetInstance();

    // YES when the peer-to-peer Wi-Fi interface is listed more than once among the interface
    // addresses whose interface is up.
    bool isWiFiEnabled();
    // The internet-connection reachability's status is 1 (Wi-Fi) or 2 (cellular).
    bool isWiFiConnected();
    bool isCellularConnected();
};

}  // namespace trelmo
