// Starting, stopping and playing a camera's stream, taking a snapshot, and telling a camera apart.
#include <chrono>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXCameraProfile.h"

namespace vetrix {

using platform::dispatch::Clock;
using platform::dispatch::Semaphore;
using platform::home::DXCameraProfile;

namespace {

// Only the first profile is ever used; further profiles of the same accessory are ignored. Null
// stands for both a missing accessory and one without a camera, which is why callers need no
// separate null check.
std::shared_ptr<DXCameraProfile> firstCameraProfile(const VTDDomora::AccessoryRef& accessory) {
    if (!accessory || accessory->cameraProfiles().empty()) return nullptr;
    return accessory->cameraProfiles().front();
}

// Takes every signal a callback left on the semaphore, so that the wait that follows counts only
// the answer to the request about to be sent.
void drain(const VTDDomora::SemaphoreRef& semaphore) {
    // A wait of zero length takes one pending signal or fails at once. With two signals left over,
    // two passes succeed and the third ends the loop.
    while (semaphore->waitFor(Clock::Duration::zero())) {
    }
}

}  // namespace

// Any number outside 1 to 4, including the 0 that getStreamState passes for a missing stream
// control, reads as "Error".
std::string VTDDomora::streamStateName(std::int64_t state) {
    switch (state) {
        case 1:
            return "Starting";
        case 2:
            return "Streaming";
        case 3:
            return "Stopping";
        case 4:
            return "NotStreaming";
        default:
            return "Error";
    }
}

VTDDomora::OptionalText VTDDomora::getStreamState(const AccessoryRef& accessory) {
    // Stays empty when there is no camera profile, which keeps "not a camera" apart from the
    // "Error" of a camera without stream control. The header then shows the null text.
    OptionalText state;
    if (auto profile = firstCameraProfile(accessory)) {
        // A camera that cannot stream has no stream control: its state reads as none (0).
        const auto& control = profile->streamControl();
        state = streamStateName(control ? static_cast<std::int64_t>(control->streamState()) : 0);
    }
    displayHeaderView("Camera Status " + enginelog::textOrNull(state), true);
    return state;
}

// The outcome travels through the engine: the flag is cleared, old signals are drained, the
// request is sent, and cameraStreamControlDidStartStream sets the flag and signals. The order
// matters, because clearing or draining after the request could wipe out a quick answer.
bool VTDDomora::startCameraStream(const AccessoryRef& accessory, Clock::Duration limit) {
    if (accessory) accessory->setDelegate(weak_from_this());
    auto profile = firstCameraProfile(accessory);
    if (!profile) return false;
    const auto& control = profile->streamControl();
    if (control) control->setDelegate(weak_from_this());
    setVideoStartSuccess(false);
    setVideoStartTime(0);
    drain(cameraStreamDidStartSemaphore_);
    const Clock::TimePoint requested = platform::dispatch::clock().now();
    // Without a control nothing is requested, so the wait below lasts the full limit and the start
    // counts as failed.
    if (control) control->startStream();
    (void)cameraStreamDidStartSemaphore_->waitFor(limit);
    // The flag decides, not the wait's result: a start recorded just as the limit expired still
    // counts.
    if (!videoStartSuccess()) return false;
    const auto took = platform::dispatch::clock().now() - requested;
    // Whole seconds, rounded down: a start that took 2.9 seconds is recorded as 2, and one under a
    // second as 0, the same value the slot was reset to.
    setVideoStartTime(std::chrono::duration_cast<std::chrono::seconds>(took).count());
    return true;
}

bool VTDDomora::stopCameraStream(const AccessoryRef& accessory) {
    if (accessory) accessory->setDelegate(weak_from_this());
    auto profile = firstCameraProfile(accessory);
    if (!profile) {
        displayUserLog("No camera profiles found.", kLogHeading);
        return false;
    }
    displayUserLog("Stopping camera stream.", kLogHeading);
    const auto& control = profile->streamControl();
    if (control) control->setDelegate(weak_from_this());
    // As for the start, the flag is reset and old signals drained before the request. Otherwise
    // the result of an earlier stop could pass for this one.
    setVideoStopSuccess(false);
    drain(cameraStreamDidStopSemaphore_);
    if (control) control->stopStream();
    (void)cameraStreamDidStopSemaphore_->waitFor(kCameraWaitLimit);
    return videoStopSuccess();
}

trelmo::Response VTDDomora::takeSnapshot(const AccessoryRef& accessory) {
    auto profile = firstCameraProfile(accessory);
    if (!profile) return Response();
    const auto& control = profile->snapshotControl();
    control->setDelegate(weak_from_this());
    setSnapShotSuccess(false);
    // Cleared so that an error reported below can only come from a callback after this point. If
    // none arrives within the limit, the text is built from an empty error.
    setErrorFromDelegate(std::nullopt);
    drain(cameraSnapshotTakenSemaphore_);
    control->takeSnapshot();
    (void)cameraSnapshotTakenSemaphore_->waitFor(kCameraWaitLimit);
    const bool taken = snapShotSuccess();
    const std::string text = taken ? std::string("Successfully took snapshot.")
                                   : "Snapshot returned with error = " + enginelog::describe(errorFromDelegate());
    displayHeaderView(text, false);
    if (taken) return Response(Value(text));
    // The same text goes to the header and the response, so both outcomes read alike in either
    // place.
    return errorResponseWithMessage(text);
}

trelmo::Response VTDDomora::startVideo(const AccessoryRef& accessory, const Value& playTime) {
    if (!startCameraStream(accessory)) return errorResponseWithMessage("Domora: Failed to start video");
    const OptionalText state = getStreamState(accessory);
    // An empty state differs from "Streaming" as well, so it fails here too. A stream still in
    // "Starting" is also refused.
    if (state != OptionalText("Streaming"))
        return errorResponseWithMessage("Streaming Status = " + enginelog::textOrNull(state) + " should be Streaming");
    const std::int64_t seconds = playTime.isNull() ? kDefaultPlaySeconds : integerValue(playTime);
    // A new semaphore for each play, so no signal from an earlier play can cut this one short.
    const SemaphoreRef play = Semaphore::make();
    // Published before the wait begins, so that a signal through this slot can end the play early.
    // Early end and elapsed time give the same empty response, and the stream is left running in
    // both cases.
    setGlobalVideoPlaySemaphore(play);
    (void)play->waitFor(secondsDuration(seconds));
    return Response();
}

trelmo::Response VTDDomora::isAccessoryIPCamera(const AccessoryRef& accessory, std::string_view tcName) {
    // Having a camera profile is the whole test; whether the camera can stream or take snapshots
    // is not examined.
    if (!firstCameraProfile(accessory)) {
        displayUserLog("Test case not applicable", kLogHeading);
        displayUserLog(std::string(tcName) + " SKIP", kLogVerdict);
        return failWithNotApplicableErrorAndDescription("This test does not cover accessories with this service type");
    }
    return Response(Value("Accessory is an IP Camera."));
}

}  // namespace vetrix
