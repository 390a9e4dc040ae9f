#pragma once

#include "platform/home/DXCharacteristicRequest.h"

namespace platform::home {

// A request to write a value to one characteristic, as part of a batch.
struct DXCharacteristicWriteRequest : DXCharacteristicRequest {
    static DXCharacteristicWriteRequest writeRequestWithCharacteristic(std::shared_ptr<DXCharacteristic> c,
                                                                       foundation::Value value) {
        DXCharacteristicWriteRequest r;
        r.characteristic = std::move(c);
        r.value = std::move(value);
        return r;
    }
};

}  // namespace platform::home
