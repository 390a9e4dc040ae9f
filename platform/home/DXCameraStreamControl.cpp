/*
 * Runs the state machine of a camera's live stream: starts and stops move the state at once, and a
 * completion settles it later and tells the delegate. State, stream and request number are shared
 * under the framework mutex. Each accepted start, stop or camera-side end raises the request
 * number, so a completion that finds a newer number drops its result. Delegates are called with
 * the mutex released.
 */
#include "platform/home/DXCameraStreamControl.h"

#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/device/CameraPicture.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

std::shared_ptr<DXCameraStreamControlDelegate> DXCameraStreamControl::delegate() const {
    std::lock_guard lock(frameworkMutex());
    return delegate_.lock();
}

void DXCameraStreamControl::setDelegate(std::weak_ptr<DXCameraStreamControlDelegate> delegate) {
    std::lock_guard lock(frameworkMutex());
    delegate_ = std::move(delegate);
}

DXCameraStreamState DXCameraStreamControl::streamState() const {
    std::lock_guard lock(frameworkMutex());
    return state_;
}

// Sets only the state; the stream and the request number stay as they are.
void DXCameraStreamControl::setStreamStateForTesting(DXCameraStreamState state) {
    std::lock_guard lock(frameworkMutex());
    state_ = state;
}

std::shared_ptr<DXCameraStream> DXCameraStreamControl::cameraStream() const {
    std::lock_guard lock(frameworkMutex());
    return stream_;
}

void DXCameraStreamControl::startStream() {
    auto self = shared_from_this();
    auto accessory = accessory_.lock();
    std::uint64_t request;
    {
        std::lock_guard lock(frameworkMutex());
        // A repeated start is ignored without a report. A start while Stopping goes through and
        // supersedes that stop.
        if (state_ == DXCameraStreamState::Starting || state_ == DXCameraStreamState::Streaming) return;
        state_ = DXCameraStreamState::Starting;
        // For example, a start takes number 1 and a stop before its answer takes 2; the start's
        // completion then compares 2 with 1 and leaves the state to the stop.
        request = ++request_;
    }
    // A faulty camera confirms the start while its stream stays where it was.
    const auto description = accessory ? accessory->world().description(accessory->deviceIdentifier()) : std::nullopt;
    // Read once before the start and captured by value, so a later change to the description does
    // not affect this request.
    const bool staysStarting = description && description->camera.startStaysStarting;
    // The stream's picture: the camera's controls as they are whenever someone looks.
    std::weak_ptr<DXAccessory> weakAccessory = accessory;
    // Runs whenever the picture is asked for, and takes the lock itself for the Locked call. The
    // weak reference keeps a stream from holding its accessory alive; once that is gone, the
    // picture is empty.
    auto picture = [weakAccessory]() -> std::string {
        auto a = weakAccessory.lock();
        if (!a) return {};
        std::lock_guard lock(frameworkMutex());
        return cameraPictureLocked(a->world(), a->deviceIdentifier());
    };
    auto done = [self, request, staysStarting, picture](std::optional<Error> error) {
        {
            std::lock_guard lock(frameworkMutex());
            if (self->request_ != request) return;  // superseded by a stop
            if (error) {
                self->state_ = DXCameraStreamState::NotStreaming;
            } else {
                self->state_ = staysStarting ? DXCameraStreamState::Starting : DXCameraStreamState::Streaming;
                // Each successful start makes a new stream object with a fresh identifier.
                self->stream_ = std::make_shared<DXCameraStream>(foundation::text::uuidString(), picture);
            }
        }
        // Fetched after the block above has released the mutex, so the delegate may call
        // stopStream() or read the state.
        auto d = self->delegate();
        if (!d) return;
        if (error) {
            d->cameraStreamControlDidStopStreamWithError(self, error);
        } else {
            d->cameraStreamControlDidStartStream(self);
        }
    };
    // Goes through the same completion as a real answer, so the state returns from Starting to
    // NotStreaming.
    if (!accessory || !accessory->home()) {
        frameworkQueue()->async(
            [done] { done(makeHomeError(DXErrorAccessoryNotInHome, "The camera is not in a home.")); });
        return;
    }
    accessory->world().perform(accessory->deviceIdentifier(), SimOperation::StartStream, SimNeeds::Pairing, nullptr, done);
}

void DXCameraStreamControl::stopStream() {
    auto self = shared_from_this();
    auto accessory = accessory_.lock();
    std::uint64_t request;
    {
        std::lock_guard lock(frameworkMutex());
        // Stopping from Starting is allowed, which is how a start still under way gets cancelled.
        if (state_ == DXCameraStreamState::NotStreaming || state_ == DXCameraStreamState::Stopping) return;
        state_ = DXCameraStreamState::Stopping;
        request = ++request_;
    }
    auto done = [self, request](std::optional<Error> error) {
        {
            std::lock_guard lock(frameworkMutex());
            // A newer start or an end by the camera has taken over, so this stop must not clear
            // its state or stream.
            if (self->request_ != request) return;
            // The stream ends even when the operation reports an error; the error only reaches the
            // delegate.
            self->state_ = DXCameraStreamState::NotStreaming;
            self->stream_ = nullptr;
        }
        if (auto d = self->delegate()) d->cameraStreamControlDidStopStreamWithError(self, error);
    };
    // With the accessory gone there is no device to ask, yet the stop still completes and reports,
    // without an error.
    if (!accessory) {
        frameworkQueue()->async([done] { done(std::nullopt); });
        return;
    }
    // A stop needs no answer from the camera; only a scripted error changes the report.
    accessory->world().perform(accessory->deviceIdentifier(), SimOperation::StopStream, SimNeeds::Nothing, nullptr, done);
}

void DXCameraStreamControl::streamEndedByAccessory(std::optional<Error> error) {
    auto self = shared_from_this();
    {
        std::lock_guard lock(frameworkMutex());
        // An already stopped stream gives no second report.
        if (state_ == DXCameraStreamState::NotStreaming) return;
        state_ = DXCameraStreamState::NotStreaming;
        stream_ = nullptr;
        ++request_;  // a start or stop still under way reports nothing more
    }
    // The state has changed by now, but the delegate hears of it later, from the framework queue.
    frameworkQueue()->async([self, error] {
        if (auto d = self->delegate()) d->cameraStreamControlDidStopStreamWithError(self, error);
    });
}

}  // namespace platform::home
