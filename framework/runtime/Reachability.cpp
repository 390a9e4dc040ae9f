/*
 * Wraps a platform reachability target, reduces its flags to not reachable, Wi-Fi or cellular, and
 * announces changes. The factories return null when no target can be made, so a constructed object
 * has a target to query. Status calls read the flags at that moment and need no notifier;
 * startNotifier() is needed only for the change notification, whose sender is the raw object
 * pointer.
 */
#include "framework/runtime/Reachability.h"

#include <cstdio>

#include <netinet/in.h>

#include "framework/runtime/Logging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/oslog/LogHandle.h"

namespace trelmo {

using namespace platform::net;

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

// Makes its own handle on the first call, so these lines depend neither on the logging
// initialisers nor on the facility switches.
void systemLog(const std::string& message) {
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "Reachability");
    platform::oslog::write(handle, platform::oslog::LogType::Default, message);
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName) {
    auto target = ReachabilityTarget::createWithName(hostName);
    if (!target) return nullptr;
    return std::make_shared<Reachability>(std::move(target));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address) {
    auto target = ReachabilityTarget::createWithAddress(address);
    if (!target) return nullptr;
    return std::make_shared<Reachability>(std::move(target));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    zero.sin_port = 0;
    zero.sin_addr.s_addr = htonl(INADDR_ANY);
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

Reachability::~Reachability() { stopNotifier(); }

bool Reachability::startNotifier() {
    // The callback's context is the wrapper itself, unretained: stopNotifier() (run by the
    // destructor at the latest) guarantees that no callback runs afterwards.
    const bool callbackSet = target_->setCallback([this](ReachabilityTarget&, ReachabilityFlags) {
        platform::foundation::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
    });
    if (!callbackSet) return false;
    // Changes are delivered on the caller's queue if it runs on one, otherwise on the main queue.
    auto queue = platform::dispatch::Queue::current();
    if (!queue) queue = platform::dispatch::Queue::main();
    return target_->scheduleWithQueue(std::move(queue));
}

void Reachability::stopNotifier() { target_->unschedule(); }

// Flags that cannot be read count as not reachable; connectionRequired() likewise answers false
// then.
std::uint64_t Reachability::currentReachabilityStatus() const {
    const auto flags = target_->flags();
    return flags ? networkStatusForFlags(*flags) : NotReachable;
}

bool Reachability::connectionRequired() const {
    const auto flags = target_->flags();
    return flags && (*flags & kReachabilityConnectionRequired) != 0;
}

std::uint64_t Reachability::networkStatusForFlags(ReachabilityFlags flags) const {
    auto bit = [flags](ReachabilityFlags f, char c) { return (flags & f) ? c : '-'; };
    // The line takes 59 characters and its terminator, well within the buffer. With only the
    // reachable flag set it shows "-R -------".
    char line[128];
    std::snprintf(line, sizeof line, "Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s\n",
                  bit(kReachabilityIsWWAN, 'W'), bit(kReachabilityReachable, 'R'),
                  bit(kReachabilityTransientConnection, 't'), bit(kReachabilityConnectionRequired, 'c'),
                  bit(kReachabilityConnectionOnTraffic, 'C'), bit(kReachabilityInterventionRequired, 'i'),
                  bit(kReachabilityConnectionOnDemand, 'D'), bit(kReachabilityIsLocalAddress, 'l'),
                  bit(kReachabilityIsDirect, 'd'), "networkStatusForFlags");
    systemLog(line);

    if (!(flags & kReachabilityReachable)) return NotReachable;
    // Cellular is decided before the connection flags, so a cellular link that still requires a
    // connection reports ReachableViaWWAN.
    if (flags & kReachabilityIsWWAN) return ReachableViaWWAN;
    // A connection that comes up by itself counts as present: reachable, required and on-demand
    // give Wi-Fi. Adding intervention-required falls through to the last line, which gives
    // NotReachable.
    if ((flags & (kReachabilityConnectionOnDemand | kReachabilityConnectionOnTraffic)) &&
        !(flags & kReachabilityInterventionRequired))
        return ReachableViaWiFi;
    return (flags & kReachabilityConnectionRequired) ? NotReachable : ReachableViaWiFi;
}

}  // namespace trelmo
