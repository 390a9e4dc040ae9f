/*
 * Implements the parts of a service that need the framework mutex or the full accessory and
 * characteristic types: the renameable name, the weak link up to the accessory and the list of
 * characteristics.
 */
#include "platform/home/DXService.h"

#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

DXService::DXService(std::string uniqueIdentifier, std::int64_t instanceId, std::string type, std::string name,
                     std::string localizedDescription, bool primary)
    : uuid_(std::move(uniqueIdentifier)),
      iid_(instanceId),
      type_(std::move(type)),
      name_(std::move(name)),
      description_(std::move(localizedDescription)),
      primary_(primary) {}

std::string DXService::name() const {
    std::lock_guard lock(frameworkMutex());
    return name_;
}

void DXService::setNameInternal(std::string name) {
    std::lock_guard lock(frameworkMutex());
    name_ = std::move(name);
}

// Null before attachInternal has been called and once the accessory is gone.
std::shared_ptr<DXAccessory> DXService::accessory() const { return accessory_.lock(); }

void DXService::addCharacteristicInternal(std::shared_ptr<DXCharacteristic> c) {
    // Uses shared_from_this, so the service must already be owned by a shared_ptr; calling this
    // from the constructor would throw. An empty pointer skips the attach but is still appended.
    if (c) c->attachInternal(shared_from_this());
    characteristics_.push_back(std::move(c));
}

}  // namespace platform::home
