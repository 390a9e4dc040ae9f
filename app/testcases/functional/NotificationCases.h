#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The functional cases about value-change notifications: TCF013, TCF014 and TCF015 (the engine's
// notification test with their counts), TCF018 (a manual change of every notifying
// characteristic), TCF020 (a written target makes its current state notify and both read back)
// and TCF030 (notifications still arrive after the accessory has slept).
class NotificationCases {
public:
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
