#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::netservice {

// Status of the browser calls: 0 is success, anything else a failure.
using EchowayStatus = std::int32_t;
inline constexpr EchowayStatus kEchowayNoError = 0;
inline constexpr EchowayStatus kEchowayErrorBadParameter = -6705;  // a missing handle, a malformed type or domain
inline constexpr EchowayStatus kEchowayErrorState = -6709;  // started twice
inline constexpr EchowayStatus kEchowayErrorNoNetwork = -6722;  // the network cannot be browsed now
inline constexpr EchowayStatus kEchowayErrorNoDaemon = -6753;  // the discovery daemon does not answer
inline constexpr EchowayStatus kEchowayErrorUnsupported = -6735;  // a backend this build lacks

// Error domain of the layer's Result-returning routines; the code is a status above.
inline constexpr const char* kNetServiceErrorDomain = "platform.netservice";

inline foundation::Error netServiceError(EchowayStatus status, const std::string& description) {
    return foundation::Error::withDescription(kNetServiceErrorDomain, status, description);
}

}  // namespace platform::netservice
