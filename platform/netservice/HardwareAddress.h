#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::netservice {

// A hardware address (a device ID) as text: each byte as two upper-case hexadecimal digits,
// joined by ":" ("1A:2B:3C:4D:5E:6F" for six bytes); "" for no bytes.  Device IDs have this one
// form everywhere, so that texts from different sources compare exactly.
std::string HardwareAddressToCString(const foundation::Data& address);
std::string HardwareAddressToCString(const std::uint8_t* address, std::size_t length);

// The six bytes of a device-ID text of six pairs of hexadecimal digits joined by ":" (either
// letter case); nothing for any other text.
std::optional<foundation::Data> hardwareAddressFromText(std::string_view text);

}  // namespace platform::netservice
