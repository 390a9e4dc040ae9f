// The parse of an accessory's Bluetooth LE manufacturer data, kept apart from the scan so that
// the fuzz target builds it without the engine's operations.
#include "app/discovery/BLEDiscovery.h"
#include "app/engine/EngineLog.h"
#include "platform/ble/CentralManager.h"
#include "platform/netservice/HardwareAddress.h"

namespace vetrix {

namespace ble = platform::ble;
using platform::foundation::Value;

namespace {

constexpr std::uint8_t kAdvertisementTypeAccessory = 6;
constexpr std::uint8_t kAdvertisementTypeEncrypted = 0x11;
constexpr std::size_t kShortestAdvertisement = 17;
constexpr std::size_t kAdvertisementWithSetupHash = 21;

// Reads two bytes with the low one first: 0x34 then 0x12 gives 0x1234, that is 4660. There is no
// bounds check, so the caller must know that at + 1 lies inside the data.
std::uint16_t advertisedLittle16(const platform::foundation::Data& d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

std::string advertisedAddressAt(const platform::foundation::Data& d, std::size_t at) {
    return platform::netservice::HardwareAddressToCString(d.data() + at, 6);
}

}  // namespace

std::optional<DCPBLEPeripheral> BLEDiscovery::parseAdvertisementData(const Value& advertisement,
                                                                     const std::string& peripheral) {
    const platform::foundation::Data* data = advertisement[ble::kAdvertisementDataManufacturerDataKey].data();
    std::optional<std::string> name;
    if (const auto* text = advertisement[ble::kAdvertisementDataLocalNameKey].text()) name = *text;
    // This check must come before any byte is read. Seventeen bytes make d[16], the highest single
    // index used below, valid for both types, and only the setup hash needs a longer
    // advertisement.
    if (!data || data->size() < kShortestAdvertisement) return std::nullopt;
    const platform::foundation::Data& d = *data;
    const std::uint8_t type = d[2];
    if (type != kAdvertisementTypeAccessory && type != kAdvertisementTypeEncrypted) return std::nullopt;
    // One byte carries two numbers, the top three bits and the low five: 0x36 splits into code 1
    // and length 22.
    const std::uint8_t code = d[3] >> 5;
    const std::uint8_t length = d[3] & 0x1F;

    Value flag, category, stateNumber, configNumber;
    // Starts as the accepted version because the encrypted form sets none here. Such a record
    // therefore always passes the version check below.
    Value version(kCompatibleVersion);
    std::optional<std::string> identifier;
    std::optional<platform::foundation::Data> setupHash, encryptedPayload;
    if (type == kAdvertisementTypeEncrypted) {
        // Only d[3] equal to 0x36 meets both conditions. With another value the record is still
        // returned, but without identifier or payload.
        if (code == 1 && length == 22) {
            identifier = advertisedAddressAt(d, 4);
            // The six address bytes fill 4 to 9, so the payload is the rest of the data from byte
            // 10.
            encryptedPayload = platform::foundation::Data(d.begin() + 10, d.end());
        }
    } else {
        // The hash is optional and takes bytes 17 to 20, hence the 21-byte minimum. A shorter
        // advertisement still gives a record, with no hash to match on.
        if (d.size() >= kAdvertisementWithSetupHash) setupHash = platform::foundation::Data(d.begin() + 17, d.begin() + 21);
        flag = Value(static_cast<std::int64_t>(d[4] & 0x01));
        identifier = advertisedAddressAt(d, 5);
        category = Value(static_cast<std::int64_t>(advertisedLittle16(d, 11)));
        stateNumber = Value(static_cast<std::int64_t>(advertisedLittle16(d, 13)));
        configNumber = Value(static_cast<std::int64_t>(d[15]));
        version = Value(static_cast<std::int64_t>(d[16]));
    }
    if (version.integer() != kCompatibleVersion) {
        enginelog::general("[DCPNcastBLE] Dropping, incompatible protocol version: " + enginelog::describe(version) +
                           ", expected: " + std::to_string(kCompatibleVersion) + ", adv: " +
                           enginelog::describe(Value(d)));
        return std::nullopt;
    }
    // The three-bit code goes into the record's advInterval field, and the type byte into dmType.
    return DCPBLEPeripheral(name, peripheral, Value(static_cast<std::int64_t>(type)),
                            Value(static_cast<std::int64_t>(code)), flag, identifier, category, stateNumber,
                            configNumber, version, setupHash, encryptedPayload);
}

}  // namespace vetrix
