#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// One request of a batch: a read, or a write of a value.
struct DXCharacteristicRequest {
    std::shared_ptr<DXCharacteristic> characteristic;
    std::optional<foundation::Value> value;  // present for a write
    static DXCharacteristicRequest readRequestWithCharacteristic(std::shared_ptr<DXCharacteristic> c) {
        return {std::move(c), std::nullopt};
    }
    static DXCharacteristicRequest writeRequestWithCharacteristic(std::shared_ptr<DXCharacteristic> c,
                                                                  foundation::Value value) {
        return {std::move(c), std::move(value)};
    }
};

// The answer to one request of a batch.
struct DXCharacteristicResponse {
    DXCharacteristicRequest request;
    foundation::Value value;  // the value read (reads only)
    std::optional<foundation::Error> error;
};

// A batch of characteristic reads or writes, performed by DXHome::performBatchCharacteristicRequest.
class DXCharacteristicBatchRequest {
public:
    static std::shared_ptr<DXCharacteristicBatchRequest> characteristicBatchRequestWithReadRequests(
        std::vector<DXCharacteristicRequest> requests);
    static std::shared_ptr<DXCharacteristicBatchRequest> characteristicBatchRequestWithWriteRequests(
        std::vector<DXCharacteristicRequest> requests);

    const std::vector<DXCharacteristicRequest>& requests() const { return requests_; }
    std::function<void(std::vector<DXCharacteristicResponse>)> progressHandler;
    DXErrorCompletion completionHandler;

private:
    std::vector<DXCharacteristicRequest> requests_;
};

}  // namespace platform::home
