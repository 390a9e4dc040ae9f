#pragma once

#include <string>

namespace platform::home {

// The kind of an accessory (lightbulb, bridge, camera, ...).
struct DXAccessoryCategory {
    std::string categoryType;  // one of the DXAccessoryCategoryType constants
    std::string localizedDescription;
};

}  // namespace platform::home
