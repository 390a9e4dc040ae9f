#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// One request of a characteristic batch: the characteristic, and for a write the value.
struct DXCharacteristicRequest {
    std::shared_ptr<DXCharacteristic> characteristic;
    std::optional<foundation::Value> value;  // present for a write
};

}  // namespace platform::home
