/*
 * Takes snapshots through the accessory's device world and keeps the latest successful one.
 * takeSnapshot starts the operation, and its completion builds the snapshot, stores it and tells
 * the delegate. The delegate and the latest snapshot are read and written under the framework
 * mutex.
 */
#include "platform/home/DXCameraSnapshotControl.h"

#include "platform/dispatch/Clock.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXConstants.h"
#include "platform/home/device/CameraPicture.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

std::shared_ptr<DXCameraSnapshotControlDelegate> DXCameraSnapshotControl::delegate() const {
    std::lock_guard lock(frameworkMutex());
    return delegate_.lock();
}

void DXCameraSnapshotControl::setDelegate(std::weak_ptr<DXCameraSnapshotControlDelegate> delegate) {
    std::lock_guard lock(frameworkMutex());
    delegate_ = std::move(delegate);
}

std::shared_ptr<DXCameraSnapshot> DXCameraSnapshotControl::mostRecentSnapshot() const {
    std::lock_guard lock(frameworkMutex());
    return latest_;
}

void DXCameraSnapshotControl::takeSnapshot() {
    auto self = shared_from_this();
    auto accessory = accessory_.lock();
    std::weak_ptr<DXAccessory> weakAccessory = accessory;
    // Holds the control strongly, so it survives until the report, but the accessory only weakly;
    // if that is gone by then, the snapshot gets an empty picture.
    auto done = [self, weakAccessory](std::optional<Error> error) {
        std::shared_ptr<DXCameraSnapshot> snapshot;
        // On an error the snapshot passed on is null and the previous latest_ stays.
        if (!error) {
            std::lock_guard lock(frameworkMutex());
            // The picture of this moment, kept with the snapshot.
            auto a = weakAccessory.lock();
            snapshot = std::make_shared<DXCameraSnapshot>(foundation::Date{dispatch::clock().wallSeconds()},
                                                          a ? cameraPictureLocked(a->world(), a->deviceIdentifier())
                                                            : std::string());
            self->latest_ = snapshot;
        }
        // The lock has been released here, so the delegate may call mostRecentSnapshot() or take
        // another picture.
        if (auto d = self->delegate()) d->cameraSnapshotControlDidTakeSnapshot(self, snapshot, error);
    };
    // The failure goes through the queue, so the delegate is not called from inside takeSnapshot.
    if (!accessory || !accessory->home()) {
        frameworkQueue()->async(
            [done] { done(makeHomeError(DXErrorAccessoryNotInHome, "The camera is not in a home.")); });
        return;
    }
    accessory->world().perform(accessory->deviceIdentifier(), SimOperation::Snapshot, SimNeeds::Pairing, nullptr, done);
}

}  // namespace platform::home
