#pragma once

#include <chrono>
#include <optional>

#include "app/engine/EngineOperations.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The reliability cases around pairing, idle time and the controller's Wi-Fi: TCS001 and TCS011
// (100 pairings and removals, TCS001 checking every service after each pairing), TCS017 (reads
// and writes before and after the accessory sat idle for a day, and a camera's stream and
// snapshot) and TCS106 (writes and reads succeed with the controller's Wi-Fi on and fail with it
// off, the person switching it around each one).  Every pause is on the platform clock; prompts
// are waited for without limit.
class ReliabilityCases {
public:
    static constexpr int kPairingIterations = 100;
    static constexpr platform::dispatch::Clock::Duration kRemovalPause = std::chrono::seconds(30);
    static constexpr std::int64_t kCameraPlaySeconds = 60;
    static constexpr const char* kIdleMessage =
        "Let the accessory sit idle for 24 hours and choose OK to continue verification.";

    // instructUserOperateWifi:tcName:: asks the person to switch the controller's Wi-Fi on
    // (`wantOn`) or off, then checks it in the checkpoint "Verifying WIFI state".  Nothing when it
    // is as wanted; else "WIFI is still ON" or "WIFI is still OFF" after the failed checkpoint
    // that ends the test (or the unseen prompt's failure).
    static std::optional<trelmo::Response> instructUserOperateWifi(TestCaseFrame& tc, bool wantOn);

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
