#include "framework/runtime/CapabilitiesService.h"

#include "framework/runtime/ServiceInstance.h"
#include "framework/runtime/ShellService.h"

namespace trelmo {

namespace {
ServiceInstance<CapabilitiesService>& instance() {
    static ServiceInstance<CapabilitiesService> holder;
    return holder;
}
}  // namespace

std::shared_ptr<CapabilitiesService> CapabilitiesService::getInstance() { return instance().get(); }
void CapabilitiesService::resetInstance() { instance().reset(); }

Response CapabilitiesService::valueForDevqueryCapability(const Value&) { return ShellService::simulated(); }

}  // namespace trelmo
