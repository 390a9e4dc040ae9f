#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/home/device/AccessoryDescription.h"

namespace platform::home {

class DeviceWorld;

// What a simulated camera shows, as a text a person (or a script) reads off the camera view:
// made from the camera's control values at this moment (night vision, optical and digital zoom,
// rotation, mirroring, horizontal and vertical tilt, speaker and microphone volume and mute).
// A control the camera lacks leaves its part out; a faulty camera's picture leaves out the
// controls it ignores ("simulation"."camera"."pictureIgnores").
//
//     "day colours, optical zoom 1x, digital zoom 1x, upright, not mirrored, speaker 60%, microphone 50%"
//
// `read` gives the device's value of an instance number (null when it holds none).
std::string cameraPicture(const AccessoryDescription& description,
                          const std::function<foundation::Value(std::int64_t)>& read);

// The picture of the device `deviceId` of `world`, as its values are now; "" for an unknown
// device.  Call with frameworkMutex() held.
std::string cameraPictureLocked(DeviceWorld& world, const std::string& deviceId);

}  // namespace platform::home
