#pragma once

#include "platform/foundation/Value.h"
#include "platform/home/DXCameraSource.h"

namespace platform::home {

// A still picture taken by a camera.
class DXCameraSnapshot : public DXCameraSource {
public:
    explicit DXCameraSnapshot(foundation::Date captureDate) : captureDate_(captureDate) {}
    foundation::Date captureDate() const { return captureDate_; }

private:
    foundation::Date captureDate_;
};

}  // namespace platform::home
