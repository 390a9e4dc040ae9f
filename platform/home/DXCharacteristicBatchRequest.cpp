#include "platform/home/DXCharacteristicBatchRequest.h"

namespace platform::home {

std::shared_ptr<DXCharacteristicBatchRequest> DXCharacteristicBatchRequest::characteristicBatchRequestWithReadRequests(
    std::vector<DXCharacteristicRequest> requests) {
    auto batch = std::make_shared<DXCharacteristicBatchRequest>();
    for (auto& r : requests) r.value.reset();
    batch->requests_ = std::move(requests);
    return batch;
}

std::shared_ptr<DXCharacteristicBatchRequest> DXCharacteristicBatchRequest::characteristicBatchRequestWithWriteRequests(
    std::vector<DXCharacteristicRequest> requests) {
    auto batch = std::make_shared<DXCharacteristicBatchRequest>();
    batch->requests_ = std::move(requests);
    return batch;
}

}  // namespace platform::home
