#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/home/DXForward.h"

namespace platform::home {

// A service of an accessory: a typed group of characteristics.
class DXService : public std::enable_shared_from_this<DXService> {
public:
    DXService(std::string uniqueIdentifier, std::int64_t instanceId, std::string type, std::string name,
              std::string localizedDescription, bool primary);

    std::string name() const;
    const std::string& serviceType() const { return type_; }
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& localizedDescription() const { return description_; }
    bool isPrimaryService() const { return primary_; }
    const std::vector<std::shared_ptr<DXCharacteristic>>& characteristics() const { return characteristics_; }
    std::shared_ptr<DXAccessory> accessory() const;
    // The accessory's own number for the service (1 for its Information service).
    std::int64_t instanceID() const { return iid_.load(); }
    // The same, or nothing when the accessory announces none for it.
    std::optional<std::int64_t> announcedInstanceID() const {
        if (withheld_) return std::nullopt;
        return iid_.load();
    }

    // Framework internals.
    void attachInternal(const std::shared_ptr<DXAccessory>& accessory) { accessory_ = accessory; }
    // Appends `c`; an empty pointer too, kept as given, so that tests can hand callers a list with
    // an empty entry (the framework's own lookups expect none: only for a service in no home).
    void addCharacteristicInternal(std::shared_ptr<DXCharacteristic> c);
    void setNameInternal(std::string name);
    void withholdInstanceIDInternal() { withheld_ = true; }
    // The accessory announced another number for the service (its attribute database was read again).
    void setInstanceIDInternal(std::int64_t instanceId) { iid_.store(instanceId); }

private:
    std::weak_ptr<DXAccessory> accessory_;
    std::string uuid_;
    std::atomic<std::int64_t> iid_;
    bool withheld_ = false;
    std::string type_;
    std::string name_;
    std::string description_;
    bool primary_;
    std::vector<std::shared_ptr<DXCharacteristic>> characteristics_;
};

}  // namespace platform::home
