#pragma once

#include <cstdint>

namespace vetrix {

// The radio scanner that looks for accessories' Bluetooth LE advertisements, as the engine holds
// it (`nqDomora`).  Accessory discovery makes the real one; the engine only ever stops it, when a
// test step gives up waiting for what it should have found.
class ProximityScanner {
public:
    virtual ~ProximityScanner() = default;
    // Stops the scan for advertisements of `type` (0 and 1: the two kinds accessories send).
    virtual void stopScanningForType(std::int64_t type) = 0;
};

}  // namespace vetrix
