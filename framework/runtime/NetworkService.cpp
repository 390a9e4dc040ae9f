/*
 * Answers Wi-Fi and cellular questions by asking the platform afresh on each call; only the
 * service instance itself is kept, in a shared holder.
 */
#include "framework/runtime/NetworkService.h"

#include <map>
#include <string>

#include "framework/runtime/Reachability.h"
#include "framework/runtime/ServiceInstance.h"
#include "platform/net/NetworkState.h"

namespace trelmo {

namespace {
ServiceInstance<NetworkService>& networkServiceInstance() {
    static ServiceInstance<NetworkService> holder;
    return holder;
}

// A reachability object that cannot be created counts as not reachable, so both connection
// questions then answer false.
std::uint64_t internetStatus() {
    auto reachability = Reachability::reachabilityForInternetConnection();
    return reachability ? reachability->currentReachabilityStatus() : NotReachable;
}
}  // namespace

std::shared_ptr<NetworkService> NetworkService::getInstance() { return networkServiceInstance().get(); }
void NetworkService::resetInstance() { networkServiceInstance().reset(); }

bool NetworkService::isWiFiEnabled() {
    std::map<std::string, int> counts;
    if (auto addresses = platform::net::networkStateSource()->interfaceAddresses()) {
        for (const auto& entry : *addresses) {
            if (entry.isUp()) ++counts[entry.name];
        }
    }
    // Two up entries give 2 > 1, true; one gives false. Without an address list the lookup inserts
    // 0, also false.
    return counts[platform::net::kPeerToPeerWiFiInterfaceName] > 1;
}

bool NetworkService::isWiFiConnected() { return internetStatus() == ReachableViaWiFi; }
bool NetworkService::isCellularConnected() { return internetStatus() == ReachableViaWWAN; }

}  // namespace trelmo
