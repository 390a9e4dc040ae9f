#pragma once

#include <functional>
#include <string>

#include "platform/home/DXCameraSource.h"

namespace platform::home {

// A live stream of a camera.  Its picture follows the camera's controls: every change, from a
// controller or on the device, shows at once.
class DXCameraStream : public DXCameraSource {
public:
    explicit DXCameraStream(std::string identifier, std::function<std::string()> picture = {})
        : identifier_(std::move(identifier)), picture_(std::move(picture)) {}
    const std::string& identifier() const { return identifier_; }
    std::string pictureDescription() const override { return picture_ ? picture_() : std::string(); }

private:
    std::string identifier_;
    std::function<std::string()> picture_;
};

}  // namespace platform::home
