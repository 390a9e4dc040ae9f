#pragma once

#include <memory>

#include "platform/home/DXForward.h"

namespace platform::home {

// The speaker or the microphone of a camera: its volume and mute characteristics, each absent
// when the camera does not offer it.
class DXCameraAudioControl {
public:
    DXCameraAudioControl(std::shared_ptr<DXCharacteristic> volume, std::shared_ptr<DXCharacteristic> mute)
        : volume_(std::move(volume)), mute_(std::move(mute)) {}
    const std::shared_ptr<DXCharacteristic>& volume() const { return volume_; }
    const std::shared_ptr<DXCharacteristic>& mute() const { return mute_; }

private:
    std::shared_ptr<DXCharacteristic> volume_;
    std::shared_ptr<DXCharacteristic> mute_;
};

}  // namespace platform::home
