#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::webui {

// What the front end's camera box and the accessories page hand the device's camera: an HTTP
// status (200 seen, 400 not a picture the camera takes, 404 no such label, 409 no camera on) and
// why.  The program connects the simulated camera; without it no camera is ever on.
struct CameraReply {
    int status = 200;
    std::string reason;
};

struct CameraFeed {
    // A picture file (PNG or JPEG) held up to the camera.
    std::function<CameraReply(std::string_view bytes)> showImage;
    // The label of the simulated accessory with this identifier.
    std::function<CameraReply(const std::string& accessoryIdentifier)> showLabel;
};

inline constexpr const char* kNoCameraReason = "No camera is on: no code reader is on screen";

}  // namespace platform::webui
