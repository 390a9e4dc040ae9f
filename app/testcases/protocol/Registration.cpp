#include "app/testcases/protocol/Registration.h"

#include "app/testcases/protocol/InformationCases.h"
#include "app/testcases/protocol/ServiceVerification.h"

namespace vetrix {

void registerProtocolTestCases(EngineOperations& operations) {
    InformationServiceCases::registerIn(operations);
    ServiceVerification::registerIn(operations);
}

}  // namespace vetrix
