/*
 * Asks the peer controller to perform an operation and compares its reply with the outcome the
 * test case expects. The request goes out as one dictionary, the calling thread then waits, and
 * the reply text is read from the engine. An empty return value means the outcome matched and the
 * case can go on.
 */
#include "app/testcases/functional/RemoteRequests.h"

#include "app/engine/EngineLog.h"
#include "framework/peer/TMMultipeerManager.h"

namespace vetrix {

using platform::foundation::Value;

std::optional<trelmo::Response> RemoteRequests::verifyRemoteRequest(VTDDomora& engine, const std::string& operation,
                                                                    const std::string& expect,
                                                                    const VTDDomora::AccessoryRef& accessory,
                                                                    const std::string& password,
                                                                    const VTDDomora::HomeRef& home,
                                                                    const Value& timeout, const std::string& tcName) {
    // A null accessory or home is sent as empty name and identifier texts, so all nine keys are
    // present in every request.
    const platform::foundation::Dictionary request{
        {"responseRequest", Value(operation)},
        {"expectedResult", Value(expect)},
        {"accessoryName", Value(accessory ? std::string(accessory->name()) : std::string())},
        {"accessoryUUID", Value(accessory ? accessory->uniqueIdentifier() : std::string())},
        {"password", Value(password)},
        {"home", Value(home ? std::string(home->name()) : std::string())},
        {"homeUUID", Value(home ? home->uniqueIdentifier() : std::string())},
        {"tcName", Value(tcName)},
        {"timeout", timeout},
    };
    // Must precede the send, or a quick reply could arrive before the engine expects it.
    engine.expectPeerReply(operation);
    if (auto manager = engine.multipeerManager()) manager->sendMessageToPeers(request);

    auto waited = engine.waitForMultipeerResponseWithTimeout(timeout);
    // A value here means the wait itself failed, and it becomes the result.
    if (waited) {
        engine.displayUserLog(kNotReceivedText, VTDDomora::kLogHeading);
        engine.displayUserLog(tcName + " FAIL", VTDDomora::kLogVerdict);
        return waited;
    }
    const auto text = engine.multipeerResponse();
    if (!text) {
        engine.displayUserLog(kNotReceivedText, VTDDomora::kLogHeading);
        engine.displayUserLog(tcName + " ERROR", VTDDomora::kLogVerdict);
        return VTDDomora::errorResponseWithMessage(kNoErrorEntryText);
    }
    // An empty reply text means the peer succeeded; other text means it failed.
    const bool succeeded = text->empty();
    const std::string outcome = succeeded ? enginelog::kSuccess : enginelog::kFailure;
    // Any `expect` other than kSuccess counts as expecting failure. A non-empty reply then
    // matches, and the checkpoint passes with the outcome kFailure.
    const bool expectedSuccess = expect == enginelog::kSuccess;
    if (succeeded == expectedSuccess) {
        engine.logPassCheckpoint(true, outcome, false, tcName);
        return std::nullopt;
    }
    engine.logPassCheckpoint(false, outcome, true, tcName);
    const std::string message = succeeded ? "Unexpected success." : "Unexpected failure.";
    enginelog::general(message);
    return VTDDomora::errorResponseWithMessage(message);
}

}  // namespace vetrix
