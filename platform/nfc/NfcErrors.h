#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::nfc {

inline constexpr const char* kNfcErrorDomain = "platform.nfc";
enum NfcErrorCode : std::int64_t {
    // The phone's NFC hardware is off or missing: no session starts.
    kErrorHardwareUnavailable = 1,
    // The session has ended (or was never started): it polls and talks to tags no more.
    kErrorSessionEnded = 2,
    // The tag did not answer the connection.
    kErrorConnectFailed = 3,
    // No tag is connected.
    kErrorNotConnected = 4,
    // The tag's NDEF message could not be read.
    kErrorReadFailed = 5,
    // A tag was held to the phone while no reader session polls.
    kErrorNotPolling = 6,
};

inline constexpr const char* kNotPollingText = "no NFC reader session is polling";

inline foundation::Error nfcError(NfcErrorCode code, std::string description) {
    return foundation::Error::withDescription(kNfcErrorDomain, code, std::move(description));
}

}  // namespace platform::nfc
