#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/peer/TMMultipeerManager.h"
#include "platform/foundation/Value.h"

namespace vetrix {

class VTDDomora;

// The second controller's side of a multi-controller test: each request of the linked first
// controller is performed through an engine and answered with {"responseResult", "error"} through
// a peer link manager; each reply that comes back is handed to the engine that waits for it.
//
// Operations, matched exactly (letter case too) in this order:
//   "funcTCF024"                   identify; "error" the failure text or ""
//   "setupHomeManager"             home manager set up; "error" always ""
//   "funcTCF031"                   characteristic write; the engine's write replies itself, and
//                                  sends nothing when it finds no characteristic
//   "funcTCF034"                   as "setupHomeManager"
//   "changeAccessoryName"          renamed to "iAccessory" and 1000 to 9999; "Operation failed"
//   "funcTCB047-ReadInformationService", "readInformationService"
//                                  Information service read, answered as the first name;
//                                  "Failed to read Information service."
//   "inviteUser"                   the operation "inviteUserToHomeWithUUID:tcName:expectSuccess:";
//                                  "Operation failed"
//   "writeAccessory"               the operation "writeAccessory:inHome:tcName:expectSuccess:";
//                                  "Operation failed"
// Any other name, or none, gets no reply.  The last two are entered into EngineOperations by the
// modules that own them; while one is missing its request is answered "Operation failed" with a
// log line.  For every row but the first and the third the global-settings switch of DMGlobalData
// is off while the operation runs and then back to what it was (so the engine pairs with the
// request's arguments).  expectSuccess is YES only for "expectedResult" "SUCCESS".
//
// It runs on the link's delivery queue and blocks it for as long as the operation takes.  Nothing
// of a request is logged: requests carry the accessory's setup code.
class PeerRequestResponder {
public:
    static constexpr const char* kInviteUserSelector = "inviteUserToHomeWithUUID:tcName:expectSuccess:";
    static constexpr const char* kWriteAccessorySelector = "writeAccessory:inHome:tcName:expectSuccess:";
    static constexpr const char* kOperationFailed = "Operation failed";
    static constexpr const char* kReadInformationFailed = "Failed to read Information service.";

    // `engine`: the engine that performs requests and takes replies; none: the shared engine at
    // each message (the program's).  `manager`: where replies go (held weakly).
    PeerRequestResponder(std::shared_ptr<VTDDomora> engine, std::weak_ptr<trelmo::TMMultipeerManager> manager);

    // handleMultipeerResponseRequested:.
    void handleRequest(const platform::foundation::Dictionary& request);
    // handleMultipeerResponseResult:: "error" (absent unless a text) and "responseResult" to the
    // engine's multipeerReceivedResponse.
    void handleReply(const platform::foundation::Dictionary& reply);

    // The new name of a "changeAccessoryName" request: "iAccessory" and a number from 1000 to 9999.
    static std::string newAccessoryName();

private:
    std::shared_ptr<VTDDomora> engine() const;
    std::shared_ptr<VTDDomora> engine_;
    std::weak_ptr<trelmo::TMMultipeerManager> manager_;
};

}  // namespace vetrix
