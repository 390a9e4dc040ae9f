#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::home {

// What the framework knows of a characteristic's values: format, units and limits.  Absent
// items are not described by the accessory.  Limits are numbers as the accessory gives them:
// integers stay exact integers (a uint64 limit included), others are doubles.
struct DXCharacteristicMetadata {
    std::optional<std::string> format;
    std::optional<std::string> units;
    std::optional<foundation::Value> minimumValue;
    std::optional<foundation::Value> maximumValue;
    std::optional<foundation::Value> stepValue;
    std::optional<std::int64_t> maxLength;
    std::vector<foundation::Value> validValues;
    std::optional<std::string> manufacturerDescription;

    friend bool operator==(const DXCharacteristicMetadata&, const DXCharacteristicMetadata&) = default;
};

}  // namespace platform::home
