#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// Enters the protocol test cases into `operations` and installs the write verification that the
// engine's read-all check uses (VTDDomora::setVerifyWriteHook).  The program calls it at start,
// next to registerEngineOperations(); calling it again replaces the entries with the same.
void registerProtocolTestCases(EngineOperations& operations = EngineOperations::shared());

}  // namespace vetrix
