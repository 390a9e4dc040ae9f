/*
 * Carries a list of reads or writes together with the handlers that report on them. A static
 * factory fills the list, the caller then sets the handlers, and the home that performs the batch
 * calls progressHandler once with the responses to all requests, followed by completionHandler.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/home/DXCharacteristicReadRequest.h"
#include "platform/home/DXCharacteristicResponse.h"
#include "platform/home/DXCharacteristicWriteRequest.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// A batch of characteristic reads or writes, performed by DXHome::performBatchCharacteristicRequest.
class DXCharacteristicBatchRequest {
public:
    static std::shared_ptr<DXCharacteristicBatchRequest> characteristicBatchRequestWithReadRequests(
        const std::vector<DXCharacteristicReadRequest>& requests);
    static std::shared_ptr<DXCharacteristicBatchRequest> characteristicBatchRequestWithWriteRequests(
        const std::vector<DXCharacteristicWriteRequest>& requests);

    // Responses come back in this order, one for each request.
    const std::vector<DXCharacteristicRequest>& requests() const { return requests_; }
    std::function<void(std::vector<DXCharacteristicResponse>)> progressHandler;
    DXErrorCompletion completionHandler;

private:
    std::vector<DXCharacteristicRequest> requests_;
};

}  // namespace platform::home
