// The routines every functional and discovery test case ends or fails through: the verdict line,
// the failure made from a message, and the clean-up after a Bluetooth LE wait that ran out.
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"

namespace vetrix {

void VTDDomora::displayEndTestMessage(const std::optional<Response>& response, std::string_view tcName) {
    const char* suffix = " PASS";
    if (response && response->error()) {
        suffix = response->error()->code == kErrorCodeNotApplicable ? " N/A" : " FAIL";
    }
    displayUserLog(std::string(tcName) + suffix, kLogVerdict);
}

trelmo::Response VTDDomora::handleVerificationFailure(const std::string& message) {
    return errorResponseWithMessage(message);
}

trelmo::Response VTDDomora::handleSemaphoreTimeoutWithMessage(const std::string& message) {
    if (auto scanner = nqDomora()) {
        using Operation = platform::ble::NQDomora::Operation;
        if (scanner->respondsTo(Operation::StopScanningForType)) {
            scanner->stopScanningForType(0);
            scanner->stopScanningForType(1);
        } else if (scanner->respondsTo(Operation::StopScanning)) {
            scanner->stopScanning();
        }
    }
    enginelog::general(message);
    return handleVerificationFailure(message);
}

}  // namespace vetrix
