#pragma once

#include <cstdint>

#include "app/engine/VTDDomora.h"

namespace vetrix {

// The thermostat routines over one engine (the shared one unless a caller names another).
class ThermoStatTestCase {
public:
    explicit ThermoStatTestCase(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // Title, message and buttons of the supported-mode question.
    static constexpr const char* kModeQuestionTitle = "User Input Required";
    static constexpr const char* kModeQuestionMessage =
        "Please tap the button to choose the heating cooling mode supported by the accessory";

    // The engine's supportedHeatingCoolingMode; while it is 0, asks the user first (1 heating only,
    // 2 cooling only, 3 both) and keeps the answer.  Blocks the calling worker until the answer.
    // When the question cannot be shown (no test screen, a refused presentation, a call on the main
    // queue) it returns 0 at once and the mode stays 0.
    std::int64_t fetchSupportedHeatingCoolingMode();

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
