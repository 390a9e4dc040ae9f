#pragma once

#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// The Information-service cases: TCH001 (required characteristics and the format of the identity
// texts) and TCH002 (Manufacturer, Model and Serial Number survive a manufacturer's reset), and
// the two routines they share with other families: verifyFormat() and
// readAccessoryInformationValues(), which the discovery cases call with their own test names and
// which therefore keep nothing and know nothing of a run.
//
// Threads: the test-run worker (the engine's reads wait for the accessory without limit; TCH002
// also waits for the user's OK).
class InformationServiceCases {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;

    static constexpr const char* kTCH001Selector = "funcTCH001:password:toHome:withTimeout:";
    static constexpr const char* kTCH002Selector = "funcTCH002:password:toHome:withTimeout:";
    // The manufacturer's-reset prompt.
    static constexpr const char* kResetTitle = "Manual Change Required";
    static constexpr const char* kResetMessage =
        "Please do a manufacturer's reset of the accessory and tap OK when you are ready for verification.";
    // TCH002's failure when no test screen showed the reset prompt (it would otherwise wait for
    // an answer that can never come).
    static constexpr const char* kResetPromptNotShownText =
        "The manufacturer's reset could not be asked for: no test screen showed the prompt";
    static constexpr const char* kPersistText =
        "Accessory Manufacturer, Model, and Serial Number values persist after reboot.";

    explicit InformationServiceCases(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // verifyFormat:tcName: reads the characteristic and checks its value against its format rule
    // in the checkpoint "Verify format conformity to spec: <display name>".  Passes without value;
    // a value that does not conform ends the test (fail verdict) and fails with the rule's text
    // (DomoraCert 1); a failed read gives the read's own Response; a type without a rule fails
    // with "Unexpected characteristic for format verification: <display name>" and no console line.
    Response verifyFormat(const VTDDomora::CharacteristicRef& characteristic, std::string_view tcName);

    // readAccessoryInformationValues:manufacturer:model:serial:tcName: finds the first
    // Information service and in it Manufacturer, Model and Serial Number (all three before any
    // read), then reads them in that order; each value goes to its reference as soon as it is read.
    // Passes without value; fails (DomoraCert 1) with the first missing service, characteristic or
    // value.  No console lines besides the reads' checkpoints.
    Response readAccessoryInformationValues(const VTDDomora::AccessoryRef& accessory, Value& manufacturer,
                                            Value& model, Value& serial, std::string_view tcName);

    // The test cases, with a step's four arguments.
    Response funcTCH001(const EngineOperations::Arguments& arguments);
    Response funcTCH002(const EngineOperations::Arguments& arguments);

    // Enters "funcTCH001:…" and "funcTCH002:…".
    static void registerIn(EngineOperations& operations);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
