#pragma once

#include <chrono>

#include "app/engine/EngineOperations.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The lock and outlet cases, each with a person at the accessory:
//   TCH015  the lock notifies its state: first after the controller writes Lock Target State 0,
//           then 1 and 0 (updates of Lock Current State counted, the counter reset once for both
//           writes, which are not examined), then after the person turns the lock by hand to
//           "Locked" and "Unlocked" (updates of both characteristics counted).  The "OK" of each
//           manual change pauses 5 s on the platform clock without holding the main queue, then
//           checks both counters and only then releases the case, so what the checks record is in
//           place when it resumes.  A failing cycle ends the manual phase.
//   TCH017  Outlet In Use follows an appliance plugged in and unplugged, with the outlet's power
//           on and then off.  No Outlet service: 106 with a " SKIP" verdict; an Outlet service
//           without Power State or Outlet In Use is not applicable, the former found before any
//           write.
// Service types compare exactly, characteristic types ignoring letter case.  A manual-change
// prompt that no test screen shows ends the case at once as a failure with
// DCPTestCases::kPromptNotShownText.
//
// Threads: the test-run worker; writes, reads and notification switches wait for the accessory,
// the prompts for the person, without limit.  TCH015's checks run on the main queue.
class LockAndOutletCases {
public:
    // TCH015's pauses: after each controller write, and after each "OK" before the counters are read.
    static constexpr platform::dispatch::Clock::Duration kNotificationWait = std::chrono::seconds(5);

    // Enters "funcTCH015:…" and "funcTCH017:…".
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
