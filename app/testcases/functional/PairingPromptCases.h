#pragma once

#include <chrono>

#include "app/engine/EngineOperations.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The functional cases around an accessory's pairing: TCF001 (did the platform warn while the
// accessory was added; the person answers what they saw), TCF011 (a further user can be invited
// into the accessory's home; needs the device signed in to its platform account), TCF012 (an
// accessory removed from its home while switched off refuses a new pairing) and TCF100 (the global
// state number is 3 or below after a factory reset and a new pairing).
class PairingPromptCases {
public:
    // TCF001's pause before it pairs.
    static constexpr platform::dispatch::Clock::Duration kWarningPause = std::chrono::seconds(5);

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
