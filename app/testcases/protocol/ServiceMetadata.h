#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// Names, numbers and display texts of the home framework's services and characteristics that the
// framework itself does not offer.  Stateless: every answer follows from the object given (its
// type, properties and metadata) and the string table; callable from any thread.

// The application's string table: the English text is the key, and no translations ship, so every
// key answers itself.
std::string localizedString(std::string_view key);

// --- Accessories ---------------------------------------------------------------------------------

// The accessory's services whose type equals `type` exactly, in the accessory's order.
std::vector<std::shared_ptr<platform::home::DXService>> servicesWithType(
    const std::shared_ptr<platform::home::DXAccessory>& accessory, std::string_view type);

// --- Service types -------------------------------------------------------------------------------

// The number of a service type (0 Lightbulb ... 26 Window Covering; exact, case-sensitive text),
// and kUnknownAccessoryType for any other type, the camera and audio types included.
inline constexpr std::uint64_t kUnknownAccessoryType = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kLastAccessoryType = 26;
std::uint64_t accessoryTypeForDXServiceTypeString(std::string_view type);
// The service type of a number 0 to 26; "Unknown" above.
std::string accessoryServiceTypeStringForAccessoryType(std::uint64_t accessoryType);
// Whether the service's type has that number (an unnumbered type has kUnknownAccessoryType).
bool isEqualToService(const std::shared_ptr<platform::home::DXService>& service, std::uint64_t accessoryType);
// Service type → display name: 30 entries (no Switch), built anew on every call.
platform::foundation::Dictionary servicesMap();
// The display name of a type, or nothing (Switch and every unlisted type).
std::optional<std::string> localizedDescriptionForServiceType(std::string_view type);

// --- Characteristics -----------------------------------------------------------------------------

// Writable and not readable / readable and not writable, by the announced properties.
bool isWriteOnly(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);
bool isReadOnly(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);
// The metadata's format is "bool" (no metadata: false).
bool isBoolean(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);
// Format "string" and writable.
bool isTextWritable(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);
// "℃", "º", "℉", "%" by the metadata's unit, else "".
std::string localizedUnitDecoration(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);
// The name of an enumerated value of the characteristic's type ("On", "Closed", "Heat" ...), or
// nothing.
std::optional<std::string> predeterminedValueDescriptionForNumber(
    const std::shared_ptr<platform::home::DXCharacteristic>& characteristic, std::int64_t number);
// The display text of a value: "Write-Only Characteristic", "On"/"Off" for booleans, the value's
// name, else its integer reading formatted in the current locale (no grouping) with as many
// fraction digits as the step asks for, followed by the unit sign ("21.0℃", "50%").  A step of 0
// or none gives no fraction digits.  Raw data shows its "%@" description.
std::string localizedDescriptionForValue(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic,
                                         const platform::foundation::Value& value);
// The framework's description, then " Read Only" or " Write Only" where one applies.
std::string localizedCharacteristicType(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);

}  // namespace vetrix
