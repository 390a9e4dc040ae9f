/*
 * Drives a camera's video stream through timed start-play-stop cycles and builds two larger checks
 * on them. The stream test runs the cycles and then removes the accessory from its home, and the
 * start-time check runs that test once before it looks at the measured time. Results travel up as
 * Responses, and a failed one is handed back unchanged, so the text of the first failure is what
 * the outermost caller sees. The stream and its start time are held by the shared engine, so the
 * order of calls matters.
 */
#include "app/testcases/protocol/CameraStreamOperations.h"

#include <algorithm>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

using platform::dispatch::Semaphore;

std::shared_ptr<platform::home::DXCameraProfile> CameraStreamOperations::fetchIPCameraProfile(
    const VTDDomora::OptionalText& homeName, const VTDDomora::OptionalText& accessoryName, Response& response) {
    // The home has to be found first, because the accessory is looked up inside it. Callers should
    // test the returned pointer, since the response is written only on failure.
    const auto home = engine_.findHomeWithName(homeName);
    if (!home) {
        response = VTDDomora::errorResponseWithMessage("Can't find home: " + enginelog::textOrNull(homeName));
        return nullptr;
    }
    const auto accessory = engine_.findAccessoryWithName(accessoryName, home);
    if (!accessory) {
        response = VTDDomora::errorResponseWithMessage("Can't find accessory: " + enginelog::textOrNull(accessoryName));
        return nullptr;
    }
    if (accessory->cameraProfiles().empty()) {
        response = VTDDomora::errorResponseWithMessage("No camera profile found");
        return nullptr;
    }
    // The empty list was turned away above, so there is a first element to take.
    return accessory->cameraProfiles().front();
}

trelmo::Response CameraStreamOperations::startStopVideo(const VTDDomora::AccessoryRef& accessory, const Value& playTime,
                                                        const Value& frequency, Duration startLimit) {
    engine_.displayHeaderView(std::nullopt, true);
    // The name is wanted for failure texts only, so a null accessory gets the null text in its
    // place.
    const std::string name = accessory ? accessory->name() : enginelog::kNull;
    const std::int64_t cycles = integerValue(frequency);
    // A frequency of zero or less runs no cycle and still ends in the empty, successful Response.
    for (std::int64_t i = 0; i < cycles; ++i) {
        if (!engine_.startCameraStream(accessory, startLimit))
            return VTDDomora::errorResponseWithMessage("Domora: start video failed with camera: " + name);
        auto state = engine_.getStreamState(accessory);
        // The state is compared as an optional text, so an absent state fails here just as a wrong
        // one does.
        if (state != VTDDomora::OptionalText("Streaming"))
            return VTDDomora::errorResponseWithMessage("Streaming Status = " + enginelog::textOrNull(state) +
                                                       " should be Streaming!");
        (void)Semaphore::make()->waitFor(secondsDuration(integerValue(playTime)));
        // Stopping comes after the full play time, because nothing signals the fresh semaphore and
        // its wait runs out.
        if (!engine_.stopCameraStream(accessory))
            return VTDDomora::errorResponseWithMessage("Domora: stop video failed with : '" + name + "'");
        state = engine_.getStreamState(accessory);
        if (state != VTDDomora::OptionalText("NotStreaming"))
            return VTDDomora::errorResponseWithMessage("Streaming Status = " + enginelog::textOrNull(state) +
                                                       " should be NotStreaming");
    }
    return Response();
}

trelmo::Response CameraStreamOperations::testVideoStream(const VTDDomora::AccessoryRef& accessory,
                                                         const VTDDomora::HomeRef& home, const Value& playTime,
                                                         const Value& frequency, Duration startLimit) {
    Response cycles = startStopVideo(accessory, playTime, frequency, startLimit);
    if (cycles.didFail()) return cycles;
    // Removal is reached only when the cycles passed; after a failed cycle the accessory stays in
    // the home.
    Response removed = engine_.removeAccessory(accessory, home);
    if (removed.didFail()) return removed;
    return Response(Value("Video streaming started and stoped successfully"));
}

trelmo::Response CameraStreamOperations::streamStartTime(const VTDDomora::AccessoryRef& accessory,
                                                         const VTDDomora::HomeRef& home, const Value& maxStartTime) {
    const std::int64_t limit = integerValue(maxStartTime);
    // With a limit of 10 and the usual 240 s, the start may take 250 s; a negative limit falls
    // back to 240 s.
    const Duration startLimit = std::max(VTDDomora::kCameraWaitLimit, secondsDuration(limit) + VTDDomora::kCameraWaitLimit);
    Response stream = testVideoStream(accessory, home, Value(5), Value(1), startLimit);
    if (stream.didFail()) return stream;
    // Read after the test has finished, so the accessory is already out of the home even when the
    // start proves too slow. With a limit of 10, a start of 10 passes and 11 fails.
    const std::int64_t took = engine_.videoStartTime();
    if (took > limit)
        return VTDDomora::errorResponseWithMessage("Actual video start time = " + std::to_string(took) +
                                                   " expected video start time = " + std::to_string(limit));
    return Response(Value("Video streaming started successfully in " + std::to_string(took) +
                          ", within expected range = " + std::to_string(limit)));
}

}  // namespace vetrix
