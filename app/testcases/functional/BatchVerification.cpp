/*
 * Checks batch reads and writes of characteristics by sending them repeatedly and turning the
 * answers into a pass or a failure. The two verifyBatch...All methods drive the passes: each goes
 * through verifyBatchRequest, which waits and logs, to handleCharacteristicBatchRequest, which
 * sends one batch and blocks until it is answered. Writes first get their values from
 * prepareBatchWriteRequests. The first failed pass ends the run and its response is the result.
 */
#include "app/testcases/functional/BatchVerification.h"

#include <mutex>
#include <utility>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicReadRequest.h"
#include "platform/home/DXCharacteristicWriteRequest.h"
#include "platform/home/DXHome.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Value;
using namespace platform::home;

BatchVerification::BatchVerification(VTDDomora& engine, Performer performer)
    : engine_(engine), performer_(std::move(performer)) {
    // An empty performer is replaced by one that sends the batch through the home; a given one
    // takes over the sending completely and then has to see that both handlers are called.
    if (!performer_)
        performer_ = [](const HomeRef& home, const std::shared_ptr<DXCharacteristicBatchRequest>& batch) {
            home->performBatchCharacteristicRequest(batch);
        };
}

// Nothing signals this new semaphore, so the wait lasts its full duration and its result carries
// no information.
void BatchVerification::pause(Duration duration) { (void)Semaphore::make(0)->waitFor(duration); }

// Blocks the calling thread until the batch has been answered, so it must not run on the queue
// that delivers the handlers: they could not start, and the waits would not end.
trelmo::Response BatchVerification::handleCharacteristicBatchRequest(const Requests& requests, bool isRead,
                                                                     const HomeRef& home, std::string_view tcName) {
    const std::string word = kindWord(isRead);
    // The handlers run on the framework's queue; the text outlives a late call.
    struct Collected {
        std::mutex m;
        std::string errorText;
    };
    // The handlers capture this and the semaphores by shared pointer, so they do not depend on
    // this call's stack frame.
    auto collected = std::make_shared<Collected>();
    auto progress = Semaphore::make(0), completion = Semaphore::make(0);

    // Requests takes read and write requests alike, so the typed list that the batch needs is
    // built again from each entry's characteristic and, for writes, its value.
    std::shared_ptr<DXCharacteristicBatchRequest> batch;
    if (isRead) {
        std::vector<DXCharacteristicReadRequest> reads;
        for (const auto& r : requests) reads.push_back(DXCharacteristicReadRequest::readRequestWithCharacteristic(r.characteristic));
        batch = DXCharacteristicBatchRequest::characteristicBatchRequestWithReadRequests(reads);
    } else {
        std::vector<DXCharacteristicWriteRequest> writes;
        // An entry without a value is sent with a null Value instead of being left out, so the
        // batch has as many writes as there are entries.
        for (const auto& r : requests)
            writes.push_back(DXCharacteristicWriteRequest::writeRequestWithCharacteristic(r.characteristic, r.value.value_or(Value())));
        batch = DXCharacteristicBatchRequest::characteristicBatchRequestWithWriteRequests(writes);
    }
    // Notes only the first error of each call: if the second and fourth of five responses fail,
    // the text carries the second one's code. Several calls add their texts one after another. The
    // signal is sent on success as well, since the caller waits for it either way.
    batch->progressHandler = [collected, progress, word](std::vector<DXCharacteristicResponse> responses) {
        for (const auto& response : responses) {
            if (!response.error) continue;
            std::lock_guard lock(collected->m);
            collected->errorText += "Error occured during batch " + word + ": " + std::to_string(response.error->code);
            break;
        }
        progress->signal();
    };
    batch->completionHandler = [collected, completion, word](std::optional<platform::foundation::Error> error) {
        // This text is added to what the progress handler has noted, so a failure message can hold
        // both parts.
        if (error) {
            std::lock_guard lock(collected->m);
            collected->errorText += "Batch " + word + " failed";
        }
        completion->signal();
    };
    std::string errorText;
    if (home) {
        performer_(home, batch);
        // The waits have no time limit, so each handler must be called at least once. Their order
        // of arrival does not matter, because a semaphore keeps a signal that comes before its
        // wait.
        progress->wait();
        completion->wait();
        // Read only after both waits, and under the lock, as a further progress call could still
        // be adding text.
        std::lock_guard lock(collected->m);
        errorText = collected->errorText;
    } else {
        // No home to send it through: nothing would ever answer.
        errorText = "Batch " + word + " failed";
    }
    // The text alone decides the verdict: one failed response fails the whole batch, even when the
    // batch itself completes without an error.
    if (!errorText.empty()) {
        engine_.logPassCheckpoint(false, enginelog::kFailure, true, tcName);
        return VTDDomora::handleVerificationFailure(errorText);
    }
    engine_.logPassCheckpoint(true, enginelog::kSuccess, false, tcName);
    return Response();
}

// An empty result means success, with one request for each characteristic in the same order. A
// response means that a value could not be made, and the list then holds only the requests
// prepared before that point.
std::optional<trelmo::Response> BatchVerification::prepareBatchWriteRequests(Requests& requests,
                                                                             const CharacteristicList& characteristics,
                                                                             std::string_view tcName) {
    // The list is filled afresh, so whatever the caller left in it is not sent again.
    requests.clear();
    requests.reserve(characteristics.size());
    for (const auto& c : characteristics) {
        // A type without a description is handled as an empty dictionary, and the generator
        // decides whether it can still make a value.
        const auto description = CharacteristicDescriptions::load(c->characteristicType()).value_or(platform::foundation::Dictionary{});
        // A characteristic never read has no cached value: its value is made as for one that
        // cannot be read, rather than none at all.
        Response range;
        const Value cached = c->value();
        Value next = cached.isNull() ? VTDDomora::verifyRangeAndGenerateNewValue(description, &range)
                                     : VTDDomora::verifyRangeAndGenerateNewValue(description, cached, &range);
        // One characteristic without a new value stops the preparation, so no partial batch is
        // sent.
        if (next.isNull()) {
            const std::string text = c->localizedDescription() + " failed to generate new value!";
            engine_.displayUserLog(text, VTDDomora::kLogHeading);
            engine_.displayUserLog(std::string(tcName) + " ERROR", VTDDomora::kLogVerdict);
            return VTDDomora::handleVerificationFailure(text);
        }
        requests.push_back(DXCharacteristicWriteRequest::writeRequestWithCharacteristic(c, std::move(next)));
    }
    return std::nullopt;
}

trelmo::Response BatchVerification::verifyBatchRequest(const Requests& requests, const HomeRef& home, bool isRead,
                                                       bool isForHot, std::string_view tcName) {
    // This semaphore is never signalled either and serves only for timed waits. The short pause
    // comes before every batch, the longer one only when isForHot is false.
    auto pauses = Semaphore::make(0);
    (void)pauses->waitFor(kBatchPause);
    if (!isForHot) {
        engine_.displayUserLog(kWaitLine, VTDDomora::kLogHeading);
        (void)pauses->waitFor(kColdPause);
    }
    engine_.logCreateCheckpoint(std::string("Verifying batch ") + kindWord(isRead), enginelog::kSuccess);
    return handleCharacteristicBatchRequest(requests, isRead, home, tcName);
}

std::optional<trelmo::Response> BatchVerification::verifyBatchWriteAllWritableCharacteristics(
    const CharacteristicList& characteristics, const HomeRef& home, bool isForHot, std::string_view tcName) {
    std::optional<Response> last;
    for (int i = 1; i <= kIterations; ++i) {
        // Values are made anew in each pass from what the characteristics have cached at that
        // moment, so a pass does not simply resend the list of the one before.
        Requests requests;
        if (auto failed = prepareBatchWriteRequests(requests, characteristics, tcName)) return failed;
        engine_.displayUserLog(iterationLine(i), VTDDomora::kLogHeading);
        last = verifyBatchRequest(requests, home, false, isForHot, tcName);
        // Later passes are skipped after a failure, so the response returned belongs to the pass
        // that failed, or to the last pass if all succeeded.
        if (last->didFail()) return last;
    }
    return last;
}

trelmo::Response BatchVerification::verifyBatchReadAllReadableCharacteristics(const CharacteristicList& characteristics,
                                                                              const HomeRef& home, bool isForHot,
                                                                              std::string_view tcName) {
    // Reads carry no values, so one list serves all passes, unlike the writes, which are prepared
    // again each time.
    Requests requests;
    for (const auto& c : characteristics) requests.push_back(DXCharacteristicReadRequest::readRequestWithCharacteristic(c));
    Response last;
    for (int i = 1; i <= kIterations; ++i) {
        engine_.displayUserLog(iterationLine(i), VTDDomora::kLogHeading);
        last = verifyBatchRequest(requests, home, true, isForHot, tcName);
        if (last.didFail()) return last;
    }
    return last;
}

}  // namespace vetrix
