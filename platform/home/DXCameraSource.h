#pragma once

namespace platform::home {

// What a camera view shows: a live stream or a snapshot.
class DXCameraSource {
public:
    virtual ~DXCameraSource() = default;
};

}  // namespace platform::home
