// Bluetooth LE advertisements from the air: any manufacturer data gives a record or nothing, and
// a record holds only what its type allows.

#include <cstddef>
#include <cstdint>

#include "app/discovery/BLEDiscovery.h"
#include "platform/ble/CentralManager.h"
#include "tests/fuzz/FuzzCheck.h"

// Wraps the input as the manufacturer data of an advertisement with a fixed name, then checks the
// record against the input's length and the type it reports. Input that gives no record ends the
// run early, which is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::foundation::Value;
    platform::foundation::Dictionary advertisement;
    advertisement[platform::ble::kAdvertisementDataManufacturerDataKey] =
        Value(platform::foundation::Data(data, data + size));
    advertisement[platform::ble::kAdvertisementDataLocalNameKey] = Value("fuzz");
    const auto record = vetrix::BLEDiscovery::parseAdvertisementData(Value(std::move(advertisement)), "peripheral");
    if (size < 17) FUZZ_CHECK(!record);
    if (!record) return 0;
    FUZZ_CHECK(record->compatibleVersion() == Value(2));
    const auto type = record->dmType().integer();
    FUZZ_CHECK(type == 6 || type == 0x11);
    if (type == 6) {
        FUZZ_CHECK(record->pairingIdentifier() && record->pairingIdentifier()->size() == 17);
        // Length alone decides the hash: a record of this type read from 20 bytes must have none,
        // one read from 21 bytes must have it.
        FUZZ_CHECK(record->setupHash().has_value() == (size >= 21));
        FUZZ_CHECK(!record->encryptedPayload());
    } else {
        FUZZ_CHECK(record->pairingStatusFlag().isNull() && !record->setupHash());
        // The payload may be absent; when present it is the input less ten bytes, so 27 bytes
        // leave 17.
        if (record->encryptedPayload()) FUZZ_CHECK(record->encryptedPayload()->size() == size - 10);
    }
    return 0;
}
