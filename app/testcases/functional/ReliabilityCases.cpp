/*
 * Runs long or repetitive checks on pairing, idling and the controller's Wi-Fi. The cases share
 * one pattern: a step that fails returns its response at once, and a passing verdict is logged
 * only after the last step. TCS001 and TCS011 are the same loop with the service check switched on
 * or off. TCS106 leans on instructUserOperateWifi, which both prompts the person and confirms the
 * radio's state, so each read or write is made under a known Wi-Fi state.
 */
#include "app/testcases/functional/ReliabilityCases.h"

#include <string>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/BatchVerification.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "app/testcases/functional/StressCases.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/ServiceVerification.h"
#include "framework/runtime/NetworkService.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"

namespace vetrix {

using platform::foundation::Value;
using trelmo::Response;

std::optional<Response> ReliabilityCases::instructUserOperateWifi(TestCaseFrame& tc, bool wantOn) {
    auto& engine = tc.engine();
    const std::string message = std::string("Please turn ") + (wantOn ? "on" : "off") +
                                " WIFI on the Kelvos controller. Once ready, tap OK to proceed.";
    // An unseen prompt returns before the radio is looked at, since its state says nothing if the
    // person was never asked.
    if (auto unseen = askOperator(tc, "User Action Required", message)) return unseen;
    engine.logCreateCheckpoint("Verifying WIFI state", wantOn ? "ON" : "OFF");
    // The state is sampled once, right after the person taps OK. There is no retry, so a radio
    // that is still switching at that moment counts as wrong.
    const bool on = trelmo::NetworkService::getInstance()->isWiFiEnabled();
    // The third argument ends the test only on a mismatch, so the calling case goes on when the
    // state is right. With wantOn false and the radio on, the checkpoint fails with "ON" and the
    // caller gets "WIFI is still ON".
    engine.logPassCheckpoint(on == wantOn, on ? "ON" : "OFF", on != wantOn, tc.testName());
    if (on == wantOn) return std::nullopt;
    return VTDDomora::handleVerificationFailure(on ? "WIFI is still ON" : "WIFI is still OFF");
}

namespace {

// TCS001 and TCS011: pair, (TCS001) check every service, remove, pause 30 s; 100 times.  The
// pairing is handed the home and the removed accessory of the iteration before.
std::optional<Response> pairAndRemove(TestCaseFrame& tc, bool checkServices) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    engine.displayUserLog(name, VTDDomora::kLogTitle);
    // Nothing signals this semaphore, so each waitFor on it runs its full time and serves as a
    // pause.
    auto pauses = platform::dispatch::Semaphore::make(0);
    // Declared outside the loop because the response of the last removal is the result of the
    // whole case.
    Response removed;
    for (int i = 1; i <= ReliabilityCases::kPairingIterations; ++i) {
        tc.heading(BatchVerification::iterationLine(i));
        if (auto notPaired = tc.pair(true)) return notPaired;
        if (checkServices) {
            // A failed service check returns before the removal step, and the remaining iterations
            // are not run.
            Response services = ServiceVerification(engine).verifyAccessoryServices(tc.accessory(), name);
            if (services.didFail()) return services;
        }
        tc.openCheckpoint("Verifying removing accessory", enginelog::kSuccess);
        removed = engine.removeAccessory(tc.accessory(), tc.home());
        if (removed.didFail()) {
            engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
            return removed;
        }
        tc.passCheckpoint(enginelog::kSuccess);
        // The number shown is derived from kRemovalPause, so text and pause stay in step: "Wait
        // for 30 seconds". The pause also follows the last removal, so a full run spends 100 × 30
        // s = 3000 s, or 50 minutes, in pauses alone.
        tc.heading("Wait for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                     ReliabilityCases::kRemovalPause).count()) + " seconds");
        (void)pauses->waitFor(ReliabilityCases::kRemovalPause);
    }
    engine.displayUserLog(name + " PASS", VTDDomora::kLogVerdict);
    return removed;
}

// Does nothing when there is no test screen. TCS017 calls it in pairs, with 0 before the camera
// starts and 1 once startVideo has returned.
void backupConsole(VTDDomora& engine, std::uint64_t action) {
    if (auto screen = engine.testVC()) screen->textBackup(action);
}

// TCS017: reads and writes before and after the accessory sat idle; a camera then streams and
// takes a snapshot, and the person judges the stream.  A failed snapshot shows its own outcome;
// the verdict follows the stream and the person's answer.
std::optional<Response> tcs017(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto notPaired = tc.titleAndPair(true)) return notPaired;
    tc.heading("Verifying read and write");
    // The same check runs before and after the idle period. Passing it first shows that the
    // accessory worked beforehand, so a failure in the second round can be tied to the idle time.
    Response checked = engine.verifyReadAllAndWriteAll(tc.accessory(), name);
    if (checked.didFail()) return checked;
    if (auto unseen = askOperator(tc, kManualChangeTitle, ReliabilityCases::kIdleMessage)) return unseen;
    tc.heading("Verifying read and write");
    checked = engine.verifyReadAllAndWriteAll(tc.accessory(), name);
    if (checked.didFail()) return checked;

    const std::string success = name + " is successful.";
    // An accessory without a camera is finished here. No checkpoint is open on this path, so the
    // PASS verdict is logged directly, whereas the camera path gives its verdict by closing its
    // checkpoint.
    if (tc.accessory()->cameraProfiles().empty()) {
        engine.displayUserLog(name + " PASS", VTDDomora::kLogVerdict);
        return Response(Value(success));
    }
    tc.openCheckpoint("Verifying stream and take snapshots for IP camera:", enginelog::kSuccess);
    backupConsole(engine, 0);
    (void)engine.takeSnapshot(tc.accessory());
    Response played = engine.startVideo(tc.accessory(), Value(ReliabilityCases::kCameraPlaySeconds));
    // Comes before the check of `played` so that the second call is made for a failed start as
    // well.
    backupConsole(engine, 1);
    if (played.didFail()) {
        const std::string text = "Video streaming is not started properly. Error = " + enginelog::describe(played.error());
        engine.logPassCheckpoint(false, text, true, name);
        return Response(Value(), TestCaseFrame::failureError(text));
    }
    (void)engine.stopCameraStream(tc.accessory());
    // The person's answer comes back as a response: a No is a failed one, and its error is passed
    // on as the error of the case.
    Response answer = DCPTestCases(engine).presentPopUpWithYesAndNo(
        "Result Verification",
        "Please validate that the camera audio and video are in sync. If your camera supports a motion detection "
        "service with snapshot notifications, validate that snapshots are being sent to the controller. If "
        "everything works fine tap YES, otherwise tap No.",
        "Video steraming and snapshot notification are successfully verified by user.",
        "User choose No for video streaming and snapshot notification verification result.");
    if (answer.didFail()) {
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return Response(Value(name + " failed with error."), answer.error());
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, true, name);
    return Response(Value(success));
}

// TCS106: each writable characteristic passes its attribute check with Wi-Fi on and fails it with
// Wi-Fi off; then each readable one is read the same way.
std::optional<Response> tcs106(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto notPaired = tc.titleAndPair(true)) return notPaired;
    Response information = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, true);
    if (information.didFail()) return information;

    VTDDomora::CharacteristicList writable;
    auto collected = engine.collectCharacteristicWithProperties({platform::home::DXCharacteristicPropertyWritable},
                                                                tc.accessory(), writable);
    // No writable characteristic gives the verdict N/A, while the same situation for readable ones
    // further down gives FAIL. Both return the failed response.
    if (stepFailed(collected)) {
        tc.heading(StressCases::kNoWritableText);
        engine.displayUserLog(name + " N/A", VTDDomora::kLogVerdict);
        return collected;
    }
    tc.heading(BatchVerification::iterationLine(1));
    for (const auto& c : writable) {
        const auto description = characteristicDescription(c);
        // The third argument is the expected outcome: true while Wi-Fi is on, false for the repeat
        // with Wi-Fi off.
        auto verified = engine.verifyAttribute(description, c, true, name);
        if (stepFailed(verified)) {
            engine.displayUserLog(name + " FAIL", VTDDomora::kLogVerdict);
            return verified;
        }
        if (auto wrong = ReliabilityCases::instructUserOperateWifi(tc, false)) return wrong;
        verified = engine.verifyAttribute(description, c, false, name);
        if (stepFailed(verified)) {
            tc.heading("Writing to characteristc should fail");
            engine.displayUserLog(name + " FAIL", VTDDomora::kLogVerdict);
            return verified;
        }
        // Wi-Fi has to be back on before the next round, which starts with the check that expects
        // success; after the last round the first read relies on it too. Each characteristic costs
        // two prompts, so 2 writable and 3 readable ones make 4 + 6 = 10.
        if (auto wrong = ReliabilityCases::instructUserOperateWifi(tc, true)) return wrong;
    }

    VTDDomora::CharacteristicList readable;
    collected = engine.collectCharacteristicWithProperties({platform::home::DXCharacteristicPropertyReadable},
                                                           tc.accessory(), readable);
    if (stepFailed(collected)) {
        tc.heading(StressCases::kNoReadableText);
        engine.displayUserLog(name + " FAIL", VTDDomora::kLogVerdict);
        return collected;
    }
    tc.heading(BatchVerification::iterationLine(1));
    for (const auto& c : readable) {
        // Filled through the pointer by both reads, the second replacing the first. The calls' own
        // return values are discarded, and only this response decides whether the case stops.
        Response read;
        (void)engine.readCharacteristic(c, true, name, &read);
        if (read.didFail()) return read;
        if (auto wrong = ReliabilityCases::instructUserOperateWifi(tc, false)) return wrong;
        (void)engine.readCharacteristic(c, false, name, &read);
        if (read.didFail()) return read;
        if (auto wrong = ReliabilityCases::instructUserOperateWifi(tc, true)) return wrong;
    }
    engine.displayUserLog(name + " PASS", VTDDomora::kLogVerdict);
    // Passing yields no response of its own; the PASS verdict has already been logged.
    return std::nullopt;
}

}  // namespace

void ReliabilityCases::registerIn(EngineOperations& operations) {
    // The lambdas only fix the checkServices flag, so a change to pairAndRemove affects both
    // cases.
    addFunctionalCase(operations, "funcTCS001:password:toHome:withTimeout:",
                      [](TestCaseFrame& tc) { return pairAndRemove(tc, true); });
    addFunctionalCase(operations, "funcTCS011:password:toHome:withTimeout:",
                      [](TestCaseFrame& tc) { return pairAndRemove(tc, false); });
    addFunctionalCase(operations, "funcTCS017:password:toHome:withTimeout:", tcs017);
    addFunctionalCase(operations, "funcTCS106:password:toHome:withTimeout:", tcs106);
}

}  // namespace vetrix
