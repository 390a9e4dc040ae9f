#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/home/DXCameraStream.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXForward.h"

namespace platform::home {

class DXCameraStreamControlDelegate {
public:
    virtual ~DXCameraStreamControlDelegate() = default;
    virtual void cameraStreamControlDidStartStream(const std::shared_ptr<DXCameraStreamControl>& control) {
        (void)control;
    }
    virtual void cameraStreamControlDidStopStreamWithError(const std::shared_ptr<DXCameraStreamControl>& control,
                                                           std::optional<foundation::Error> error) {
        (void)control, (void)error;
    }
};

// Starts and stops the live stream of a camera.
class DXCameraStreamControl : public std::enable_shared_from_this<DXCameraStreamControl> {
public:
    explicit DXCameraStreamControl(std::weak_ptr<DXAccessory> accessory) : accessory_(std::move(accessory)) {}
    std::shared_ptr<DXCameraStreamControlDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXCameraStreamControlDelegate> delegate);
    void startStream();
    void stopStream();
    DXCameraStreamState streamState() const;
    std::shared_ptr<DXCameraStream> cameraStream() const;

    // Framework internals: the camera ended the stream by itself.
    void streamEndedByAccessory(std::optional<foundation::Error> error);
    // Tests: the state the control reads next, any number the framework may give.
    void setStreamStateForTesting(DXCameraStreamState state);

private:
    std::weak_ptr<DXAccessory> accessory_;
    std::weak_ptr<DXCameraStreamControlDelegate> delegate_;
    DXCameraStreamState state_ = DXCameraStreamState::NotStreaming;
    std::shared_ptr<DXCameraStream> stream_;
    std::uint64_t request_ = 0;
};

}  // namespace platform::home
