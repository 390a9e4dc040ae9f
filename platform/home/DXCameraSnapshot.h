#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/home/DXCameraSource.h"

namespace platform::home {

// A still picture taken by a camera: it keeps what the camera showed at its moment.
class DXCameraSnapshot : public DXCameraSource {
public:
    explicit DXCameraSnapshot(foundation::Date captureDate, std::string picture = {})
        : captureDate_(captureDate), picture_(std::move(picture)) {}
    foundation::Date captureDate() const { return captureDate_; }
    std::string pictureDescription() const override { return picture_; }

private:
    foundation::Date captureDate_;
    std::string picture_;
};

}  // namespace platform::home
