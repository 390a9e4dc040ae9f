#pragma once

#include <memory>

#include "framework/runtime/ServiceBase.h"

namespace trelmo {

// Device capabilities.  Simulated: answers a passing Response "Simulator Response".
class CapabilitiesService : public ServiceBase {
public:
    CapabilitiesService() : ServiceBase("CapabilitiesService") {}

    static std::shared_ptr<CapabilitiesService> getInstance();
    static void resetInstance();

    Response valueForDevqueryCapability(const Value& capability);
};

}  // namespace trelmo
