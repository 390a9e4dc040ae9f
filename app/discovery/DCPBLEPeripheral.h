#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vetrix {

// One Bluetooth LE advertisement of an accessory, as the scan handles it: a plain record that
// lives only while the advertisement is handled.  Absent values are null Values (or empty
// optionals).  Everything but lastSeen is fixed when it is made.
class DCPBLEPeripheral {
public:
    using Value = platform::foundation::Value;
    using Data = platform::foundation::Data;

    // The parser's maker: every field, and lastSeen the current time.
    DCPBLEPeripheral(std::optional<std::string> name, std::string peripheralUUID, Value dmType, Value advInterval,
                     Value pairingStatusFlag, std::optional<std::string> pairingIdentifier, Value category,
                     Value stateNumber, Value configNumber, Value compatibleVersion, std::optional<Data> setupHash,
                     std::optional<Data> encryptedPayload);
    // The first ten fields only: no setup hash, no encrypted payload, lastSeen 0.
    DCPBLEPeripheral(std::optional<std::string> name, std::string peripheralUUID, Value dmType, Value advInterval,
                     Value pairingStatusFlag, std::optional<std::string> pairingIdentifier, Value category,
                     Value stateNumber, Value configNumber, Value compatibleVersion);

    const std::optional<std::string>& accessoryName() const { return accessoryName_; }
    const std::string& peripheralUUID() const { return peripheralUUID_; }
    const Value& dmType() const { return dmType_; }
    const Value& advInterval() const { return advInterval_; }
    const Value& pairingStatusFlag() const { return pairingStatusFlag_; }
    const std::optional<std::string>& pairingIdentifier() const { return pairingIdentifier_; }
    const Value& category() const { return category_; }
    const Value& stateNumber() const { return stateNumber_; }
    const Value& configNumber() const { return configNumber_; }
    const Value& compatibleVersion() const { return compatibleVersion_; }
    const std::optional<Data>& setupHash() const { return setupHash_; }
    const std::optional<Data>& encryptedPayload() const { return encryptedPayload_; }
    // Seconds since 1 January 2001.
    double lastSeen() const { return lastSeen_; }
    void setLastSeen(double seconds) { lastSeen_ = seconds; }

    // Seconds from 1 January 1970 to 1 January 2001.
    static constexpr double kReferenceDateOffset = 978307200.0;

private:
    std::optional<std::string> accessoryName_;
    std::string peripheralUUID_;
    Value dmType_;
    Value advInterval_;
    Value pairingStatusFlag_;
    std::optional<std::string> pairingIdentifier_;
    Value category_;
    Value stateNumber_;
    Value configNumber_;
    Value compatibleVersion_;
    std::optional<Data> setupHash_;
    std::optional<Data> encryptedPayload_;
    double lastSeen_ = 0;
};

}  // namespace vetrix
