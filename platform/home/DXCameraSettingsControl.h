#pragma once

#include <memory>

#include "platform/home/DXForward.h"

namespace platform::home {

// The picture settings of a camera; a characteristic the camera does not offer is absent.
class DXCameraSettingsControl {
public:
    // Takes the characteristics of `service` (the camera's control service) by type.
    explicit DXCameraSettingsControl(const std::shared_ptr<DXService>& service);

    const std::shared_ptr<DXCharacteristic>& nightVision() const { return nightVision_; }
    const std::shared_ptr<DXCharacteristic>& opticalZoom() const { return opticalZoom_; }
    const std::shared_ptr<DXCharacteristic>& digitalZoom() const { return digitalZoom_; }
    const std::shared_ptr<DXCharacteristic>& imageRotation() const { return imageRotation_; }
    const std::shared_ptr<DXCharacteristic>& imageMirroring() const { return imageMirroring_; }
    const std::shared_ptr<DXCharacteristic>& currentHorizontalTilt() const { return currentHorizontalTilt_; }
    const std::shared_ptr<DXCharacteristic>& targetHorizontalTilt() const { return targetHorizontalTilt_; }
    const std::shared_ptr<DXCharacteristic>& currentVerticalTilt() const { return currentVerticalTilt_; }
    const std::shared_ptr<DXCharacteristic>& targetVerticalTilt() const { return targetVerticalTilt_; }

private:
    std::shared_ptr<DXCharacteristic> nightVision_, opticalZoom_, digitalZoom_, imageRotation_, imageMirroring_;
    std::shared_ptr<DXCharacteristic> currentHorizontalTilt_, targetHorizontalTilt_, currentVerticalTilt_,
        targetVerticalTilt_;
};

}  // namespace platform::home
