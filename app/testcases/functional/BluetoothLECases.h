#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The Bluetooth LE test cases: the accessory's advertised device identifier and its first global
// state number (GSN), the GSN cases TCB016 (it grows on a change while disconnected and on a
// write while connected, and does not fall over a power cycle), TCB024 (it stays when only
// characteristics without notifications change) and TCB046 (it is 1 after a reset and a new
// pairing), and the removal cases TCB028 and TCB038.
//
// The number is only ever read from advertisements: the scan stores it in the engine's
// stateNumber and signals foundDeviceSemaphore.  That semaphore and timerFiredSemaphore are the
// engine's, shared with other operations, so every wait here first takes the signals an earlier
// operation left on them: a late signal must not end a later wait early with an old number.
// All waits are on the platform clock and block the calling test-run worker.
class BluetoothLECases {
public:
    using Response = trelmo::Response;
    using Duration = platform::dispatch::Clock::Duration;

    // How long the state, found and advertisement-information waits last; the pause after a find.
    static constexpr Duration kDiscoveryWait = std::chrono::seconds(240);
    static constexpr Duration kFoundPause = std::chrono::seconds(1);
    // TCB016's pause after each write, and the most it waits for that pause's signal.
    static constexpr Duration kWritePause = std::chrono::seconds(4);
    static constexpr Duration kWritePauseLimit = std::chrono::seconds(30);
    // The pauses before the second pairing.
    static constexpr Duration kTCB028Pause = std::chrono::seconds(10);
    static constexpr Duration kTCB038Pause = std::chrono::seconds(15);
    // A removal slower than this is flagged to the operator.
    static constexpr Duration kSlowRemoval = std::chrono::milliseconds(7000);

    static constexpr std::int64_t kBluetoothLETransport = 2;
    static constexpr const char* kAdvertisementTimeoutText =
        "Failed to get accessory advertisement info: Timed out waiting for completion handler \r";

    // _getDeviceId:: asks the accessory for its advertisement information (waiting at most
    // kDiscoveryWait) and keeps its device identifier in the engine's deviceId.  "" when it did;
    // otherwise the failure text.
    static std::string getDeviceId(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory);

    // _getInitialGSN4Accessory:: the device identifier, the radio powered on (and waited for when
    // it is not on yet), one scan until the accessory's advertisement is seen, then a further
    // second.  Passing (nothing, or the scan start's Response) when it was seen: the number is
    // then in stateNumber.  stateNumber is not cleared first.
    static std::optional<Response> getInitialGSN4Accessory(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory);

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix
