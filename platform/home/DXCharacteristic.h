#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCharacteristicMetadata.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// One characteristic of a service of an accessory: its type, properties, metadata and the
// value last read or reported (cached).
class DXCharacteristic : public std::enable_shared_from_this<DXCharacteristic> {
public:
    DXCharacteristic(std::string uniqueIdentifier, std::int64_t instanceId, std::string type,
                     std::vector<std::string> properties, std::optional<DXCharacteristicMetadata> metadata,
                     std::string localizedDescription);

    const std::string& characteristicType() const { return type_; }
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::vector<std::string>& properties() const { return properties_; }
    const std::optional<DXCharacteristicMetadata>& metadata() const { return metadata_; }
    const std::string& localizedDescription() const { return description_; }
    std::shared_ptr<DXService> service() const;
    // The cached value: null until read or reported.
    foundation::Value value() const;
    // When the cached value last changed (a read, a write or a reported change); null before.
    std::optional<foundation::Date> valueUpdatedTime() const;
    bool isNotificationEnabled() const;
    bool hasProperty(const std::string& property) const;
    // The accessory's own number for the characteristic.
    std::int64_t instanceID() const { return iid_; }
    // Whether the controlling device must be unlocked to use it (a security target).
    bool requiresDeviceUnlock() const { return requiresDeviceUnlock_; }
    // The same, or nothing when the accessory announces none for it.
    std::optional<std::int64_t> announcedInstanceID() const {
        if (withheld_) return std::nullopt;
        return iid_;
    }

    // Reads from the accessory; the cached value is updated before the completion runs.
    void readValueWithCompletionHandler(DXErrorCompletion completionHandler);
    // Writes to the accessory; refused when the characteristic is not writable or the value
    // does not fit its format, range, step, length or valid values.
    void writeValue(const foundation::Value& value, DXErrorCompletion completionHandler);
    // Turns event notifications on or off; isNotificationEnabled() follows before the completion.
    void enableNotification(bool enable, DXErrorCompletion completionHandler);

    // Framework internals.
    void attachInternal(const std::shared_ptr<DXService>& service) { service_ = service; }
    void setRequiresDeviceUnlockInternal(bool required) { requiresDeviceUnlock_ = required; }
    void setCachedValueInternal(const foundation::Value& value);
    void setNotificationEnabledInternal(bool enabled);
    void withholdInstanceIDInternal() { withheld_ = true; }
    // The accessory takes values outside the range its metadata declares (a faulty one).
    void acceptOutOfRangeInternal() { acceptsOutOfRange_ = true; }
    // Checks `value` against properties and metadata: the error a write would get.
    [[nodiscard]] foundation::Result<void> validateWrite(const foundation::Value& value) const;
    // The value as the accessory keeps it (numbers of integer formats as integers, bool as bool).
    foundation::Value normalised(const foundation::Value& value) const;

private:
    [[nodiscard]] foundation::Result<void> validateWriteAgainst(
        const foundation::Value& value, const std::optional<DXCharacteristicMetadata>& metadata) const;

    std::weak_ptr<DXService> service_;
    std::string uuid_;
    std::int64_t iid_;
    std::string type_;
    std::vector<std::string> properties_;
    std::optional<DXCharacteristicMetadata> metadata_;
    std::string description_;
    foundation::Value value_;
    std::optional<foundation::Date> updated_;
    bool notify_ = false;
    bool requiresDeviceUnlock_ = false;  // set once, before the object is shared
    bool withheld_ = false;
    bool acceptsOutOfRange_ = false;
};

}  // namespace platform::home
