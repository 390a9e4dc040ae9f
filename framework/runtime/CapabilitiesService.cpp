/*
 * Answers a capability query with the reply of ShellService::simulated(), whatever capability is
 * asked for. The shared instance sits in a function-local holder, through which both getInstance
 * and resetInstance go.
 */
#include "framework/runtime/CapabilitiesService.h"

#include "framework/runtime/ServiceInstance.h"
#include "framework/runtime/ShellService.h"

namespace trelmo {

namespace {
ServiceInstance<CapabilitiesService>& capabilitiesServiceInstance() {
    static ServiceInstance<CapabilitiesService> holder;
    return holder;
}
}  // namespace

std::shared_ptr<CapabilitiesService> CapabilitiesService::getInstance() { return capabilitiesServiceInstance().get(); }
void CapabilitiesService::resetInstance() { capabilitiesServiceInstance().reset(); }

Response CapabilitiesService::valueForDevqueryCapability(const Value&) { return ShellService::simulated(); }

}  // namespace trelmo
