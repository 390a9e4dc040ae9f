#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"
#include "platform/home/DXCharacteristicBatchRequest.h"
#include "platform/home/DXCharacteristicRequest.h"

namespace vetrix {

// Characteristic reads or writes sent as one batch through the home, checked over 100 iterations,
// cold (a 30-s pause first, so that the accessory drops its connection) or hot.  The stress cases
// of batch kind run on these; they run on the test-run worker and block it on the framework and
// on the platform clock.
//
// One batch waits once for the framework's progress call and once for its completion, both
// without limit like the engine's reads and writes (the home framework always answers).  The
// handlers only append to the batch's error text and signal; the worker reads the text after both
// signals.
class BatchVerification {
public:
    using Response = trelmo::Response;
    using HomeRef = VTDDomora::HomeRef;
    using CharacteristicList = VTDDomora::CharacteristicList;
    using Request = platform::home::DXCharacteristicRequest;
    using Requests = std::vector<Request>;
    using Duration = platform::dispatch::Clock::Duration;
    // Hands a batch to the framework: the home's performBatchCharacteristicRequest unless a test
    // gives its own.
    using Performer = std::function<void(const HomeRef&, const std::shared_ptr<platform::home::DXCharacteristicBatchRequest>&)>;

    static constexpr int kIterations = 100;
    static constexpr Duration kBatchPause = std::chrono::seconds(1);
    static constexpr Duration kColdPause = std::chrono::seconds(30);
    static constexpr const char* kIterationLine = "*** Iteraton ";
    static constexpr const char* kWaitLine = "Wait 30 seconds for the accessory to be disconnected";

    explicit BatchVerification(VTDDomora& engine, Performer performer = {});

    // "reading" or "writing": how every message names the batch.
    static const char* kindWord(bool isRead) { return isRead ? "reading" : "writing"; }
    // "*** Iteraton <n>".
    static std::string iterationLine(int iteration) { return kIterationLine + std::to_string(iteration); }
    // A timed wait on a semaphore that nothing signals.
    static void pause(Duration duration);

    // One batch of `requests` (reads when `isRead`: their values are not used) through `home`;
    // closes the open checkpoint with its outcome.  The failure's text is every handler's message
    // in the order they came: "Error occured during batch <kind>: <code>" for the first failed
    // request of a progress call, "Batch <kind> failed" for a failed completion.
    Response handleCharacteristicBatchRequest(const Requests& requests, bool isRead, const HomeRef& home,
                                              std::string_view tcName);
    // The write requests of one iteration in `requests` (made afresh): each characteristic with the
    // next value its description gives from its cached value.  The first one without a next value
    // ends it ("<name> failed to generate new value!" and the ERROR verdict); the requests made so
    // far stay.
    std::optional<Response> prepareBatchWriteRequests(Requests& requests, const CharacteristicList& characteristics,
                                                      std::string_view tcName);
    // One verified iteration: 1 s, for a cold one the wait line and 30 s more, the checkpoint
    // "Verifying batch <kind>", the batch.
    Response verifyBatchRequest(const Requests& requests, const HomeRef& home, bool isRead, bool isForHot,
                                std::string_view tcName);
    // The 100 iterations; the first failing step ends them and is answered, else the last
    // iteration's result.  The write loop prepares its requests in every iteration, the read loop
    // once.
    std::optional<Response> verifyBatchWriteAllWritableCharacteristics(const CharacteristicList& characteristics,
                                                                       const HomeRef& home, bool isForHot,
                                                                       std::string_view tcName);
    Response verifyBatchReadAllReadableCharacteristics(const CharacteristicList& characteristics, const HomeRef& home,
                                                       bool isForHot, std::string_view tcName);

private:
    VTDDomora& engine_;
    Performer performer_;
};

}  // namespace vetrix
