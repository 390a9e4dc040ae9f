/*
 * Builds a batch by copying read or write requests into one list of the common request type, in
 * the caller's order.
 */
#include "platform/home/DXCharacteristicBatchRequest.h"

namespace platform::home {

std::shared_ptr<DXCharacteristicBatchRequest> DXCharacteristicBatchRequest::characteristicBatchRequestWithReadRequests(
    const std::vector<DXCharacteristicReadRequest>& requests) {
    auto batch = std::make_shared<DXCharacteristicBatchRequest>();
    // Copying into the base type loses nothing, since the read request type adds only a static
    // factory and no fields.
    batch->requests_.assign(requests.begin(), requests.end());
    for (auto& r : batch->requests_) r.value.reset();  // a read batch only reads
    return batch;
}

std::shared_ptr<DXCharacteristicBatchRequest> DXCharacteristicBatchRequest::characteristicBatchRequestWithWriteRequests(
    const std::vector<DXCharacteristicWriteRequest>& requests) {
    auto batch = std::make_shared<DXCharacteristicBatchRequest>();
    batch->requests_.assign(requests.begin(), requests.end());
    return batch;
}

}  // namespace platform::home
