/*
 * Carries out requests that arrive from a linked peer and sends back the outcome. A request's
 * entries are first flattened into local texts, then the operation name picks one branch, which
 * runs the engine synchronously and may fill in a reply. The one send at the end delivers that
 * reply if the manager still exists. Incoming replies skip all of this and go straight to the
 * engine. Several branches turn off a process-wide switch through a scoped guard, so their effect
 * on shared state ends with the branch.
 */
#include "app/run/PeerRequestResponder.h"

#include <random>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"

namespace vetrix {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// A request's text entry; missing, or not a text, reads as empty.
std::string peerRequestText(const Dictionary& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end()) return "";
    return it->second.textOr("");
}

// Keeps absent apart from empty: an entry of "" comes back as a present empty string, while a
// missing or non-text entry gives nullopt.
std::optional<std::string> peerReplyText(const Dictionary& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->second.text()) return std::nullopt;
    return std::string(*it->second.text());
}

// Turns the global-settings switch off for its lifetime, then back to what it was.
class GlobalSettingsOff {
public:
    // The old value is saved in the initializer list, before the body changes the switch. A nested
    // guard therefore saves false and restores false, and the outer one still brings back the
    // original.
    GlobalSettingsOff() : before_(trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled()) {
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    }
    // Being a destructor, this also runs on an early exit or when an exception unwinds the branch.
    ~GlobalSettingsOff() { trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(before_); }
    // A copy would write the saved value back a second time, perhaps over a later change.
    GlobalSettingsOff(const GlobalSettingsOff&) = delete;
    GlobalSettingsOff& operator=(const GlobalSettingsOff&) = delete;

private:
    const bool before_;
};

}  // namespace

PeerRequestResponder::PeerRequestResponder(std::shared_ptr<VTDDomora> engine,
                                           std::weak_ptr<trelmo::TMMultipeerManager> manager)
    : engine_(std::move(engine)), manager_(std::move(manager)) {}

// Returned by value, so the caller's pointer keeps the engine alive while it is in use.
std::shared_ptr<VTDDomora> PeerRequestResponder::engine() const {
    return engine_ ? engine_ : VTDDomora::sharedPointer();
}

std::string PeerRequestResponder::newAccessoryName() {
    static std::mutex m;
    static std::mt19937 generator{std::random_device{}()};
    std::uint32_t r;
    {
        // The generator is shared by all calls and std::mt19937 is not thread-safe, so each draw
        // is made under the lock.
        std::lock_guard lock(m);
        r = static_cast<std::uint32_t>(generator());
    }
    // The remainder is 0 to 8999, so the sum always has four digits: 12345 % 9000 is 3345, giving
    // "iAccessory4345". Names may repeat, as earlier ones are not remembered.
    return "iAccessory" + std::to_string(r % 9000 + 1000);
}

void PeerRequestResponder::handleRequest(const Dictionary& request) {
    auto engine = this->engine();
    const std::string operation = peerRequestText(request, "responseRequest");
    const std::string accessoryName = peerRequestText(request, "accessoryName");
    const std::string password = peerRequestText(request, "password");
    const std::string home = peerRequestText(request, "home");
    const std::string homeUUID = peerRequestText(request, "homeUUID");
    const auto timeoutIt = request.find("timeout");
    // Passed on as the Value that was sent, not turned into text; a request without one hands over
    // a default Value.
    const Value timeout = timeoutIt == request.end() ? Value() : timeoutIt->second;
    const std::string characteristicUUID = peerRequestText(request, "characteristicUUID");
    const std::string accessoryUUID = peerRequestText(request, "accessoryUUID");
    const std::string tcName = peerRequestText(request, "tcName");
    const bool expectSuccess = peerRequestText(request, "expectedResult") == "SUCCESS";

    // An operation another module enters; "Operation failed" while it is not entered.
    const auto byOperation = [&](const char* selector, EngineOperations::Arguments arguments) -> std::string {
        // Two levels of result: the outer one is empty when no operation is entered under the
        // selector, the inner one is the operation's own result and may be empty too.
        auto answer = EngineOperations::shared().invoke(selector, *engine, std::move(arguments));
        if (!answer) {
            trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Error,
                                     std::string("Peer request ") + operation + ": no operation " + selector);
            return kOperationFailed;
        }
        // An empty inner result counts as success; failure needs a result that is present and says
        // didFail().
        return *answer && (*answer)->didFail() ? kOperationFailed : "";
    };

    // Left empty by "funcTCF031" and by unknown names, which is what keeps the send below from
    // happening.
    std::optional<std::pair<std::string, std::string>> reply;  // responseResult, error
    if (operation == "funcTCF024") {
        auto failure = engine->writeIdentifyToAccessory(accessoryName, password, home, timeout);
        reply.emplace(operation, failure.value_or(""));
    } else if (operation == "setupHomeManager" || operation == "funcTCF034") {
        // The guard lives as long as this branch, so the switch is back to its old value before
        // the reply is sent.
        GlobalSettingsOff off;
        engine->setupHomeManager();
        reply.emplace(operation, "");
    } else if (operation == "funcTCF031") {
        engine->writeToCharacteristicOnAccessory(accessoryName, password, home, characteristicUUID, timeout);
    } else if (operation == "changeAccessoryName") {
        GlobalSettingsOff off;
        // As with the entered operations, an empty result means success.
        auto failed = engine->renameAccessory(accessoryUUID, newAccessoryName(), homeUUID, tcName, expectSuccess);
        reply.emplace(operation, failed && failed->didFail() ? kOperationFailed : "");
    } else if (operation == "funcTCB047-ReadInformationService" || operation == "readInformationService") {
        GlobalSettingsOff off;
        auto read = engine->verifyReadInfoSvcWithAccessoryUUID(accessoryUUID, homeUUID, tcName, expectSuccess);
        reply.emplace("funcTCB047-ReadInformationService", read.didFail() ? kReadInformationFailed : "");
    } else if (operation == "inviteUser") {
        GlobalSettingsOff off;
        // Arguments are positional and must follow the order of the selector's parts.
        reply.emplace(operation, byOperation(kInviteUserSelector, {Value(homeUUID), Value(tcName), Value(expectSuccess)}));
    } else if (operation == "writeAccessory") {
        GlobalSettingsOff off;
        reply.emplace(operation, byOperation(kWriteAccessorySelector, {Value(accessoryUUID), Value(homeUUID),
                                                                        Value(tcName), Value(expectSuccess)}));
    }
    if (!reply) return;
    // If the manager is gone the operation has still been performed; just its reply is dropped.
    if (auto manager = manager_.lock())
        manager->sendMessageToPeers({{"responseResult", Value(reply->first)}, {"error", Value(reply->second)}});
}

void PeerRequestResponder::handleReply(const Dictionary& reply) {
    engine()->multipeerReceivedResponse(peerReplyText(reply, "error"), peerReplyText(reply, "responseResult"));
}

}  // namespace vetrix
