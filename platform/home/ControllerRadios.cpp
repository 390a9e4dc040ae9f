/*
 * Keeps this controller's Wi-Fi and resident-controller switches as process-wide atomics and
 * answers from them, together with the Bluetooth radio's state, whether a request can go out. The
 * setters count real changes only.
 */
#include "platform/home/ControllerRadios.h"

#include <atomic>

#include "platform/ble/Radio.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::home {

namespace {

struct RadioSwitches {
    std::atomic<bool> wifi{true};
    std::atomic<bool> resident{false};
    std::atomic<std::uint64_t> changes{0};
};

RadioSwitches& switches() {
    static foundation::ProcessWide<RadioSwitches> s("controller radios", [](RadioSwitches& r) {
        r.wifi.store(true);
        r.resident.store(false);
        // Counts a reset as one more change instead of going back to 0, so a count noted before it
        // no longer matches.
        r.changes.fetch_add(1);
    });
    return *s;
}

constexpr std::uint64_t kIP = 1;
constexpr std::uint64_t kBluetoothLE = 2;

}  // namespace

bool ControllerRadios::wifiOn() { return switches().wifi.load(); }

void ControllerRadios::setWiFiOn(bool on) {
    if (switches().wifi.exchange(on) != on) switches().changes.fetch_add(1);
}

bool ControllerRadios::hasResidentController() { return switches().resident.load(); }

void ControllerRadios::setResidentController(bool present) {
    if (switches().resident.exchange(present) != present) switches().changes.fetch_add(1);
}

bool ControllerRadios::reaches(std::uint64_t transportTypes) {
    if ((transportTypes & (kIP | kBluetoothLE)) == 0 || hasResidentController()) return true;
    // One working transport is enough: a mask of 3 with Wi-Fi off still gets through while
    // Bluetooth is powered on.
    if ((transportTypes & kIP) && wifiOn()) return true;
    if ((transportTypes & kBluetoothLE) && ble::Radio::shared().state() == ble::CentralManagerState::PoweredOn)
        return true;
    return false;
}

std::uint64_t ControllerRadios::changeCount() { return switches().changes.load(); }

}  // namespace platform::home
