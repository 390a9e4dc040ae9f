#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <sys/socket.h>

#include "platform/net/ReachabilityFlags.h"
#include "platform/net/ReachabilityTarget.h"

namespace trelmo {

// Posted (with the wrapper as object) when a started notifier sees the reachability change.
extern const char* const kReachabilityChangedNotification;

// Network status: 0 not reachable, 1 reachable by Wi-Fi (or any path other than cellular),
// 2 reachable by cellular.
enum NetworkStatus : std::uint64_t {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,
};

// How one target (a host name, a socket address, or the zero address for any internet
// connection) can be reached now, and, once the notifier is started, a notification on every
// change.
class Reachability {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address);
    // The IPv4 zero address.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    explicit Reachability(std::shared_ptr<platform::net::ReachabilityTarget> target) : target_(std::move(target)) {}
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Delivers changes on the queue running the caller (the main queue when the calling thread
    // runs none).  True when both the callback and the scheduling took.
    bool startNotifier();
    void stopNotifier();

    // 0 when the flags cannot be read.
    std::uint64_t currentReachabilityStatus() const;
    // False when the flags cannot be read.
    bool connectionRequired() const;
    // Logs the flags to the system log and applies the status rule.
    std::uint64_t networkStatusForFlags(platform::net::ReachabilityFlags flags) const;

private:
    std::shared_ptr<platform::net::ReachabilityTarget> target_;
};

}  // namespace trelmo
