#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/nfc/TPReaderSession.h"
#include "platform/nfc/TPTag.h"

namespace platform::nfc {

// The phone's NFC hardware: starts reader sessions, and is the field in which tags are held to
// the phone (the simulated world's tags, through home::OperatorActions, and tests' own).
class TPHardwareManager {
public:
    using StartHandler =
        std::function<void(const std::shared_ptr<TPReaderSession>& session, const std::optional<foundation::Error>& error)>;

    static TPHardwareManager& sharedHardwareManager();

    // Starts a reader session and answers the overall session that owns it.  The handler runs on
    // the calling thread before this returns: with the new reader session, or, with the hardware
    // off, with no session and a kErrorHardwareUnavailable error (the overall session then holds
    // none and is already ended).
    std::shared_ptr<TPSession> startReaderSession(const StartHandler& handler);

    // Switches the NFC hardware on or off (on at start).  Off ends every session (without telling
    // their delegates) and refuses new ones.
    void setHardwareAvailable(bool available);
    bool isHardwareAvailable() const;

    // Tags held to the phone: the newest polling reader session detects them all at once (its
    // delegate hears of them on the layer's queue).  kErrorNotPolling when no session polls.
    [[nodiscard]] foundation::Result<void> presentTags(std::vector<std::shared_ptr<TPTag>> tags);
    // Whether a reader session polls now.
    bool isPolling() const;
    // The system takes the reader away: every polling session ends and its delegate hears that it
    // ended unexpectedly.
    void endSessionsUnexpectedly();

    // The serial queue of every delegate call and end completion.
    static std::shared_ptr<dispatch::Queue> delegateQueue();

    // Tests: hardware on, no sessions remembered.
    void reset();

private:
    TPHardwareManager() = default;
    friend class TPReaderSession;
    // The live reader sessions, newest last.
    std::vector<std::shared_ptr<TPReaderSession>> liveSessions() const;

    mutable std::mutex m_;
    bool available_ = true;
    std::vector<std::weak_ptr<TPReaderSession>> sessions_;
};

}  // namespace platform::nfc
