/*
 * Registers the network-discovery test cases and supplies helpers for their bodies: the pairing
 * opening, the verdict line and the operator prompts. addDiscoveryCase wraps a body so that
 * running its selector builds a frame and passes it in. Helpers that return an optional Response
 * leave it empty when the case may go on and fill it with the result to return otherwise. The
 * prompts block the calling thread on a semaphore.
 */
#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/IPAccessoryOperations.h"

#include <atomic>
#include <memory>

#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXConstants.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

namespace TXTRecordCases {
void registerIn(EngineOperations& operations);
}
namespace FirmwareUpdateCases {
void registerIn(EngineOperations& operations);
}
namespace RepairingCases {
void registerIn(EngineOperations& operations);
}
namespace LimitCases {
void registerIn(EngineOperations& operations);
}
namespace NFCQRCases {
void registerIn(EngineOperations& operations);
}

void registerDiscoveryTestCases(EngineOperations& operations) {
    TXTRecordCases::registerIn(operations);
    FirmwareUpdateCases::registerIn(operations);
    RepairingCases::registerIn(operations);
    LimitCases::registerIn(operations);
    NFCQRCases::registerIn(operations);
    IPAccessoryOperations::registerIn(operations);
}

void addDiscoveryCase(EngineOperations& operations, const std::string& selector, DiscoveryCaseBody body) {
    std::string testName = EngineOperations::testNameForSelector(selector);
    operations.add(selector, testName,
                   [testName, body = std::move(body)](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
                       // The frame is built anew for each run, while the body lives in the
                       // registered handler, so what it captures can carry over from one run to
                       // the next.
                       TestCaseFrame frame(engine, testName, arguments);
                       return body(frame);
                   });
}

namespace discoverycase {

using platform::dispatch::Semaphore;

platform::foundation::Error failure(const std::string& text) { return TestCaseFrame::failureError(text); }

std::optional<trelmo::Response> pairOverIP(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto transport = tc.engine().verifyAccessoryTransport(tc.accessory(), platform::home::DXAccessoryTransportTypeIP,
                                                          tc.testName());
    if (transport.didFail()) return transport;
    return std::nullopt;
}

void verdict(TestCaseFrame& tc, const char* suffix) {
    tc.engine().displayUserLog(tc.testName() + suffix, VTDDomora::kLogVerdict);
}

std::optional<trelmo::Response> askOperator(TestCaseFrame& tc, const std::string& title, const std::string& message) {
    auto slot = std::make_shared<VTDDomora::SemaphoreSlot>(Semaphore::make(0));
    const auto prompt = tc.engine().showPopup(title, message, slot);
    slot->get()->wait();
    // Read after the wait, because showPopup hands back the prompt before the operator has
    // answered.
    if (prompt->shown()) return std::nullopt;
    tc.heading(VTDDomora::kUserNotAskedText);
    verdict(tc, " FAIL");
    return VTDDomora::handleVerificationFailure(VTDDomora::kUserNotAskedText);
}

// Shared between OKAlert and the alert's callbacks, so a late tap still finds a live semaphore
// after the OKAlert is gone.
struct OKAlert::State {
    std::shared_ptr<Semaphore> tapped = Semaphore::make(0);
    std::atomic<bool> shown{true};
};

OKAlert::OKAlert(TestCaseFrame& tc, std::string title, std::string message)
    : tc_(tc), title_(std::move(title)), message_(std::move(message)), state_(std::make_shared<State>()) {}

void OKAlert::show() {
    using namespace platform::ui;
    auto alert = AlertController::make(title_, message_, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default, [state = state_](const std::shared_ptr<AlertAction>&) {
        platform::dispatch::Queue::main()->async([state] { state->tapped->signal(); });
    }));
    tc_.engine().presentAlertViewInMainThread(alert, [state = state_] {
        // Cleared before the signal, so that the woken wait() returns false.
        state->shown.store(false);
        state->tapped->signal();
    });
}

// Must not run on the main queue: the tap's signal is posted there and could not arrive while it
// is blocked. The semaphore counts, so a tap between show() and wait() is not lost. A signal
// releases a single wait, so a second wait() after one tap would block.
bool OKAlert::wait() {
    state_->tapped->wait();
    return state_->shown.load();
}

}  // namespace discoverycase
}  // namespace vetrix
