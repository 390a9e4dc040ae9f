#pragma once

#include <memory>
#include <optional>

#include "platform/net/ReachabilityFlags.h"

namespace platform::net {

class ReachabilityTarget;

// Answers the reachability flags of a target.  The default source applies
// reachabilityFlagsFrom() to the network state source in force; tests install their own to
// report chosen flags.
class ReachabilityStatusSource {
public:
    virtual ~ReachabilityStatusSource() = default;
    // Nothing when the flags cannot be read.
    virtual std::optional<ReachabilityFlags> flagsFor(const ReachabilityTarget& target) = 0;
};

std::shared_ptr<ReachabilityStatusSource> reachabilityStatusSource();
// Installs `source` (nullptr restores the default) and re-evaluates scheduled targets.
void setReachabilityStatusSource(std::shared_ptr<ReachabilityStatusSource> source);

}  // namespace platform::net
