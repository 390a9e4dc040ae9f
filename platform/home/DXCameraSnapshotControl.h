/*
 * Declares the control that takes camera stills and the delegate that hears the outcome. Results
 * arrive through the delegate, since takeSnapshot itself returns nothing.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/home/DXCameraSnapshot.h"
#include "platform/home/DXForward.h"

namespace platform::home {

class DXCameraSnapshotControlDelegate {
public:
    virtual ~DXCameraSnapshotControlDelegate() = default;
    // Either error is set and snapshot is null, or error is empty and snapshot holds the new
    // picture.
    virtual void cameraSnapshotControlDidTakeSnapshot(const std::shared_ptr<DXCameraSnapshotControl>& control,
                                                      const std::shared_ptr<DXCameraSnapshot>& snapshot,
                                                      std::optional<foundation::Error> error) {
        (void)control, (void)snapshot, (void)error;
    }
};

// Takes still pictures with a camera.
class DXCameraSnapshotControl : public std::enable_shared_from_this<DXCameraSnapshotControl> {
public:
    explicit DXCameraSnapshotControl(std::weak_ptr<DXAccessory> accessory) : accessory_(std::move(accessory)) {}
    std::shared_ptr<DXCameraSnapshotControlDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXCameraSnapshotControlDelegate> delegate);
    void takeSnapshot();
    std::shared_ptr<DXCameraSnapshot> mostRecentSnapshot() const;

private:
    std::weak_ptr<DXAccessory> accessory_;
    // Weak, so the delegate's owner must keep it alive; once it is gone, results are still stored
    // but not reported.
    std::weak_ptr<DXCameraSnapshotControlDelegate> delegate_;
    // Null until the first snapshot succeeds.
    std::shared_ptr<DXCameraSnapshot> latest_;
};

}  // namespace platform::home
