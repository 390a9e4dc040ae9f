#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "platform/dispatch/Queue.h"
#include "platform/net/NetworkState.h"
#include "platform/net/ReachabilityFlags.h"

namespace platform::net {

// The platform's network-reachability target: a host name or a socket address whose
// reachability can be read now and, once scheduled on a queue, is reported on every change.
//
// Flags come from the reachability status source in force (see ReachabilityStatusSource.h);
// the default one derives them from the kernel's interface list and routing table.  Scheduled
// targets are re-evaluated when the kernel announces an address, link or route change and when
// a test swaps a source.
class ReachabilityTarget {
public:
    enum class Kind { HostName, Address };
    using Callback = std::function<void(ReachabilityTarget& target, ReachabilityFlags flags)>;

    // Nothing when the name is empty, too long or not a host name.
    static std::shared_ptr<ReachabilityTarget> createWithName(std::string_view hostName);
    // Nothing for a null address or a family other than IPv4 and IPv6.
    static std::shared_ptr<ReachabilityTarget> createWithAddress(const sockaddr* address);

    ~ReachabilityTarget();
    ReachabilityTarget(const ReachabilityTarget&) = delete;
    ReachabilityTarget& operator=(const ReachabilityTarget&) = delete;

    Kind kind() const { return kind_; }
    const std::string& hostName() const { return hostName_; }
    // The target's address (family AF_UNSPEC for host-name targets).
    const sockaddr_storage& address() const { return address_; }

    // The flags now; nothing when they cannot be read.
    std::optional<ReachabilityFlags> flags() const;

    // Sets (or, with an empty callback, clears) the change callback.  Always succeeds.
    bool setCallback(Callback callback);
    // Delivers changes to the callback on `queue` from now on.  False without a queue.
    bool scheduleWithQueue(std::shared_ptr<dispatch::Queue> queue);
    // Stops deliveries.  When it returns, no callback of this target is running or will run
    // (except one that is running on the calling thread itself).  False when not scheduled.
    bool unschedule();

    struct Schedule;  // internal

private:
    ReachabilityTarget() = default;
    Kind kind_ = Kind::Address;
    std::string hostName_;
    sockaddr_storage address_{};
    std::shared_ptr<Schedule> schedule_;
};

// Re-reads the flags of every scheduled target and queues a callback for each one whose flags
// changed since they were last reported.
void reevaluateScheduledTargets();

// The rule the kernel source applies: the flags of `target` given the interface list and the
// IPv4 routing table.
ReachabilityFlags reachabilityFlagsFrom(const ReachabilityTarget& target,
                                        const std::vector<InterfaceAddress>& interfaces,
                                        const std::vector<Ipv4Route>& routes);

// True for the names the kernel gives cellular (WWAN) interfaces.
bool isCellularInterfaceName(std::string_view name);

}  // namespace platform::net
