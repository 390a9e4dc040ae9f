#pragma once

#include "platform/home/DXCharacteristicRequest.h"

namespace platform::home {

// A request to read one characteristic, as part of a batch.
struct DXCharacteristicReadRequest : DXCharacteristicRequest {
    static DXCharacteristicReadRequest readRequestWithCharacteristic(std::shared_ptr<DXCharacteristic> c) {
        DXCharacteristicReadRequest r;
        r.characteristic = std::move(c);
        return r;
    }
};

}  // namespace platform::home
