#include "app/testcases/protocol/Registration.h"

namespace vetrix {

void registerProtocolTestCases(EngineOperations& operations) { static_cast<void>(operations); }

}  // namespace vetrix
