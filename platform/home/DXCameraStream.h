#pragma once

#include <string>

#include "platform/home/DXCameraSource.h"

namespace platform::home {

// A live stream of a camera.
class DXCameraStream : public DXCameraSource {
public:
    explicit DXCameraStream(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

}  // namespace platform::home
