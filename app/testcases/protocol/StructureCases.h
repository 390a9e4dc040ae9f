#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The structure cases: how the paired accessory is built, checked without writing to it.
//   TCH003  service instance IDs: 1 for the Information service, above 1 and unique for the others
//   TCH004  every characteristic on the platform's base identifier has a description
//   TCH005  Identify is in the Information service and in no other
//   TCH006  the accessory announces a category, and not one on the platform's base identifier
//   TCH007  Information characteristics that are neither required nor optional there are only
//           readable and notifying
// Services are walked in the accessory's order and characteristics in the service's; the first
// failing check ends a case.  TCH003 and TCH004 take the global inputs first while the global
// switch is on.  Types compare exactly.
//
// Threads: the test-run worker (pairing waits for the accessory).
class StructureCases {
public:
    // Enters "funcTCH003:…" to "funcTCH007:…".
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
