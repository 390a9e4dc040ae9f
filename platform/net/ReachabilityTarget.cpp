/*
 * Judges whether a host name or address can be reached, and reports changes to scheduled targets
 * on their queues. Scheduling records the current flags as a baseline and registers the target's
 * Schedule with a process-wide monitor. A kernel announcement or a swapped source makes the
 * monitor read the flags again and queue a callback where they differ. Queued callbacks share the
 * Schedule rather than own the target, so the target may be destroyed while some are pending. A
 * Schedule's mutex may be held when the monitor's is taken, never the reverse.
 */
#include "platform/net/ReachabilityTarget.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/foundation/ProcessWide.h"
#include "platform/net/ReachabilityStatusSource.h"

namespace platform::net {

// The delivery state of a scheduled target, shared with the monitor and with queued callbacks.
// `m` is held while a callback runs, so unschedule() waits for a running one to finish.
struct ReachabilityTarget::Schedule {
    // Recursive because a callback runs with it held and may call unschedule(), which locks it
    // again on the same thread.
    std::recursive_mutex m;
    ReachabilityTarget* target = nullptr;  // valid while `active`
    Callback callback;
    std::shared_ptr<dispatch::Queue> queue;
    // What evaluate() compares with. It is empty if the flags could not be read at scheduling, and
    // then the first successful read counts as a change.
    std::optional<ReachabilityFlags> lastReported;
    bool active = false;
};

namespace {

// Keeps the scheduled targets and, while there are any, a thread that listens to the kernel's
// link, address and route announcements.
class Monitor {
public:
    static Monitor& shared() {
        static foundation::ProcessWide<Monitor> monitor;  // lives for the whole process
        return *monitor;
    }

    void add(const std::shared_ptr<ReachabilityTarget::Schedule>& s) {
        std::lock_guard lock(m_);
        schedules_.push_back(s);
        // The first target starts the thread. If that failed, watcher_ is still null and the next
        // add() tries again.
        if (!watcher_) watcher_ = startWatcher();
    }

    void remove(const std::shared_ptr<ReachabilityTarget::Schedule>& s) {
        std::lock_guard lock(m_);
        schedules_.erase(std::remove(schedules_.begin(), schedules_.end(), s), schedules_.end());
        if (schedules_.empty() && watcher_) {
            // The watcher thread is detached and closes its own descriptors once woken, so no
            // caller (a callback among them) ever waits for it.
            watcher_->stopping = true;
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(watcher_->wakeFd, &one, sizeof one);
            // Drops only the monitor's reference; the thread holds another until it leaves
            // watch(). A later add() starts a new watcher with its own descriptors, even if the
            // old thread has not ended yet.
            watcher_.reset();
        }
    }

    void reevaluate() {
        std::vector<std::shared_ptr<ReachabilityTarget::Schedule>> snapshot;
        {
            std::lock_guard lock(m_);
            // Evaluation works on a copy, without m_. A callback holds its Schedule's mutex and
            // may call unschedule(), which needs m_; holding m_ here while waiting for that
            // Schedule would deadlock the two threads.
            snapshot = schedules_;
        }
        for (const auto& s : snapshot) evaluate(s);
    }

    static void evaluate(const std::shared_ptr<ReachabilityTarget::Schedule>& s) {
        std::unique_lock lock(s->m);
        // The snapshot may contain a target unscheduled since it was taken. Its pointer is cleared
        // under this same mutex, so an active Schedule has a live target for as long as the lock
        // is held.
        if (!s->active) return;
        const auto flags = s->target->flags();
        // Unreadable flags leave the baseline alone, so a failed read followed by the old value
        // reports nothing.
        if (!flags || flags == s->lastReported) return;
        // Updated when the change is queued, not when it is delivered, so a second evaluation
        // before delivery does not queue the same flags again.
        s->lastReported = flags;
        const ReachabilityFlags value = *flags;
        s->queue->async([s, value] {
            std::lock_guard inner(s->m);
            // Checked again at delivery, because unschedule() may have run while this waited in
            // the queue. The callback is the one set at that moment, but the flags are those read
            // when the change was seen.
            if (s->active && s->callback) s->callback(*s->target, value);
        });
    }

private:
    struct Watcher {
        int netlinkFd = -1;
        int wakeFd = -1;
        std::atomic<bool> stopping{false};
        ~Watcher() {
            if (netlinkFd >= 0) ::close(netlinkFd);
            if (wakeFd >= 0) ::close(wakeFd);
        }
    };

    // Without kernel announcements (no netlink socket), changes are seen only when a source is
    // swapped or reevaluateScheduledTargets() is called.
    std::shared_ptr<Watcher> startWatcher() {
        auto w = std::make_shared<Watcher>();
        w->netlinkFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        w->wakeFd = ::eventfd(0, EFD_CLOEXEC);
        // On an early return the Watcher's destructor closes whichever descriptor was opened.
        if (w->netlinkFd < 0 || w->wakeFd < 0) return nullptr;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // IPv6 routes are not subscribed to, as the IPv6 rule looks only at interface addresses.
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(w->netlinkFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return nullptr;
        // The thread owns a reference to the Watcher, which keeps the descriptors open while it
        // polls. It also uses this Monitor, which therefore must outlive it.
        std::thread([this, w] { watch(*w); }).detach();
        return w;
    }

    void watch(Watcher& w) {
        char buffer[8192];
        while (!w.stopping) {
            pollfd fds[2] = {{w.netlinkFd, POLLIN, 0}, {w.wakeFd, POLLIN, 0}};
            // An interrupted poll() is simply retried, after looking at the stop flag.
            if (::poll(fds, 2, -1) < 0) continue;
            if (w.stopping) return;
            if (fds[0].revents & POLLIN) {
                // The announcements' content is not used; they only say that something changed.
                // Draining all that are waiting turns a burst into one re-evaluation, and
                // MSG_DONTWAIT ends the loop when the socket is empty.
                while (::recv(w.netlinkFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
                reevaluate();
            }
        }
    }

    std::mutex m_;
    std::vector<std::shared_ptr<ReachabilityTarget::Schedule>> schedules_;
    std::shared_ptr<Watcher> watcher_;
};

bool validHostName(std::string_view name) {
    // 253 characters is the longest textual DNS name. Colons and percent signs are accepted below
    // because numeric IPv6 addresses come through here too.
    if (name.empty() || name.size() > 253) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':' || c == '%';
    });
}

bool interfaceUsable(const std::vector<InterfaceAddress>& interfaces, const std::string& name) {
    // One matching entry is enough, whatever the family of its address.
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [&](const InterfaceAddress& a) { return a.name == name && a.isUp() && a.isRunning(); });
}

// Finds the way out to the internet: the usable default route with the lowest metric, the earlier
// one on a tie. With wlan0 at metric 100 and rmnet0 at 600, wlan0 wins and the WWAN flag stays
// clear. No such route gives 0, not reachable.
ReachabilityFlags internetFlags(const std::vector<InterfaceAddress>& interfaces, const std::vector<Ipv4Route>& routes) {
    const Ipv4Route* best = nullptr;
    for (const auto& r : routes) {
        if (!r.isDefault() || !r.isUp() || !interfaceUsable(interfaces, r.interface)) continue;
        if (!best || r.metric < best->metric) best = &r;
    }
    if (!best) return 0;
    ReachabilityFlags flags = kReachabilityReachable;
    if (isCellularInterfaceName(best->interface)) flags |= kReachabilityIsWWAN;
    return flags;
}

ReachabilityFlags ipv4Flags(std::uint32_t address, const std::vector<InterfaceAddress>& interfaces,
                            const std::vector<Ipv4Route>& routes) {
    // The zero address stands for the internet in general rather than for a host.
    if (address == 0) return internetFlags(interfaces, routes);
    const bool own = (address >> 24) == 127 || std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& a) {
                         return a.family == InterfaceAddress::Family::IPv4 && a.isUp() && a.ipv4 == address;
                     });
    if (own) return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
    const Ipv4Route* best = nullptr;
    for (const auto& r : routes) {
        if (!r.isUp() || (address & r.mask) != r.destination || !interfaceUsable(interfaces, r.interface)) continue;
        if (!best || r.mask > best->mask || (r.mask == best->mask && r.metric < best->metric)) best = &r;
    }
    if (!best) return 0;
    ReachabilityFlags flags = kReachabilityReachable;
    if (best->gateway == 0) flags |= kReachabilityIsDirect;
    if (isCellularInterfaceName(best->interface)) flags |= kReachabilityIsWWAN;
    return flags;
}

// IPv6 is judged without its routing table: reachable while an interface that is up carries a
// global address.
ReachabilityFlags ipv6Flags(const std::array<std::uint8_t, 16>& address,
                            const std::vector<InterfaceAddress>& interfaces, const std::vector<Ipv4Route>& routes) {
    static const std::array<std::uint8_t, 16> zero{};
    std::array<std::uint8_t, 16> loopback{};
    loopback[15] = 1;
    // As with IPv4, the all-zero address asks about the internet, and is answered from the IPv4
    // routes.
    if (address == zero) return internetFlags(interfaces, routes);
    const bool own = address == loopback || std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& a) {
                         return a.family == InterfaceAddress::Family::IPv6 && a.isUp() && a.ipv6 == address;
                     });
    if (own) return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
    for (const auto& a : interfaces) {
        // Matches fe80::/10: the mask 0xc0 keeps the top two bits of the second byte, so fe80 to
        // febf match and fec0 does not. Such addresses work only on their own link and prove no
        // way out.
        const bool linkLocal = a.ipv6[0] == 0xfe && (a.ipv6[1] & 0xc0) == 0x80;
        if (a.family == InterfaceAddress::Family::IPv6 && a.isUp() && a.isRunning() && !a.isLoopback() && !linkLocal) {
            // The first suitable entry in list order decides, including whether the WWAN flag is
            // set.
            ReachabilityFlags flags = kReachabilityReachable;
            if (isCellularInterfaceName(a.name)) flags |= kReachabilityIsWWAN;
            return flags;
        }
    }
    return 0;
}

}  // namespace

bool isCellularInterfaceName(std::string_view name) {
    for (std::string_view prefix : {"ww", "rmnet", "ccmni"}) {
        // substr() stops at the end of a short name, so "w" is compared whole and fails. "wwan0"
        // matches "ww", "wlan0" does not.
        if (name.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

ReachabilityFlags reachabilityFlagsFrom(const ReachabilityTarget& target,
                                        const std::vector<InterfaceAddress>& interfaces,
                                        const std::vector<Ipv4Route>& routes) {
    const sockaddr_storage* address = &target.address();
    sockaddr_storage resolved{};
    if (target.kind() == ReachabilityTarget::Kind::HostName) {
        // Names are not looked up: a numeric name is judged as its address, "localhost" as the
        // loopback address, and any other name by the route out to the internet.
        const std::string& name = target.hostName();
        // Both views share one storage. The family is set only once a parse has succeeded, and it
        // selects the branch taken below.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&resolved);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&resolved);
        if (name == "localhost") {
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
        } else if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
        } else {
            return internetFlags(interfaces, routes);
        }
        address = &resolved;
    }
    if (address->ss_family == AF_INET) {
        return ipv4Flags(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr), interfaces, routes);
    }
    if (address->ss_family == AF_INET6) {
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
        return ipv6Flags(bytes, interfaces, routes);
    }
    return 0;
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithName(std::string_view hostName) {
    if (!validHostName(hostName)) return nullptr;
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<ReachabilityTarget> t(new ReachabilityTarget());
    t->kind_ = Kind::HostName;
    t->hostName_ = std::string(hostName);
    return t;
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithAddress(const sockaddr* address) {
    if (!address) return nullptr;
    std::shared_ptr<ReachabilityTarget> t(new ReachabilityTarget());
    t->kind_ = Kind::Address;
    if (address->sa_family == AF_INET) {
        // Copies only the size that belongs to the family, so the caller must supply a complete
        // structure of that type; the rest of the storage stays zero.
        std::memcpy(&t->address_, address, sizeof(sockaddr_in));
    } else if (address->sa_family == AF_INET6) {
        std::memcpy(&t->address_, address, sizeof(sockaddr_in6));
    } else {
        return nullptr;
    }
    return t;
}

// Waits for a callback running on another thread, so none is left using the target when its
// members go.
ReachabilityTarget::~ReachabilityTarget() { unschedule(); }

std::optional<ReachabilityFlags> ReachabilityTarget::flags() const {
    return reachabilityStatusSource()->flagsFor(*this);
}

bool ReachabilityTarget::setCallback(Callback callback) {
    // Created on first use, so a callback can be set before or after scheduling.
    if (!schedule_) schedule_ = std::make_shared<Schedule>();
    std::lock_guard lock(schedule_->m);
    schedule_->callback = std::move(callback);
    return true;
}

bool ReachabilityTarget::scheduleWithQueue(std::shared_ptr<dispatch::Queue> queue) {
    if (!queue) return false;
    if (!schedule_) schedule_ = std::make_shared<Schedule>();
    {
        std::lock_guard lock(schedule_->m);
        // A target that is already scheduled keeps its queue; it must be unscheduled before it can
        // move to another.
        if (schedule_->active) return false;
        schedule_->target = this;
        schedule_->queue = std::move(queue);
        schedule_->active = true;
        // The state at scheduling is the baseline and is not itself reported; a caller that wants
        // it reads flags().
        schedule_->lastReported = flags();
    }
    Monitor::shared().add(schedule_);
    return true;
}

bool ReachabilityTarget::unschedule() {
    if (!schedule_) return false;
    {
        // Taking the mutex waits out a callback on another thread; those still queued then find
        // `active` false and do nothing.
        std::lock_guard lock(schedule_->m);
        if (!schedule_->active) return false;
        schedule_->active = false;
        schedule_->target = nullptr;
    }
    Monitor::shared().remove(schedule_);
    return true;
}

void reevaluateScheduledTargets() { Monitor::shared().reevaluate(); }

}  // namespace platform::net
