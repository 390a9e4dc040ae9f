#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::ble {

class CentralManager;
class NQDomora;

// The central manager's states (the values its `state` reads).
enum class CentralManagerState : std::int64_t {
    Unknown = 0,
    Resetting = 1,
    Unsupported = 2,
    Unauthorized = 3,
    PoweredOff = 4,
    PoweredOn = 5,
};

// What one peripheral sends: its local name (none when it sends none) and its manufacturer data.
struct Advertisement {
    std::optional<std::string> localName;
    foundation::Data manufacturerData;
    friend bool operator==(const Advertisement&, const Advertisement&) = default;
};

// The radio environment of this process: the state of the phone's own Bluetooth LE radio, and the
// advertisements the peripherals around it send (the simulated accessories publish theirs).
// Central managers hear the radio's state; proximity scanners hear the advertisements while they
// scan and the radio is on.  Each publisher sends at most one advertisement; publishing again
// replaces it.
class Radio {
public:
    static Radio& shared();

    CentralManagerState state() const;
    // Switches the radio (unsupported, off, on...): every central manager takes the new state on
    // its queue and tells its delegate.  Nothing when the state is unchanged.  The test reset
    // switches it back on.
    void setState(CentralManagerState state);

    // Sends or replaces the publisher's advertisement: scanning scanners hear it when it changed.
    void advertise(const std::string& publisher, Advertisement advertisement);
    // Stops the publisher's advertisement, if any.
    void withdraw(const std::string& publisher);
    std::optional<Advertisement> advertisement(const std::string& publisher) const;
    // The identifier under which scanners report the publisher's device: a UUID text, the same
    // for the life of the process.
    std::string peripheralIdentifier(const std::string& publisher);

    // What a scanner has heard: every advertisement sent now, with the device's identifier.
    struct Heard {
        std::string peripheral;
        Advertisement advertisement;
    };
    std::vector<Heard> advertisements();

private:
    friend class CentralManager;
    friend class NQDomora;
    Radio() = default;
    void attach(const std::shared_ptr<CentralManager>& manager);
    void attach(const std::shared_ptr<NQDomora>& scanner);
    std::string peripheralIdentifierLocked(const std::string& publisher);

    mutable std::mutex m_;
    CentralManagerState state_ = CentralManagerState::PoweredOn;
    std::map<std::string, Advertisement> advertisements_;
    std::map<std::string, std::string> peripherals_;
    std::vector<std::weak_ptr<CentralManager>> managers_;
    std::vector<std::weak_ptr<NQDomora>> scanners_;
};

}  // namespace platform::ble
