#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/discovery/DCPBLEPeripheral.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// Bluetooth LE discovery of accessories: the engine's central manager and proximity scanner, the
// scan for accessories' advertisements and the parse of their manufacturer data.
//
// The accessory under test is recognised by its device ID (the engine's deviceId, exactly) or by
// its setup hash (made from the engine's setupID and the advertised device ID).  A match stores
// the advertised values in the engine, stops the scan and then signals foundDeviceSemaphore; the
// handler runs on the engine's workQueue, the starts and stops on the test-run worker.
class BLEDiscovery {
public:
    using Response = trelmo::Response;
    using Value = platform::foundation::Value;
    using Data = platform::foundation::Data;

    // Results of the power-on.
    static constexpr std::int64_t kPowerOnReady = 0;
    static constexpr std::int64_t kPowerOnUnsupported = 48;
    static constexpr std::int64_t kPowerOnUnavailable = 57;
    // The only compatible version accepted.
    static constexpr std::int64_t kCompatibleVersion = 2;
    static constexpr const char* kVersionNotSupportedText = "Kelvos version not supported.";

    explicit BLEDiscovery(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}
    VTDDomora& engine() const { return engine_; }

    // _powerOnCentralManager: with a central manager already, 0 when it is powered on, 48 when
    // Bluetooth LE is unsupported, else 57.  Otherwise makes the manager (57 when none can be
    // made) and, when there is none, the proximity scanner (0 with a scanner, else 57); both have
    // the engine as delegate and its workQueue as queue.  A new manager is not powered on yet:
    // its first state report comes through the queue.
    std::int64_t powerOnCentralManager();

    // Stops a scan that runs (scanner state 3) first, then starts: nothing or a Response without
    // error when the scan started.
    std::optional<Response> startBrowsingForDCPBLEAccessories();
    // _stopBrowsingForDCPBLEAccessories.
    std::optional<Response> stopBrowsingForDCPBLEAccessories();
    // _invocateBrowsingForDCPBLEAccessories:: both scan types (0 then 1) through the operations
    // that take a type, else the single call; "BT scanning started"/"stopped" (log type 2) and
    // nothing.  A scanner that offers neither (or none at all): the "Kelvos version not
    // supported." popup, answered by its "OK" without time limit, and that failure.
    std::optional<Response> invocateBrowsingForDCPBLEAccessories(bool start);

    // _parseAdvertisementData:forPeripheral:: the record of an accessory advertisement (types 6
    // and 0x11), or nothing for data shorter than 17 bytes, another type, or another compatible
    // version (that last one logged).
    static std::optional<DCPBLEPeripheral> parseAdvertisementData(const Value& advertisement,
                                                                  const std::string& peripheral);
    // domora:foundDevice:withData:.
    void domoraFoundDevice(const std::string& device, const Value& advertisement);

    // The scan data: {NQDomoraScanDutyCycle: 2}.
    static Value scanData();

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
