#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The functional cases about an accessory that was switched off or fell asleep: TCF023 (the
// Information service still reads after a power cycle) and TCF029 (a read and a write still
// succeed after the accessory entered its low-power state).
class PowerCycleSleepCases {
public:
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
