#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCameraProfile.h"

namespace vetrix {

// What the camera cases build on beyond the engine's own camera operations: finding the camera
// profile of the accessory under test, start-play-stop cycles, a stream test that ends by taking
// the accessory out of the home, and the start-time probe.  Always the first camera profile.
// Failures are DomoraCert 1 Responses whose value and "desc" are the failure text.
//
// Threads: everything here runs on the test-run worker and blocks it on the platform clock.
class CameraStreamOperations {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;
    using Duration = platform::dispatch::Clock::Duration;

    explicit CameraStreamOperations(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // fetchIPCameraProfile:accessoryName:response:: the first camera profile of the accessory of
    // that name in the home of that name.  When there is none, `response` gets the failure ("Can't
    // find home: <name>", "Can't find accessory: <name>" or "No camera profile found"); otherwise
    // it is left as it was.
    std::shared_ptr<platform::home::DXCameraProfile> fetchIPCameraProfile(const VTDDomora::OptionalText& homeName,
                                                                          const VTDDomora::OptionalText& accessoryName,
                                                                          Response& response);

    // _startStopVideo:playTime:frequency:: `frequency` cycles of start, "Streaming", `playTime`
    // seconds of play, stop, "NotStreaming"; the first failure ends them and leaves the stream as
    // it is.  Each start waits up to `startLimit` for its confirmation.
    Response startStopVideo(const VTDDomora::AccessoryRef& accessory, const Value& playTime, const Value& frequency,
                            Duration startLimit = VTDDomora::kCameraWaitLimit);
    // _testVideoStream:home:playTime:frequency:: the cycles, then the accessory out of the home;
    // "Video streaming started and stoped successfully" when both passed.
    Response testVideoStream(const VTDDomora::AccessoryRef& accessory, const VTDDomora::HomeRef& home,
                             const Value& playTime, const Value& frequency,
                             Duration startLimit = VTDDomora::kCameraWaitLimit);
    // streamStartTime:home:maxStartTime:: one 5-second cycle and the removal, then the start's
    // whole seconds against `maxStartTime` (equal passes).  The start is waited for up to the limit
    // and then the engine's usual 240 s more, so that a late start is measured, not cut off.
    Response streamStartTime(const VTDDomora::AccessoryRef& accessory, const VTDDomora::HomeRef& home,
                             const Value& maxStartTime);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
