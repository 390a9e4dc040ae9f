/*
 * Builds the record of one advertisement by moving the given values into its fields. The longer
 * constructor hands the first ten to the shorter one, then adds the setup hash, the encrypted
 * payload and the time of sighting. Nothing is checked here, so the ranges and the meaning of null
 * values rest with the caller.
 */
#include "app/discovery/DCPBLEPeripheral.h"

namespace vetrix {

// The arguments are taken by value and moved, so a caller that passes temporaries pays for no deep
// copy. Several neighbouring parameters share the type Value, so the compiler does not notice two
// of them swapped; keep the order the same here, in the longer constructor and at the call in the
// parser.
DCPBLEPeripheral::DCPBLEPeripheral(std::optional<std::string> name, std::string peripheralUUID, Value dmType,
                                   Value advInterval, Value pairingStatusFlag,
                                   std::optional<std::string> pairingIdentifier, Value category, Value stateNumber,
                                   Value configNumber, Value compatibleVersion)
    : accessoryName_(std::move(name)),
      peripheralUUID_(std::move(peripheralUUID)),
      dmType_(std::move(dmType)),
      advInterval_(std::move(advInterval)),
      pairingStatusFlag_(std::move(pairingStatusFlag)),
      pairingIdentifier_(std::move(pairingIdentifier)),
      category_(std::move(category)),
      stateNumber_(std::move(stateNumber)),
      configNumber_(std::move(configNumber)),
      compatibleVersion_(std::move(compatibleVersion)) {}

DCPBLEPeripheral::DCPBLEPeripheral(std::optional<std::string> name, std::string peripheralUUID, Value dmType,
                                   Value advInterval, Value pairingStatusFlag,
                                   std::optional<std::string> pairingIdentifier, Value category, Value stateNumber,
                                   Value configNumber, Value compatibleVersion, std::optional<Data> setupHash,
                                   std::optional<Data> encryptedPayload)
    : DCPBLEPeripheral(std::move(name), std::move(peripheralUUID), std::move(dmType), std::move(advInterval),
                       std::move(pairingStatusFlag), std::move(pairingIdentifier), std::move(category),
                       std::move(stateNumber), std::move(configNumber), std::move(compatibleVersion)) {
    // Set in the body because a constructor that delegates to another may not initialise members
    // in its own list.
    setupHash_ = std::move(setupHash);
    encryptedPayload_ = std::move(encryptedPayload);
    // Turns time since 1970 into time since 2001: 978307260 seconds since 1970 become 60.
    lastSeen_ = platform::foundation::Date::now().secondsSince1970 - kReferenceDateOffset;
}

}  // namespace vetrix
