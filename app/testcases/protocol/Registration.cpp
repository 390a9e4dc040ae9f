/*
 * Gathers the protocol test cases into one operations table and links the engine to the write
 * verification that those cases use.
 */
#include "app/testcases/protocol/Registration.h"

#include "app/engine/VTDDomora.h"
#include "app/testcases/protocol/CameraCases.h"
#include "app/testcases/protocol/CameraControlCases.h"
#include "app/testcases/protocol/ConformanceCases.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/FanAndLightbulbCases.h"
#include "app/testcases/protocol/InformationCases.h"
#include "app/testcases/protocol/LockAndOutletCases.h"
#include "app/testcases/protocol/ServiceVerification.h"
#include "app/testcases/protocol/StructureCases.h"
#include "app/testcases/protocol/ThermoStatTestCase.h"

namespace vetrix {

// Each group enters its own cases, so a new group needs one more call here; without it the group
// still compiles, but its cases are absent from the table.
void registerProtocolTestCases(EngineOperations& operations) {
    InformationServiceCases::registerIn(operations);
    ServiceVerification::registerIn(operations);
    CameraCases::registerIn(operations);
    CameraControlCases::registerIn(operations);
    StructureCases::registerIn(operations);
    ConformanceCases::registerIn(operations);
    FanAndLightbulbCases::registerIn(operations);
    LockAndOutletCases::registerIn(operations);
    ThermoStatTestCase::registerIn(operations);
    // The engine's read-all check verifies writes with the protocol cases' own verification.
    VTDDomora::setVerifyWriteHook([](VTDDomora& engine, const VTDDomora::CharacteristicRef& characteristic,
                                     const platform::foundation::Value& valueFromRead, bool inSpec,
                                     bool expectSuccess, std::string_view tcName) {
        // The helper is built around the engine passed in and lives for this one call. The lambda
        // captures nothing, so the installed hook holds on to no engine and can serve whichever
        // one calls it.
        return DCPTestCases(engine).verifyWrite(characteristic, valueFromRead, inSpec, expectSuccess, tcName);
    });
}

}  // namespace vetrix
