#include "app/testcases/protocol/Registration.h"

#include "app/engine/VTDDomora.h"
#include "app/testcases/protocol/DCPTestCases.h"

namespace vetrix {

void registerProtocolTestCases(EngineOperations& operations) {
    // No test case of this module is entered yet; the cases land with their own registrations.
    static_cast<void>(operations);
    // The engine's read-all check verifies writes with the protocol cases' own verification.
    VTDDomora::setVerifyWriteHook([](VTDDomora& engine, const VTDDomora::CharacteristicRef& characteristic,
                                     const platform::foundation::Value& valueFromRead, bool inSpec,
                                     bool expectSuccess, std::string_view tcName) {
        return DCPTestCases(engine).verifyWrite(characteristic, valueFromRead, inSpec, expectSuccess, tcName);
    });
}

}  // namespace vetrix
