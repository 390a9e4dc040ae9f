/*
 * Answers reachability questions through one replaceable source, by default a rule applied to the
 * current interfaces and routes. A query copies the source pointer under a mutex and then works
 * without it. Installing another source re-evaluates the scheduled targets.
 */
#include "platform/net/ReachabilityStatusSource.h"

#include <mutex>

#include "platform/foundation/ProcessWide.h"
#include "platform/net/NetworkState.h"
#include "platform/net/ReachabilityTarget.h"

namespace platform::net {

namespace {

class DerivedStatusSource : public ReachabilityStatusSource {
public:
    std::optional<ReachabilityFlags> flagsFor(const ReachabilityTarget& target) override {
        auto state = networkStateSource();
        auto interfaces = state->interfaceAddresses();
        if (!interfaces) return std::nullopt;
        auto routes = state->ipv4Routes();
        // Without interfaces there is no answer, but an unreadable route table counts as empty:
        // the device's own addresses and IPv6 targets can still be judged.
        return reachabilityFlagsFrom(target, *interfaces, routes ? *routes : std::vector<Ipv4Route>{});
    }
};

std::mutex& reachabilitySourceMutex() {
    static std::mutex m;
    return m;
}
// A test's source goes when the test ends (nothing is re-evaluated: its targets are gone).
std::shared_ptr<ReachabilityStatusSource>& installedReachabilitySource() {
    // Callers hold reachabilitySourceMutex() while using the reference.
    static foundation::ProcessWide<std::shared_ptr<ReachabilityStatusSource>> source(
        "reachability status source", [](std::shared_ptr<ReachabilityStatusSource>& s) {
            std::lock_guard lock(reachabilitySourceMutex());
            s.reset();
        });
    return *source;
}

}  // namespace

std::shared_ptr<ReachabilityStatusSource> reachabilityStatusSource() {
    static const std::shared_ptr<ReachabilityStatusSource> derived = std::make_shared<DerivedStatusSource>();
    std::lock_guard lock(reachabilitySourceMutex());
    return installedReachabilitySource() ? installedReachabilitySource() : derived;
}

void setReachabilityStatusSource(std::shared_ptr<ReachabilityStatusSource> source) {
    {
        std::lock_guard lock(reachabilitySourceMutex());
        installedReachabilitySource() = std::move(source);
    }
    // The lock must be released first, since evaluating a target calls reachabilityStatusSource(),
    // which takes it again.
    reevaluateScheduledTargets();
}

}  // namespace platform::net
