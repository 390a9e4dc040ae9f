/*
 * Sorts the characteristics of a camera's control service into one member per picture setting, in
 * a single pass at construction.
 */
#include "platform/home/DXCameraSettingsControl.h"

#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace platform::home {

DXCameraSettingsControl::DXCameraSettingsControl(const std::shared_ptr<DXService>& service) {
    // Each row pairs a type with the address of the member it fills, so supporting another setting
    // takes a new member and a row here.
    const std::pair<const char*, std::shared_ptr<DXCharacteristic>*> slots[] = {
        {DXCharacteristicTypeNightVision, &nightVision_},
        {DXCharacteristicTypeOpticalZoom, &opticalZoom_},
        {DXCharacteristicTypeDigitalZoom, &digitalZoom_},
        {DXCharacteristicTypeImageRotation, &imageRotation_},
        {DXCharacteristicTypeImageMirroring, &imageMirroring_},
        {DXCharacteristicTypeCurrentHorizontalTilt, &currentHorizontalTilt_},
        {DXCharacteristicTypeTargetHorizontalTilt, &targetHorizontalTilt_},
        {DXCharacteristicTypeCurrentVerticalTilt, &currentVerticalTilt_},
        {DXCharacteristicTypeTargetVerticalTilt, &targetVerticalTilt_},
    };
    // Without a service every setting stays null.
    if (!service) return;
    for (const auto& c : service->characteristics()) {
        for (const auto& [type, slot] : slots) {
            // A filled slot is not overwritten, so the first characteristic of a type is kept.
            if (c->characteristicType() == type && !*slot) *slot = c;
        }
    }
}

}  // namespace platform::home
