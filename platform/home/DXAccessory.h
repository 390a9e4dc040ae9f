#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/home/DXAccessoryAdvertisementInformation.h"
#include "platform/home/DXAccessoryCategory.h"
#include "platform/home/DXForward.h"

namespace platform::home {

class DXAccessoryDelegate {
public:
    virtual ~DXAccessoryDelegate() = default;
    virtual void accessoryServiceDidUpdateValueForCharacteristic(
        const std::shared_ptr<DXAccessory>& accessory, const std::shared_ptr<DXService>& service,
        const std::shared_ptr<DXCharacteristic>& characteristic) {
        (void)accessory, (void)service, (void)characteristic;
    }
    virtual void accessoryDidUpdateServices(const std::shared_ptr<DXAccessory>& accessory) { (void)accessory; }
};

struct AccessoryDescription;

// An accessory: found by the accessory browser, or paired into a home.
class DXAccessory : public std::enable_shared_from_this<DXAccessory> {
public:
    // Builds the accessory and its services from a simulated accessory's description.
    // It reaches its device through `world` (empty: the process's world).
    static std::shared_ptr<DXAccessory> make(const AccessoryDescription& description, std::string uniqueIdentifier,
                                             std::string name, std::shared_ptr<DeviceWorld> world = nullptr);

    std::string name() const;
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& manufacturer() const { return manufacturer_; }
    const std::string& model() const { return model_; }
    const std::string& firmwareVersion() const { return firmware_; }
    const DXAccessoryCategory& category() const { return category_; }
    bool isReachable() const;
    bool isBridged() const { return bridged_; }
    // Present for a bridge only: the identifiers of the accessories it bridges.
    std::optional<std::vector<std::string>> uniqueIdentifiersForBridgedAccessories() const;
    std::shared_ptr<DXRoom> room() const;
    std::shared_ptr<DXHome> home() const;
    const std::vector<std::shared_ptr<DXService>>& services() const { return services_; }
    std::uint64_t transportTypes() const { return transports_; }
    const std::vector<std::shared_ptr<DXCameraProfile>>& cameraProfiles() const { return cameraProfiles_; }

    std::shared_ptr<DXAccessoryDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXAccessoryDelegate> delegate);

    void updateName(const std::string& name, DXErrorCompletion completionHandler);
    void identifyWithCompletionHandler(DXErrorCompletion completionHandler);
    // What the accessory advertises (Bluetooth LE advertisement or network service record); the
    // completion gets nothing and no error when it advertises no device identifier of its own.
    void queryAdvertisementInformationWithCompletionHandler(
        std::function<void(std::shared_ptr<DXAccessoryAdvertisementInformation>, std::optional<foundation::Error>)>
            completionHandler);

    // Framework internals.
    const std::string& deviceIdentifier() const { return deviceId_; }
    // The world its device lives in.
    DeviceWorld& world() const { return *world_; }
    const std::shared_ptr<DeviceWorld>& worldPointer() const { return world_; }
    void setNameInternal(std::string name);
    // Leaving its home (no home) ends the accessory's camera streams, as does endCameraStreams.
    void setHomeInternal(const std::shared_ptr<DXHome>& home);
    // Every camera stream of the accessory ends, reported with `error` (runs locked or not).
    void endCameraStreamsInternal(const std::optional<foundation::Error>& error);
    void setRoomInternal(std::shared_ptr<DXRoom> room);
    void setBridgedIdentifiersInternal(std::vector<std::string> ids) { bridgedIds_ = std::move(ids); }
    std::shared_ptr<DXCharacteristic> characteristicWithInstanceId(std::int64_t iid) const;
    // Appends `service` after the described ones; an empty pointer too, kept as given, so that
    // tests can hand callers a list with an empty entry.  The framework's own lookups expect no
    // empty entry: only for an accessory in no home.
    void addServiceInternal(std::shared_ptr<DXService> service);
    // Appends a camera profile after the described one (tests: an accessory with two).
    void addCameraProfileInternal(std::shared_ptr<DXCameraProfile> profile) { cameraProfiles_.push_back(std::move(profile)); }

private:
    DXAccessory() = default;
    std::string uuid_;
    std::string deviceId_;
    std::shared_ptr<DeviceWorld> world_;
    std::string name_;
    std::string manufacturer_, model_, firmware_;
    DXAccessoryCategory category_;
    bool bridged_ = false;
    bool isBridge_ = false;
    std::vector<std::string> bridgedIds_;
    std::uint64_t transports_ = 0;
    std::vector<std::shared_ptr<DXService>> services_;
    std::vector<std::shared_ptr<DXCameraProfile>> cameraProfiles_;
    std::weak_ptr<DXHome> home_;
    std::shared_ptr<DXRoom> room_;
    std::weak_ptr<DXAccessoryDelegate> delegate_;
};

}  // namespace platform::home
