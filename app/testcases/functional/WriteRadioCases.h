#pragma once

#include <chrono>

#include "app/engine/EngineOperations.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The functional cases that write to an accessory under changing conditions: TCF016 (a write
// verification of every described writable characteristic), TCF017 (twenty attribute
// verifications ten seconds apart for every writable protocol characteristic), TCF022 (the 'On'
// characteristic keeps its value over a power cycle) and TCF028 (writes through a resident
// controller while this controller's Wi-Fi and Bluetooth are off, before and after the accessory
// fell asleep).
//
// TCF017 paces its iterations on the engine's timerFiredSemaphore, which other operations share:
// the signals left on it are taken before each pause is scheduled, so a stale one cannot end a
// pause early.  Every wait is on the platform clock.
class WriteRadioCases {
public:
    using Duration = platform::dispatch::Clock::Duration;

    static constexpr int kIterations = 20;
    // The pause after each of TCF017's verifications, and the most it waits for its signal.
    static constexpr Duration kIterationPause = std::chrono::seconds(10);
    static constexpr Duration kIterationPauseLimit = std::chrono::seconds(30);
    static constexpr const char* kNoTimerSignalText = "Did not get timer semaphore within 30 sec.";

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
