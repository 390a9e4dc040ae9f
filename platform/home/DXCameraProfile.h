#pragma once

#include <memory>

#include "platform/home/DXCameraAudioControl.h"
#include "platform/home/DXCameraSettingsControl.h"
#include "platform/home/DXCameraSnapshotControl.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// The camera functions of an accessory: its stream and snapshots, and the controls of its
// speaker, microphone and picture, each absent when the camera has no such service.  The stream
// control is absent for a camera that cannot stream.
class DXCameraProfile {
public:
    // Built once the accessory's services are in place.
    explicit DXCameraProfile(const std::shared_ptr<DXAccessory>& accessory, bool streams = true);
    std::shared_ptr<DXAccessory> accessory() const { return accessory_.lock(); }
    const std::shared_ptr<DXCameraStreamControl>& streamControl() const { return stream_; }
    const std::shared_ptr<DXCameraSnapshotControl>& snapshotControl() const { return snapshot_; }
    const std::shared_ptr<DXCameraAudioControl>& speakerControl() const { return speaker_; }
    const std::shared_ptr<DXCameraAudioControl>& microphoneControl() const { return microphone_; }
    const std::shared_ptr<DXCameraSettingsControl>& settingsControl() const { return settings_; }

private:
    std::weak_ptr<DXAccessory> accessory_;
    std::shared_ptr<DXCameraStreamControl> stream_;
    std::shared_ptr<DXCameraSnapshotControl> snapshot_;
    std::shared_ptr<DXCameraAudioControl> speaker_;
    std::shared_ptr<DXCameraAudioControl> microphone_;
    std::shared_ptr<DXCameraSettingsControl> settings_;
};

}  // namespace platform::home
