/*
 * Builds the link layer's errors under one domain, checks service type names and writes the
 * layer's log lines.
 */
#include "platform/peer/PeerErrors.h"

#include "platform/oslog/LogHandle.h"

namespace platform::peer {

foundation::Error peerError(PeerErrorCode code, std::string description) {
    return foundation::Error::withDescription(kPeerErrorDomain, code, std::move(description));
}

bool isValidServiceType(const std::string& serviceType) {
    if (serviceType.empty() || serviceType.size() > 15) return false;
    for (char c : serviceType) {
        // Explicit ranges keep the check independent of the locale.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

void logLine(const std::string& line) {
    // Made on the first call and then reused; C++ makes this initialisation thread-safe.
    static const auto handle = oslog::LogHandle::make("platform.peer", "link");
    oslog::write(handle, oslog::LogType::Error, line);
}

}  // namespace platform::peer
