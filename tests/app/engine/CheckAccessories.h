#pragma once

// Accessory files of the attribute, collection and read-all tests, beside the default ones.
#include <string>

namespace enginetest::checkaccessories {

// A switch whose one service holds, besides its Power State (readable, writable, notifying), a
// read-only, a write-only and a notify-only platform characteristic and two vendor ones; it uses
// both transports.
inline const std::string kMixedSwitch = R"({
  "name": "Checks Switch", "category": "Switch", "manufacturer": "Norvale Labs", "model": "VC-1",
  "serialNumber": "VC1-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-901",
  "transports": ["ip", "ble"],
  "services": [{"type": "Switch", "name": "Switch", "primary": true, "characteristics": [
    {"type": "PowerState", "value": false},
    {"type": "Name", "value": "Switch"},
    {"type": "Brightness", "properties": ["writable"]},
    {"type": "Hue", "properties": ["notify"]},
    {"type": "com.norvale.characteristic.label", "description": "Label", "format": "string",
     "properties": ["writable"]},
    {"type": "com.norvale.characteristic.all", "description": "Everything", "format": "uint8",
     "properties": ["readable", "writable", "notify"], "value": 1}]}]
})";

// An accessory without an Information service.
inline const std::string kWithoutInformation = R"({
  "name": "Bare Switch", "category": "Switch", "setupCode": "101-48-902", "transports": ["ip"],
  "informationService": false,
  "services": [{"type": "Switch", "name": "Switch", "characteristics": [{"type": "PowerState", "value": true}]}]
})";

// An Information service without its Name.
inline const std::string kWithoutName = R"({
  "name": "Nameless Switch", "category": "Switch", "manufacturer": "Norvale Labs", "model": "VC-3",
  "serialNumber": "VC3-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-903", "transports": ["ip"],
  "informationOmits": ["Name"],
  "services": [{"type": "Switch", "name": "Switch", "characteristics": [{"type": "PowerState", "value": true}]}]
})";

// Only the Information service holds platform characteristics.
inline const std::string kVendorOnly = R"({
  "name": "Vendor Only", "category": "Other", "manufacturer": "Norvale Labs", "model": "VC-4",
  "serialNumber": "VC4-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-904", "transports": ["ip"],
  "services": [{"type": "com.norvale.service.extras", "name": "Extras", "characteristics": [
    {"type": "com.norvale.characteristic.level", "description": "Level", "format": "uint8",
     "properties": ["readable", "writable", "notify"], "value": 2}]}]
})";

}  // namespace enginetest::checkaccessories
