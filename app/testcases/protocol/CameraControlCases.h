#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCameraProfile.h"

namespace vetrix {

// The camera controls case TCICF011-021 and the control walk it stands on.
//
// The walk reads each of the thirteen controls of a camera profile (speaker and microphone
// volume and mute, night vision, zooms, rotation, mirroring, horizontal and vertical tilt),
// warns the person ("Value Update"), writes a new value and asks whether the stream reacted
// ("Result Verification").  It logs nothing as it goes: its checkpoint steps are kept as
// deferred checkpoints (dictionaries of exactly seven keys: "type", "message",
// "expectedMessage", "pass", "actualMesage" (spelt so), "endTest", "tcName") that the case
// replays once the stream has stopped and the console saved before it has come back.  Missing
// and unreadable controls are not applicable, a read-only control is read only (no prompt, no
// result); a failure of one control does not stop the walk.
//
// Threads: the test-run worker, blocked by reads, writes, the stream and the prompts (without
// limit); every wait is on the platform clock.
class CameraControlCases {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;
    using ProfileRef = std::shared_ptr<platform::home::DXCameraProfile>;

    static constexpr const char* kSelector = "funcTCICF011_021:password:toHome:withTimeout:";
    static constexpr const char* kTestName = "TCICF011-021";
    static constexpr const char* kVerdictName = "TCICF011_021";
    static constexpr std::uint64_t kControlCount = 13;

    // Deferred checkpoint kinds.
    enum CheckPointType : std::uint64_t { kCreate = 0, kClose = 1, kLog = 2 };

    // The prompts.
    static constexpr const char* kUpdateTitle = "Value Update";
    static constexpr const char* kQuestionTitle = "Result Verification";
    static constexpr const char* kReacted = "Video stream did react correctly.";
    static constexpr const char* kDidNotReact = "Video stream didn't react correctly.";
    static constexpr const char* kNotAllPass = "Not all characteristics pass verification";
    static constexpr const char* kNoProfile = "No camera profile available";

    explicit CameraControlCases(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // findCameraCharacteristicsAndTestName:cameraProfile:testCaseName:: the control at `index`
    // (nothing when the profile lacks it); `testCaseName` gets its test identifier.  Above 12:
    // nothing, and `testCaseName` is left as it was.
    static VTDDomora::CharacteristicRef findCameraCharacteristicsAndTestName(std::uint64_t index,
                                                                            const ProfileRef& profile,
                                                                            std::string* testCaseName);
    // convertCameraCharacteristicsToString:: the control's display name; nothing above 12.
    static std::optional<std::string> convertCameraCharacteristicsToString(std::uint64_t index);

    // _createCheckPointWithType:createMessage:createExpectedMessage:pass:actualMessage:shouldEndTest:testCaseName:
    static Value createCheckPointWithType(std::uint64_t type, const std::string& message,
                                          const std::string& expectedMessage, const Value& pass,
                                          const std::string& actualMessage, const Value& shouldEndTest,
                                          const std::string& testCaseName);
    // _recordCheckPointWithData:: by the integer value of "type": 0 opens a checkpoint, 1 closes
    // it (passed when "pass" > 0, the verdict when "endTest" > 0), 2 writes "message" as a
    // heading; any other kind, or a record that is not a dictionary, writes nothing.
    void recordCheckPointWithData(const Value& record);

    // verifyCameraAttributesWithCameraProfile:accessoryName:toHome:withTimeout:results:: the walk.
    // The records go to `records` in order; the Response's value is the per-control result list,
    // with the DomoraCert 1 error kNotAllPass when a read, a write or an answer failed.  The
    // accessory name, home name and time-out do not change the walk.
    Response verifyCameraAttributesWithCameraProfile(const ProfileRef& profile, const Value& accessoryName,
                                                     const Value& homeName, const Value& timeout,
                                                     platform::foundation::Array& records);

    // funcTCICF011_021:password:toHome:withTimeout:.
    Response funcTCICF011_021(const EngineOperations::Arguments& arguments);
    // _recoveryForfuncTCICF011:: ends the stream phase: the play wait signalled once, the stream
    // stopped (its outcome not looked at), the console put back.
    void recoveryForfuncTCICF011(const VTDDomora::AccessoryRef& accessory);

    static void registerIn(EngineOperations& operations);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
