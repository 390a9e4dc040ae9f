#pragma once

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"

namespace vetrix {

// The camera cases: TCICF001 (the accessory pairs and is a camera), TCICF003 (the stream starts
// and plays for 60 s), TCICF009 (a snapshot), TCICF023 (the stream starts within 300 s; the
// accessory leaves the home) and TCICF024 (the stream comes back after a hardware reset).
//
// Each pairs first and hands a failed pairing back as it came; every case but TCICF001 then ends
// not applicable (106, " SKIP") on an accessory without a camera profile.  A failed check closes
// its checkpoint with the failure text and the fail verdict and answers a Response without value
// whose DomoraCert 1 error carries the text; a pass answers "<test name> is successful".  The
// console is saved before a stream or snapshot (the camera view empties it) and put back after.
//
// Threads: the test-run worker, blocked for the prompts (without limit), each stream start, stop
// and snapshot (up to 240 s) and the play times, all on the platform clock.
class CameraCases {
public:
    using Response = trelmo::Response;

    static constexpr const char* kTCICF001Selector = "funcTCICF001:password:toHome:withTimeout:";
    static constexpr const char* kTCICF003Selector = "funcTCICF003:password:toHome:withTimeout:";
    static constexpr const char* kTCICF009Selector = "funcTCICF009:password:toHome:withTimeout:";
    static constexpr const char* kTCICF023Selector = "funcTCICF023:password:toHome:withTimeout:";
    static constexpr const char* kTCICF024Selector = "funcTCICF024:password:toHome:withTimeout:";

    // TCICF001's prompt before it pairs.
    static constexpr const char* kModeTitle = "Manual Change Required";
    static constexpr const char* kModeMessage = "Please place the accessory into RNC mode and unpaired.";
    // TCICF001's failure when no test screen showed that prompt.
    static constexpr const char* kModePromptNotShownText =
        "The accessory's mode could not be asked for: no test screen showed the prompt";
    // TCICF024's question after the first stream.
    static constexpr const char* kResetTitle = "Result Verification";
    static constexpr const char* kResetMessage =
        "Please hardware reset the accessory and choose YES if accessory is non-responsive.";
    static constexpr const char* kResetConfirmed = "Hardware reset and accessory non-responsiveness verified by user";
    static constexpr const char* kResetDenied =
        "Verification of accessory non-responsiveness failed. User chose NO.";

    // Play time of the stream checks, in seconds; the start-time limit of TCICF023.
    static constexpr std::int64_t kPlaySeconds = 60;
    static constexpr std::int64_t kMaxStartSeconds = 300;

    explicit CameraCases(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // The cases, with a step's four arguments.
    Response funcTCICF001(const EngineOperations::Arguments& arguments);
    Response funcTCICF003(const EngineOperations::Arguments& arguments);
    Response funcTCICF009(const EngineOperations::Arguments& arguments);
    Response funcTCICF023(const EngineOperations::Arguments& arguments);
    Response funcTCICF024(const EngineOperations::Arguments& arguments);

    // Enters the five selectors.
    static void registerIn(EngineOperations& operations);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
