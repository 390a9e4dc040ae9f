#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::oslog {
class LogHandle;
}

namespace platform::peer {

inline constexpr const char* kPeerErrorDomain = "platform.peer";
enum PeerErrorCode : std::int64_t {
    kPeerErrorInvalidServiceType = 1,
    kPeerErrorNoPassphrase = 2,
    kPeerErrorNotConnected = 3,
    kPeerErrorTooLarge = 4,
    kPeerErrorUnavailable = 5,
};

// The text of the error and log line when no link passphrase is configured.
inline constexpr const char* kNoPassphraseText = "No peer link passphrase is set";

foundation::Error peerError(PeerErrorCode code, std::string description);

// Checks a service type: 1 to 15 characters, each a lower-case ASCII letter, a digit or a hyphen.
bool isValidServiceType(const std::string& serviceType);

// The link layer's log lines: subsystem "platform.peer".  Never given a passphrase or key.
void logLine(const std::string& line);

}  // namespace platform::peer
