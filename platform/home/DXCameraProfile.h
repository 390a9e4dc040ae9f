#pragma once

#include <memory>

#include "platform/home/DXCameraSnapshotControl.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// The camera functions of an accessory.
class DXCameraProfile {
public:
    explicit DXCameraProfile(const std::weak_ptr<DXAccessory>& accessory)
        : accessory_(accessory), stream_(std::make_shared<DXCameraStreamControl>(accessory)),
          snapshot_(std::make_shared<DXCameraSnapshotControl>(accessory)) {}
    std::shared_ptr<DXAccessory> accessory() const { return accessory_.lock(); }
    const std::shared_ptr<DXCameraStreamControl>& streamControl() const { return stream_; }
    const std::shared_ptr<DXCameraSnapshotControl>& snapshotControl() const { return snapshot_; }

private:
    std::weak_ptr<DXAccessory> accessory_;
    std::shared_ptr<DXCameraStreamControl> stream_;
    std::shared_ptr<DXCameraSnapshotControl> snapshot_;
};

}  // namespace platform::home
