/*
 * Assembles the camera controls of an accessory once, in the constructor, by looking up its
 * services and their characteristics by type. Services that appear later are not picked up by an
 * existing profile.
 */
#include "platform/home/DXCameraProfile.h"

#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace platform::home {

namespace {

// The first match wins when several services share a type; null means none matched.
std::shared_ptr<DXService> serviceOfType(const DXAccessory& accessory, const char* type) {
    for (const auto& s : accessory.services()) {
        if (s->serviceType() == type) return s;
    }
    return nullptr;
}

std::shared_ptr<DXCharacteristic> characteristicOfType(const DXService& service, const char* type) {
    for (const auto& c : service.characteristics()) {
        if (c->characteristicType() == type) return c;
    }
    return nullptr;
}

// A missing service gives no control at all, whereas a service without volume or mute gives a
// control whose corresponding pointer is null.
std::shared_ptr<DXCameraAudioControl> audioControl(const DXAccessory& accessory, const char* serviceType) {
    auto service = serviceOfType(accessory, serviceType);
    if (!service) return nullptr;
    return std::make_shared<DXCameraAudioControl>(characteristicOfType(*service, DXCharacteristicTypeVolume),
                                                  characteristicOfType(*service, DXCharacteristicTypeMute));
}

}  // namespace

DXCameraProfile::DXCameraProfile(const std::shared_ptr<DXAccessory>& accessory, bool streams)
    : accessory_(accessory),
      stream_(streams ? std::make_shared<DXCameraStreamControl>(accessory) : nullptr),
      snapshot_(std::make_shared<DXCameraSnapshotControl>(accessory)) {
    // With a null accessory the snapshot control, and the stream control if requested, still
    // exist; the other three stay null.
    if (!accessory) return;
    speaker_ = audioControl(*accessory, DXServiceTypeSpeaker);
    microphone_ = audioControl(*accessory, DXServiceTypeMicrophone);
    if (auto settings = serviceOfType(*accessory, DXServiceTypeCameraControl))
        settings_ = std::make_shared<DXCameraSettingsControl>(settings);
}

}  // namespace platform::home
