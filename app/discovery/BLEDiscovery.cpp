/*
 * Drives the Bluetooth LE scan for the accessory under test. Powering on installs the
 * advertisement handler and makes the central manager and the scanner, which the start and stop
 * calls then use through the engine. The handler builds a short-lived object of this class for a
 * report, parses the advertisement and compares it with what the engine knows. On a match it
 * writes the values into the engine, stops the scan and signals the waiting side. Lasting state is
 * held in the engine, so separate objects of this class made on the same engine work on the same
 * scan.
 */
#include "app/discovery/BLEDiscovery.h"

#include "app/discovery/EchowayDiscovery.h"
#include "app/engine/EngineLog.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/NQDomora.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

namespace ble = platform::ble;
using platform::foundation::Value;
using Operation = platform::ble::NQDomora::Operation;


Value BLEDiscovery::scanData() {
    platform::foundation::Dictionary data;
    data[ble::NQDomoraScanDutyCycle] = Value(2);
    return Value(std::move(data));
}

std::int64_t BLEDiscovery::powerOnCentralManager() {
    // An existing manager is only asked for its state; nothing is made again. States other than
    // powered on and unsupported, including one not reported yet, count as unavailable.
    if (const auto manager = engine_.centralManager()) {
        switch (manager->state()) {
            case ble::CentralManagerState::PoweredOn:
                return kPowerOnReady;
            case ble::CentralManagerState::Unsupported:
                return kPowerOnUnsupported;
            default:
                return kPowerOnUnavailable;
        }
    }
    // The engine hands the scanner's reports to this class.
    engine_.setAdvertisementHandler([](VTDDomora& engine, const std::string& device, const Value& advertisement) {
        BLEDiscovery(engine).domoraFoundDevice(device, advertisement);
    });
    const std::weak_ptr<VTDDomora> self = engine_.weak_from_this();
    auto manager = ble::CentralManager::make(self, engine_.workQueue());
    if (!manager) return kPowerOnUnavailable;
    engine_.setCentralManager(std::move(manager));
    if (!engine_.nqDomora()) engine_.setNqDomora(ble::NQDomora::make(self, engine_.workQueue()));
    return engine_.nqDomora() ? kPowerOnReady : kPowerOnUnavailable;
}

std::optional<trelmo::Response> BLEDiscovery::startBrowsingForDCPBLEAccessories() {
    if (const auto scanner = engine_.nqDomora(); scanner && scanner->state() == ble::NQDomora::kStateScanning) {
        const auto stopped = stopBrowsingForDCPBLEAccessories();
        // A stop that worked returns nothing, so this ends the start only when the stop gave an
        // error. The new scan is then not tried.
        if (stopped && stopped->error()) return stopped;
    }
    return invocateBrowsingForDCPBLEAccessories(true);
}

std::optional<trelmo::Response> BLEDiscovery::stopBrowsingForDCPBLEAccessories() {
    return invocateBrowsingForDCPBLEAccessories(false);
}

std::optional<trelmo::Response> BLEDiscovery::invocateBrowsingForDCPBLEAccessories(bool start) {
    const auto scanner = engine_.nqDomora();
    // The operation is chosen by what the scanner says it responds to, not by a version number.
    // The form with a type is asked for first and the plain one is used only when that is missing.
    const Operation preferred = start ? Operation::StartScanningWithDataForType : Operation::StopScanningForType;
    const Operation fallback = start ? Operation::StartScanningWithData : Operation::StopScanning;
    if (scanner && scanner->respondsTo(preferred)) {
        for (const std::int64_t type : {0, 1}) {
            if (start) {
                scanner->startScanningWithData(scanData(), type);
            } else {
                scanner->stopScanningForType(type);
            }
        }
    } else if (scanner && scanner->respondsTo(fallback)) {
        if (start) {
            scanner->startScanningWithData(scanData());
        } else {
            scanner->stopScanning();
        }
    } else {
        enginelog::general(kVersionNotSupportedText);
        // The semaphore starts at 0, so the wait below blocks the calling thread until the popup's
        // answer signals it. The slot is shared with the popup, and the failure is returned only
        // after that answer.
        auto slot = std::make_shared<VTDDomora::SemaphoreSlot>(platform::dispatch::Semaphore::make(0));
        (void)engine_.showPopup("Error", kVersionNotSupportedText, slot);
        slot->get()->wait();
        return VTDDomora::errorResponseWithMessage(kVersionNotSupportedText);
    }
    engine_.displayUserLog(std::string("BT scanning ") + (start ? "started" : "stopped"), VTDDomora::kLogHeading);
    return std::nullopt;
}

void BLEDiscovery::domoraFoundDevice(const std::string& device, const Value& advertisement) {
    const auto record = parseAdvertisementData(advertisement, device);
    if (!record) return;
    // An encrypted advertisement has a null flag, which is taken as 0 here.
    const std::int64_t flag = record->pairingStatusFlag().integer().value_or(0);
    const auto deviceId = engine_.deviceId();
    // Both sides must be present: a record without identifier, or an engine without device ID,
    // goes on to the setup hash instead.
    if (record->pairingIdentifier() && deviceId && *record->pairingIdentifier() == *deviceId) {
        engine_.setStateNumber(record->stateNumber());
        engine_.setSfflag(flag);
    } else if (EchowayDiscovery::checkMatchingSetupHash(record->setupHash(), record->pairingIdentifier(),
                                                        engine_.setupID())) {
        engine_.setSfflag(flag);
        // Once the ID is stored, a later advertisement with the same identifier matches by the
        // first branch and no longer needs the hash.
        engine_.setDeviceId(record->pairingIdentifier());
        engine_.setAccessoryName(record->accessoryName());
        engine_.setAccessorySearchName(record->accessoryName());
    } else {
        // Another accessory's advertisement changes nothing in the engine and leaves the scan
        // running.
        return;
    }
    (void)stopBrowsingForDCPBLEAccessories();
    // Signalled last, so that whoever wakes up finds the values stored and the stop already
    // requested.
    if (auto semaphore = engine_.foundDeviceSemaphore()) semaphore->signal();
}

}  // namespace vetrix
