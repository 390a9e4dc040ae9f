#pragma once

#include <cstdint>

namespace platform::home {

// This controller's own radios and whether its home has a resident controller, as the person at
// the controller sets them (the accessories page's controller panel, OperatorActions).  Wi-Fi is
// this stand-in's own switch (the program's network-state source reads it); Bluetooth is the
// phone radio of platform/ble.  Requests of this controller to an accessory go over the
// accessory's own transport: with Wi-Fi off an IP accessory cannot be reached, with Bluetooth off
// a Bluetooth LE one cannot, unless a resident controller is in the home, through which every
// request still goes.  A fresh process (and every test) starts with Wi-Fi on and no resident
// controller.  Thread-safe.
class ControllerRadios {
public:
    static bool wifiOn();
    static void setWiFiOn(bool on);
    static bool hasResidentController();
    static void setResidentController(bool present);
    // Whether this controller's requests reach a device with these transports (the
    // DXAccessoryTransport mask: 1 IP, 2 Bluetooth LE; a mask with neither is not limited) now.
    static bool reaches(std::uint64_t transportTypes);
    // Grows with every switch, so that a watcher can tell cheaply that nothing changed.
    static std::uint64_t changeCount();
};

}  // namespace platform::home
