#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// Enters every functional test case into `operations` under its catalogue selector and test name.
// The program calls it at start, next to registerEngineOperations() and
// registerProtocolTestCases(); calling it again replaces the entries with the same.
void registerFunctionalTestCases(EngineOperations& operations = EngineOperations::shared());

}  // namespace vetrix
