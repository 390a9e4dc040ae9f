#pragma once

#include <string>

namespace platform::home {

// What a camera view shows: a live stream or a snapshot.
class DXCameraSource {
public:
    virtual ~DXCameraSource() = default;
    // What the picture shows, as a text (the simulated camera's controls at that moment; see
    // device/CameraPicture.h); "" when nothing can be told.
    virtual std::string pictureDescription() const { return {}; }
};

}  // namespace platform::home
