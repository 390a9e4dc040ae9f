#pragma once

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The fan and lightbulb cases, each with a person at the accessory:
//   TCH009  turns the fan on, sets Rotation Direction to 0 and then 1, asking each time whether
//           the blades turn the right way (0 clockwise, 1 counterclockwise), then turns it off.
//           No Fan service: 106 with its own " Not Applicable" verdict; a fan without Rotation
//           Direction or Power State fails.  Service and characteristics are found by exact type.
//   TCH012  reads Hue, Saturation and Brightness, asks for a power cycle, reads the same three
//           characteristics again and compares; a missing service or characteristic is not
//           applicable.  Characteristic types are found ignoring letter case.
// A prompt that no test screen shows ends the case at once as a failure with
// DCPTestCases::kPromptNotShownText, instead of waiting for an answer that cannot come.
//
// Threads: the test-run worker; the writes and reads wait for the accessory, the prompts for the
// person, without limit.
class FanAndLightbulbCases {
public:
    // Enters "funcTCH009:…" and "funcTCH012:…".
    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
