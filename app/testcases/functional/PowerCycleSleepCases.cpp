/*
 * Runs two checks on an accessory that has been without power or asleep, each entered under its
 * selector by registerIn. Both pair first, then ask the person to bring the accessory into the
 * wanted state, and return early when either step fails. TCF023 hands the rest to the engine's
 * Information service check, while TCF029 does its own read and write through
 * CharacteristicRequest, which turns the framework's completion handlers into blocking calls. The
 * prompt has to come after pairing and before the checks, since the checks are about the
 * accessory's state after it.
 */
#include "app/testcases/functional/PowerCycleSleepCases.h"

#include <memory>
#include <mutex>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using trelmo::Response;

namespace {

// One framework request to a characteristic, waited for without limit: its error, if any.
class CharacteristicRequest {
public:
    using Send = std::function<void(platform::home::DXErrorCompletion)>;
    // Blocks the calling thread until the completion has signalled. There is no timeout, so a
    // completion that is never called, or that needs this same thread to run, leaves the test
    // waiting forever. An empty result means the request succeeded.
    static std::optional<Error> run(const Send& send) {
        struct Slot {
            std::mutex m;
            std::optional<Error> error;
        };
        // The slot and the semaphore are shared with the completion rather than kept on this
        // stack. The waiter can wake and return while the completion is still inside signal(), and
        // the completion's own copies keep both objects alive until it is done.
        auto slot = std::make_shared<Slot>();
        auto done = Semaphore::make(0);
        send([slot, done](std::optional<Error> error) {
            {
                // The inner scope releases the lock before the signal, so the woken waiter does
                // not run straight into a mutex that is still held.
                std::lock_guard lock(slot->m);
                slot->error = std::move(error);
            }
            done->signal();
        });
        done->wait();
        std::lock_guard lock(slot->m);
        return slot->error;
    }
    static std::optional<Error> read(const VTDDomora::CharacteristicRef& c) {
        // Capturing `c` by reference is enough here because run() calls the lambda before it
        // returns; only the completion outlives that call.
        return run([&](platform::home::DXErrorCompletion completion) {
            c->readValueWithCompletionHandler(std::move(completion));
        });
    }
    static std::optional<Error> write(const VTDDomora::CharacteristicRef& c, const Value& value) {
        return run([&](platform::home::DXErrorCompletion completion) { c->writeValue(value, std::move(completion)); });
    }
};

// The text travels under the "desc" key of the error's dictionary, so the error carries the same
// words as the response value it accompanies.
Error caseError(const std::string& text) {
    return Error{VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed,
                 platform::foundation::Dictionary{{"desc", Value(text)}}};
}

// TCF023: after a power cycle (and the router's, for a network accessory) the Information
// service still reads.
std::optional<Response> tcf023(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    if (auto notAsked = askOperator(
            tc, kManualChangeTitle,
            "Please power cycle the paired accessory. If it is an IP accessory, please power cycle both accessory "
            "and router. Please wait at least two minutes after the power cycle to resume verification."))
        return notAsked;
    // The response is returned whether it failed or not, and the verdict line just below is
    // derived from it, so the log and the result cannot disagree.
    Response r = tc.engine().verifyReadInfoSvcInAccessory(tc.accessory(), tc.testName(), true);
    tc.engine().displayUserLog(tc.testName() + (r.didFail() ? " FAIL" : " PASS"), VTDDomora::kLogVerdict);
    return r;
}

// TCF029: after the accessory entered its low-power or sleep state, a read and a write of its
// characteristics still succeed.  One failure text and error are kept for the whole run; a later
// failure replaces them.
std::optional<Response> tcf029(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto notAsked = askOperator(tc, kManualChangeTitle,
                                    "Please allow accessory to enter low power/sleep state. Once ready, tap OK to "
                                    "proceed."))
        return notAsked;

    std::string failureText;
    // Stays empty as long as nothing went wrong. The end of the case looks at this one variable,
    // so a problem noted in the read part still decides the outcome after a successful write.
    std::optional<Error> failure;

    // The read check.
    if (auto readable = engine.findFirstCharacteristicWithProperties({platform::home::DXCharacteristicPropertyReadable},
                                                                     tc.accessory())) {
        engine.logCreateCheckpoint("Verifying read operation", enginelog::kSuccess);
        if (auto error = CharacteristicRequest::read(readable)) {
            // A read that fails ends the case at once, with no write attempted. Only the absence
            // of a readable characteristic lets the run go on to the write check.
            failureText = "Read fail with characteristics: " + readable->localizedDescription() +
                          " error: " + enginelog::describe(error) + " ";
            failure = std::move(error);
            engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
            return Response(Value(failureText), failure);
        }
        // The third argument is false because the write check is still to come; the calls that
        // close the case pass true.
        engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);
    } else {
        // Noted but not returned: the write is still tried, and the final test of `failure` then
        // reports this text even if that write succeeds.
        failureText = "Can't find readable characteristics ";
        failure = caseError(failureText);
        tc.heading("Did not find readable characteristic");
    }

    // The write check.
    auto writable =
        engine.findFirstCharacteristicWithProperties({platform::home::DXCharacteristicPropertyWritable}, tc.accessory());
    if (!writable) {
        failureText = "Can't find readable and writable characteristics ";
        tc.heading("Did not find readable and writable characteristics");
        return Response(Value(failureText), caseError(failureText));
    }
    engine.logCreateCheckpoint("Verifying write operation", enginelog::kSuccess);
    // A characteristic type without a description yields an empty dictionary instead of stopping
    // the case, so the new value is then generated without any described limits.
    const auto description =
        CharacteristicDescriptions::load(writable->characteristicType()).value_or(platform::foundation::Dictionary{});
    // The old value is what the characteristic holds once the read completed, whatever its outcome.
    (void)CharacteristicRequest::read(writable);
    // The read above has to finish first, because value() is taken as the starting point for the
    // new value.
    const Value newValue = VTDDomora::verifyRangeAndGenerateNewValue(description, writable->value(), nullptr);
    if (newValue.isNull()) {
        // Nothing to write: the check cannot be made, and writing no value would prove nothing.
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return VTDDomora::handleVerificationFailure(writable->localizedDescription() + " failed to generate new value!");
    }
    if (auto error = CharacteristicRequest::write(writable, newValue)) {
        failureText = "Write fail with characteristics: " + writable->localizedDescription() +
                      " error: " + enginelog::describe(error) + " newValue = " + enginelog::describe(newValue) + ".";
        failure = std::move(error);
    }
    // Also true when the write went through but no readable characteristic was found earlier. In
    // that case the checkpoint closes as failed and the response carries "Can't find readable
    // characteristics ".
    if (failure) {
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return Response(Value(failureText), failure);
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, true, name);
    return tc.lastResponse();
}

}  // namespace

void PowerCycleSleepCases::registerIn(EngineOperations& operations) {
    addFunctionalCase(operations, "funcTCF023:password:toHome:withTimeout:", tcf023);
    addFunctionalCase(operations, "funcTCF029:password:toHome:withTimeout:", tcf029);
}

}  // namespace vetrix
