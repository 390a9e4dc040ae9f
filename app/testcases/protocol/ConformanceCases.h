#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The conformance cases: the paired accessory's characteristics against the descriptions.
//   TCH042  every custom characteristic (no description, not listed for its service) is read when
//           readable and write-verified when writable; raw-data formats ("tlv8", "data") are not
//           written.  Not applicable (106) without custom characteristics.
//   TCH043  the (last) Information service holds no custom characteristic
//   TCH044  every described characteristic's announced permissions, format, unit, maximum length
//           and range match its description; the supported-mode question decides the maximum of
//           Current Heating Cooling
//   TCH045  no service holds one characteristic type twice
// Walks go through services in the accessory's order and characteristics in the service's; the
// first failure ends a case.  Types compare exactly.
//
// Threads: the test-run worker; TCH042 waits in the reads and writes, TCH044 in the mode question.
class ConformanceCases {
public:
    // Enters "funcTCH042:…" to "funcTCH045:…".
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
