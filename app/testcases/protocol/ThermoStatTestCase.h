#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// The thermostat routines over one engine (the shared one unless a caller names another): the
// supported-mode question and the walk-throughs with a person at the thermostat.
//   TCH020  asks which modes the thermostat supports (every run, leaving the answer 0 again),
//           then walks through heating, cooling or both (heat first): the person sets the mode,
//           then a target temperature beyond the room's, and waits until the room reaches it;
//           the thermostat must show the mode, then go off.  A failed walk-through ends the case
//           without a verdict line.
//   TCH021  the cooling threshold: set above the room, then the room heated above it; the
//           thermostat must show Cool.
//   TCH022  the heating threshold: set below the room, then the room cooled below it; the
//           thermostat must show Heat.
// Without a Thermostat service each case is not applicable with a " SKIP" verdict.  Every alert
// has one "OK" and waits without limit; an alert that no test screen shows ends its walk-through
// at once with DCPTestCases::kPromptNotShownText (a heading of that text).
//
// Threads: the test-run worker; reads wait for the accessory, alerts for the person, and neither
// may run on the main queue.
class ThermoStatTestCase {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;
    using ServiceRef = VTDDomora::ServiceRef;

    explicit ThermoStatTestCase(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // Title, message and buttons of the supported-mode question.
    static constexpr const char* kModeQuestionTitle = "User Input Required";
    static constexpr const char* kModeQuestionMessage =
        "Please tap the button to choose the heating cooling mode supported by the accessory";

    // The walk-throughs' alert titles.
    static constexpr const char* kSettingTitle = "Temperature Setting";
    static constexpr const char* kVerificationTitle = "Temperature Verification";
    static constexpr const char* kErrorTitle = "Error";

    // The engine's supportedHeatingCoolingMode; while it is 0, asks the user first (1 heating only,
    // 2 cooling only, 3 both) and keeps the answer.  Blocks the calling worker until the answer.
    // When the question cannot be shown (no test screen, a refused presentation, a call on the main
    // queue) it returns 0 at once and the mode stays 0.
    std::int64_t fetchSupportedHeatingCoolingMode();

    // The state check: Current Heating Cooling State must read `state` (0 off, 1 heat, 2 cool);
    // otherwise an "Error" alert, then the failure.  No console line of its own.
    Response readModeSettingAndVerify(std::int64_t state, const ServiceRef& thermostat, bool expectSuccess,
                                      std::string_view tcName);
    // The mode walk-through for `mode` 1 (heat) or 2 (cool).  No console line of its own.
    Response verifyHeatingCoolingMode(std::int64_t mode, const ServiceRef& thermostat, bool expectSuccess,
                                      std::string_view tcName);
    // The threshold walk-through for `mode` 1 (heating threshold) or 2 (cooling threshold).  A
    // state mismatch does not end it: the room temperature is still checked, and the last failure
    // is returned at the end.
    Response verifyHeatingCoolingTemperature(std::int64_t mode, const ServiceRef& thermostat, bool expectSuccess,
                                             std::string_view tcName);

    // Whether the ordering of `first` against `second` (-1 lower, 0 equal, 1 higher, compared as
    // numbers) is `expectedResult`.
    static bool verifyTwoTemperatures(const Value& first, const Value& second, int expectedResult);
    // "Off", "Heat", "Cool", "Auto" for 0 to 3; any other number as its decimal text.
    static std::string getHeatingCoolingDisplay(std::int64_t state);
    // The number as a 32-bit float with two decimals and "." whatever the locale: 21.5 gives
    // "21.50".
    static std::string newTemperatureFormat(const Value& number);

    // Enters "funcTCH020:…" to "funcTCH022:…".
    static void registerIn(EngineOperations& operations);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
