#pragma once

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCharacteristicRequest.h"

namespace platform::home {

// The answer to one request of a batch.
struct DXCharacteristicResponse {
    DXCharacteristicRequest request;
    foundation::Value value;  // the value read (reads only)
    std::optional<foundation::Error> error;
};

}  // namespace platform::home
