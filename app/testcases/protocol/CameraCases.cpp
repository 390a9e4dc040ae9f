#include "app/testcases/protocol/CameraCases.h"

#include <chrono>
#include <optional>
#include <string>

#include "app/engine/EngineLog.h"
#include "app/engine/TestScreen.h"
#include "app/testcases/protocol/CameraStreamOperations.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

using platform::foundation::Value;
using trelmo::Response;

namespace {

constexpr auto kSettleAfterReset = std::chrono::seconds(5);
constexpr const char* kStreamCheckpoint = "Verifying video streaming:";
constexpr const char* kStreamStarted = "Video is started properly";

// One camera case's endings and console slot, over its frame.
class CameraCase {
public:
    explicit CameraCase(TestCaseFrame& tc) : tc_(tc), engine_(tc.engine()) {}

    // Closes the open checkpoint as passed with the verdict.
    Response pass(const std::string& actual) {
        engine_.logPassCheckpoint(true, actual, true, tc_.testName());
        return Response(Value(tc_.testName() + " is successful"));
    }
    // Closes the open checkpoint as failed with `text` and the verdict.
    Response fail(const std::string& text) {
        engine_.logPassCheckpoint(false, text, true, tc_.testName());
        return Response(Value(), TestCaseFrame::failureError(text));
    }

    // Ends a stream check that played: the stream stopped (its outcome not looked at), the
    // console put back, the checkpoint passed with the verdict.
    Response stopAndPass(const VTDDomora::AccessoryRef& accessory, const std::string& actual) {
        (void)engine_.stopCameraStream(accessory);
        restoreConsole();
        return pass(actual);
    }

    void saveConsole() { backup(0); }
    void restoreConsole() { backup(1); }

    // Nothing for a camera; else the not-applicable Response (after its " SKIP" line).
    std::optional<Response> notACamera(const VTDDomora::AccessoryRef& accessory) {
        Response check = engine_.isAccessoryIPCamera(accessory, tc_.testName());
        if (check.didFail()) return check;
        return std::nullopt;
    }

    // The stream checkpoint: the console saved, the stream started and played for 60 s (and left
    // running).  Nothing when it played; else the failure, with the console put back.
    std::optional<Response> streamPhase(const VTDDomora::AccessoryRef& accessory) {
        tc_.openCheckpoint(kStreamCheckpoint, kStreamStarted);
        saveConsole();
        Response played = engine_.startVideo(accessory, Value(CameraCases::kPlaySeconds));
        if (!played.didFail()) return std::nullopt;
        const std::string text = "Video streaming is not started properly. Error = " + enginelog::describe(played.error());
        restoreConsole();
        return fail(text);
    }

private:
    void backup(std::uint64_t action) {
        if (auto screen = engine_.testVC()) screen->textBackup(action);
    }

    TestCaseFrame& tc_;
    VTDDomora& engine_;
};

// The frame with the camera cases' pairing: a failed pairing is handed back as it came.
Response runCase(VTDDomora& engine, const char* name, const EngineOperations::Arguments& arguments,
                 const TestCaseFrame::Body& body) {
    TestCaseFrame::Options options;
    options.quietPairingFailure = true;
    return TestCaseFrame::run(engine, name, arguments, body, options);
}

}  // namespace

Response CameraCases::funcTCICF001(const EngineOperations::Arguments& arguments) {
    TestCaseFrame tc(engine_, "TCICF001", arguments);
    if (!DCPTestCases(engine_).presentPopUPWithOKOnly(kModeTitle, kModeMessage)) {
        tc.heading(kModePromptNotShownText);
        return tc.fail(kModePromptNotShownText);
    }
    if (auto failed = tc.titleAndPair(true)) return *failed;
    CameraCase camera(tc);
    tc.openCheckpoint("Check if the accessory is IP camera", "Device is IP Camera");
    if (auto notApplicable = camera.notACamera(tc.accessory())) {
        // The check's " SKIP" line comes first, then the checkpoint's failure and verdict.
        engine_.logPassCheckpoint(false, "Not Applicable", true, tc.testName());
        return *notApplicable;
    }
    return camera.pass("Device is IP Camera");
}

Response CameraCases::funcTCICF003(const EngineOperations::Arguments& arguments) {
    return runCase(engine_, "TCICF003", arguments, [](TestCaseFrame& tc) -> Response {
        CameraCase camera(tc);
        if (auto notApplicable = camera.notACamera(tc.accessory())) return *notApplicable;
        // On a failure the stream is left as the start left it.
        if (auto failed = camera.streamPhase(tc.accessory())) return *failed;
        return camera.stopAndPass(tc.accessory(), kStreamStarted);
    });
}

Response CameraCases::funcTCICF009(const EngineOperations::Arguments& arguments) {
    return runCase(engine_, "TCICF009", arguments, [](TestCaseFrame& tc) -> Response {
        CameraCase camera(tc);
        VTDDomora& engine = tc.engine();
        if (auto notApplicable = camera.notACamera(tc.accessory())) return *notApplicable;
        tc.openCheckpoint("Verifying camera can take snapshot:", "Snapshot was successful");
        camera.saveConsole();
        Response snapshot = engine.takeSnapshot(tc.accessory());
        if (snapshot.didFail()) {
            // No verdict: the failure line stays in the console and is saved with it.  The error is
            // the snapshot operation's, which a snapshot that never came has too.
            const std::string text = "Failed to take camera snapshot. " + enginelog::describe(engine.errorFromDelegate());
            engine.displayHeaderView(text, false);
            camera.saveConsole();
            return Response(Value(text), snapshot.error());
        }
        camera.restoreConsole();
        return camera.pass("Snapshot was successful");
    });
}

Response CameraCases::funcTCICF023(const EngineOperations::Arguments& arguments) {
    return runCase(engine_, "TCICF023", arguments, [](TestCaseFrame& tc) -> Response {
        CameraCase camera(tc);
        if (auto notApplicable = camera.notACamera(tc.accessory())) return *notApplicable;
        tc.openCheckpoint(kStreamCheckpoint, kStreamStarted);
        camera.saveConsole();
        Response probe = CameraStreamOperations(tc.engine())
                             .streamStartTime(tc.accessory(), tc.home(), Value(CameraCases::kMaxStartSeconds));
        camera.restoreConsole();
        if (probe.didFail())
            return camera.fail("Video streaming took longer than expected. Error = " + enginelog::describe(probe.error()));
        return camera.pass(kStreamStarted);
    });
}

Response CameraCases::funcTCICF024(const EngineOperations::Arguments& arguments) {
    return runCase(engine_, "TCICF024", arguments, [](TestCaseFrame& tc) -> Response {
        CameraCase camera(tc);
        VTDDomora& engine = tc.engine();
        if (auto notApplicable = camera.notACamera(tc.accessory())) return *notApplicable;
        if (auto failed = camera.streamPhase(tc.accessory())) return *failed;
        (void)engine.stopCameraStream(tc.accessory());
        Response answer =
            DCPTestCases(engine).presentPopUpWithYesAndNo(kResetTitle, kResetMessage, kResetConfirmed, kResetDenied);
        if (answer.didFail()) {
            engine.logPassCheckpoint(false, "FAILURE", true, tc.testName());
            return Response(Value("TCICF024 failed with error."), answer.error());
        }
        tc.passCheckpoint("SUCCESS");
        (void)platform::dispatch::Semaphore::make()->waitFor(kSettleAfterReset);
        // The console stays as it is between the two streams.
        const auto accessory = engine.findAccessoryWithNameHomeName(tc.accessoryName(), tc.homeName());
        if (!accessory) return VTDDomora::errorResponseWithMessage("Accessory not found");
        if (auto notApplicable = camera.notACamera(accessory)) return *notApplicable;
        if (auto failed = camera.streamPhase(accessory)) return *failed;
        return camera.stopAndPass(accessory,
                                  "Accessory paired succesfully after hardware reset and video stream started properly");
    });
}

void CameraCases::registerIn(EngineOperations& operations) {
    using Case = Response (CameraCases::*)(const EngineOperations::Arguments&);
    const std::pair<const char*, std::pair<const char*, Case>> cases[] = {
        {kTCICF001Selector, {"TCICF001", &CameraCases::funcTCICF001}},
        {kTCICF003Selector, {"TCICF003", &CameraCases::funcTCICF003}},
        {kTCICF009Selector, {"TCICF009", &CameraCases::funcTCICF009}},
        {kTCICF023Selector, {"TCICF023", &CameraCases::funcTCICF023}},
        {kTCICF024Selector, {"TCICF024", &CameraCases::funcTCICF024}},
    };
    for (const auto& [selector, entry] : cases) {
        const Case run = entry.second;
        operations.add(selector, entry.first,
                       [run](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<Response> {
                           return (CameraCases(engine).*run)(a);
                       });
    }
}

}  // namespace vetrix
