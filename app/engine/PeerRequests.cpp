// The first controller's side of a request to the second controller: sending it, waiting for the
// reply and taking the reply in; and the stream-sync message.
#include <cstdint>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "framework/peer/TMMultipeerManager.h"
#include "framework/runtime/DMGlobalData.h"

namespace vetrix {

namespace {

// The name a request for "readInformationService" is answered under.
constexpr const char* kReadInformationRequest = "readInformationService";
constexpr const char* kReadInformationReply = "funcTCB047-ReadInformationService";

}  // namespace

bool VTDDomora::peerReplyAnswers(const std::string& operation, const std::string& responseResult) {
    if (responseResult == operation) return true;
    return operation == kReadInformationRequest && responseResult == kReadInformationReply;
}

std::optional<trelmo::Response> VTDDomora::setupPeer(const std::string& operation, const std::string& accessoryName,
                                                     const std::string& password, const std::string& homeName,
                                                     const Value& timeout) {
    auto manager = multipeerManager();
    if (!manager || !manager->linkedDevice()) {
        displayUserLog(kNoSecondControllerText, kLogHeading);
        return errorResponseWithMessage(kNoSecondControllerText);
    }
    expectPeerReply(operation);
    manager->sendMessageToPeers({{"responseRequest", Value(operation)},
                                 {"accessoryName", Value(accessoryName)},
                                 {"password", Value(password)},
                                 {"home", Value(homeName)},
                                 {"timeout", timeout}});
    return waitForMultipeerResponseWithTimeout(timeout);
}

void VTDDomora::expectPeerReply(std::string operation) {
    SemaphoreRef semaphore;
    {
        std::lock_guard lock(m_);
        if (!pauseSemaphore_) pauseSemaphore_ = platform::dispatch::Semaphore::make(0);
        semaphore = pauseSemaphore_;
        expectedPeerReply_ = std::move(operation);
    }
    // Signals left by replies to earlier requests.
    while (semaphore->waitFor(platform::dispatch::Clock::Duration::zero())) {
    }
}

std::optional<std::string> VTDDomora::expectedPeerReply() const { return read(expectedPeerReply_); }

std::optional<trelmo::Response> VTDDomora::waitForMultipeerResponseWithTimeout(const Value& timeout) {
    SemaphoreRef semaphore;
    {
        std::lock_guard lock(m_);
        if (!pauseSemaphore_) pauseSemaphore_ = platform::dispatch::Semaphore::make(0);
        semaphore = pauseSemaphore_;
    }
    const std::uint64_t seconds = unsignedIntegerValue(timeout);
    const std::uint64_t doubled = seconds > static_cast<std::uint64_t>(INT64_MAX) / 2
                                      ? static_cast<std::uint64_t>(INT64_MAX)
                                      : seconds * 2;
    if (semaphore->waitFor(secondsDuration(static_cast<std::int64_t>(doubled)))) return std::nullopt;
    {
        // A reply that comes now answers nothing: the next request drains what it would leave.
        std::lock_guard lock(m_);
        expectedPeerReply_.reset();
    }
    displayUserLog(kPeerTimeoutLogText, kLogHeading);
    return errorResponseWithMessage(kPeerTimeoutText);
}

void VTDDomora::multipeerReceivedResponse(const std::optional<std::string>& error,
                                          const std::optional<std::string>& responseResult) {
    std::unique_lock lock(m_);
    if (!expectedPeerReply_) {
        // No request waits: kept as the last reply, releasing nothing.
        multipeerResponse_ = error;
        lock.unlock();
        enginelog::general("Peer reply received while no request waits for one");
        return;
    }
    if (!responseResult || !peerReplyAnswers(*expectedPeerReply_, *responseResult)) {
        const std::string awaited = *expectedPeerReply_;
        lock.unlock();
        enginelog::general("Peer reply for " + enginelog::textOrNull(responseResult) + " dropped: waiting for " +
                           awaited);
        return;
    }
    multipeerResponse_ = error;
    expectedPeerReply_.reset();
    // Stored before the signal, and signalled under the engine mutex, so the released worker
    // reads this reply's text.
    if (pauseSemaphore_) pauseSemaphore_->signal();
}

trelmo::Response VTDDomora::multipeerConnectControllers() {
    if (trelmo::DMGlobalData::sharedInstance().isSendController()) {
        if (auto manager = multipeerManager()) manager->sendMessageToPeers({{"testName", Value(kStreamSyncTestName)}});
    }
    return Response(Value(kStreamSyncText));
}

}  // namespace vetrix
