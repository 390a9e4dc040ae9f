#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::netservice {

// What a backend tells a browser of one service instance: found or changed (kind 1) with its
// record, or gone (kind 2, no record).  The device ID is the advertising device's, in the one
// device-ID form (HardwareAddress.h), when the backend knows it.
struct BrowseEvent {
    std::uint32_t kind = 0;
    std::string name;
    std::optional<std::string> deviceID;
    std::optional<foundation::Data> txt;
};
using BrowseSink = std::function<void(BrowseEvent)>;

// Browsing of one type in one domain; it ends when the session is destroyed, and the sink is
// not called after that.  A sink only queues the event: it may be called on any thread, with the
// backend's locks held.
class BrowseSession {
public:
    virtual ~BrowseSession() = default;
};

// A browser's hold on the network, made when the browser is created.
class BrowseConnection {
public:
    virtual ~BrowseConnection() = default;
    // The error's code is an EchowayStatus.
    [[nodiscard]] virtual foundation::Result<std::unique_ptr<BrowseSession>> browse(std::string_view type,
                                                                                  std::string_view domain,
                                                                                  BrowseSink sink) = 0;
};

}  // namespace platform::netservice
