#pragma once

#include <cstdint>

namespace platform::net {

// Reachability flags of a target, in the platform's bit values.
enum ReachabilityFlag : std::uint32_t {
    kReachabilityTransientConnection = 0x1,
    kReachabilityReachable = 0x2,
    kReachabilityConnectionRequired = 0x4,
    kReachabilityConnectionOnTraffic = 0x8,
    kReachabilityInterventionRequired = 0x10,
    kReachabilityConnectionOnDemand = 0x20,
    kReachabilityIsLocalAddress = 0x10000,
    kReachabilityIsDirect = 0x20000,
    kReachabilityIsWWAN = 0x40000,
};

using ReachabilityFlags = std::uint32_t;

}  // namespace platform::net
