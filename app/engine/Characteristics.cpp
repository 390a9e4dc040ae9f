// The primitive characteristic operations: one request to the framework, one wait without limit.
// Each call owns its semaphore and result slots (held by shared_ptr, so a completion never
// touches freed memory); nothing survives a call.
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/Assert.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::home::DXCharacteristic;

namespace {

using enginelog::kFailure;
using enginelog::kSuccess;

// "<service name> | <description>" pieces of the texts.
std::string serviceNameOf(const DXCharacteristic& c) {
    // A characteristic without a service gets the null text, so the messages can be built all the
    // same.
    auto service = c.service();
    return service ? service->name() : enginelog::kNull;
}

// What a completion leaves for the caller.
struct Slots {
    // The completion fills the other fields first and signals this last; the caller reads them
    // only after its wait. That order is what lets the fields do without a lock.
    std::shared_ptr<Semaphore> done = Semaphore::make();
    Value value;
    // Independent of `error`: a text without an error is a valid outcome and occurs in the checked
    // read.
    std::optional<std::string> failureText;
    std::optional<VTDDomora::Error> error;
    // Starts as false and is used only by enableNotification.
    bool succeeded = false;
};

// With neither text nor error set, this gives a response holding an empty value, which is how a
// write that went as expected is reported.
VTDDomora::Response responseOf(const Slots& slots) {
    return VTDDomora::Response(slots.failureText ? Value(*slots.failureText) : Value(), slots.error);
}

}  // namespace

// The result is the value read, or an empty one after an error. The optional response adds the
// judgement: an expected success leaves it empty, an unexpected error gives text and error, and
// both an expected error and an unexpected success give text only.
Value VTDDomora::readCharacteristic(const CharacteristicRef& characteristic, bool expectSuccess,
                                    std::string_view tcName, Response* withResponse) {
    PLATFORM_DEBUG_ASSERT(characteristic != nullptr, "readCharacteristic: no characteristic");
    // The assertion above stops debug builds only, so the null case still needs an answer here.
    if (!characteristic) {
        if (withResponse) *withResponse = errorResponseWithMessage("No characteristic to read");
        return Value();
    }
    const std::string serviceName = serviceNameOf(*characteristic);
    const std::string description = characteristic->localizedDescription();
    logCreateCheckpoint("Reading: " + serviceName + " | " + description, expectSuccess ? kSuccess : kFailure);

    auto slots = std::make_shared<Slots>();
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    // The closure owns copies of all it needs, including the test case name, which arrives as a
    // mere view. It holds the characteristic because the value is fetched from it after the read,
    // and the engine only weakly.
    characteristic->readValueWithCompletionHandler([weak, slots, characteristic, expectSuccess, serviceName,
                                                    description,
                                                    tcName = std::string(tcName)](std::optional<Error> error) {
        // If the engine is already gone, only the checkpoint is skipped; the slots are still
        // filled and the caller is still released.
        auto engine = weak.lock();
        if (error) {
            const std::string r1 = "Error reading characteristic " + serviceName + " | " + description +
                                   ". Error: " + enginelog::describe(error);
            enginelog::general(r1);
            slots->failureText = r1;
            if (expectSuccess) slots->error = std::move(error);  // the framework's own error object
            // An error passes the checkpoint exactly when failure was expected.
            if (engine) engine->logPassCheckpoint(!expectSuccess, kFailure, expectSuccess, tcName);
        } else {
            // The completion brings only an error, so the value itself is taken from the
            // characteristic.
            slots->value = characteristic->value();
            if (!expectSuccess) {
                const std::string r2 = "Reading characteristic " + serviceName + " | " + description +
                                       " succeeded, but failure is expected.";
                enginelog::general(r2);
                // No error: callers judge an unexpected success from the value themselves.
                slots->failureText = r2;
            }
            if (engine)
                engine->logPassCheckpoint(expectSuccess, "SUCCESS | Value: " + enginelog::describe(slots->value), false,
                                          tcName);
        }
        // Common to both branches and last, so no path leaves the caller waiting and none releases
        // it before the slots are complete.
        slots->done->signal();
    });
    slots->done->wait();
    if (withResponse) *withResponse = responseOf(*slots);
    return slots->value;
}

// Success depends on the expectation: a write that fails as expected returns an empty response,
// just like one that succeeds as expected. Do not call this on the main queue, because the block
// that ends the wait runs there and could not start.
VTDDomora::Response VTDDomora::writeValue(const Value& value, const CharacteristicRef& characteristic,
                                          bool expectSuccess, std::string_view tcName) {
    PLATFORM_DEBUG_ASSERT(characteristic != nullptr, "writeValue: no characteristic");
    if (!characteristic) return errorResponseWithMessage("No characteristic to write");
    const std::string serviceName = serviceNameOf(*characteristic);
    const std::string description = characteristic->localizedDescription();
    logCreateCheckpoint("Writing: " + serviceName + " | " + description + " | " + enginelog::describe(value),
                        expectSuccess ? kSuccess : kFailure);

    auto slots = std::make_shared<Slots>();
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    characteristic->writeValue(value, [weak, slots, expectSuccess, serviceName, description,
                                       tcName = std::string(tcName)](std::optional<Error> error) {
        // Judged on the main queue, not on the framework's.
        Queue::main()->async(
            [weak, slots, expectSuccess, serviceName, description, tcName, error = std::move(error)]() mutable {
                // Locked inside the main-queue block, so the engine is kept alive only while the
                // outcome is being judged.
                auto engine = weak.lock();
                if (error) {
                    // An expected error leaves no text behind, unlike in the checked read, where
                    // the text is kept either way.
                    if (expectSuccess) {
                        slots->failureText = "Error writing to characteristic " + serviceName + "|" + description;
                        slots->error = std::move(error);  // the framework's own error object
                    }
                    if (engine) engine->logPassCheckpoint(!expectSuccess, kFailure, expectSuccess, tcName);
                } else {
                    if (!expectSuccess) {
                        const std::string w2 =
                            "Writing to characteristic " + serviceName + "|" + description + " should fail";
                        slots->failureText = w2;
                        // An unexpected success counts as an error here, whereas the checked read
                        // gives only a text. The framework supplied no error, so one is made from
                        // the message.
                        slots->error = errorResponseWithMessage(w2).error();
                    }
                    if (engine) engine->logPassCheckpoint(expectSuccess, kSuccess, !expectSuccess, tcName);
                }
                slots->done->signal();
            });
    });
    slots->done->wait();
    return responseOf(*slots);
}

// The plain read, without checkpoints or expectation. Errors go only to the log, so the caller
// cannot tell a failed read from a characteristic whose value is empty.
Value VTDDomora::readCharacteristic(const CharacteristicRef& characteristic) {
    if (!characteristic) return Value();
    auto slots = std::make_shared<Slots>();
    characteristic->readValueWithCompletionHandler([slots, characteristic](std::optional<Error> error) {
        const std::string& type = characteristic->characteristicType();
        if (error) {
            enginelog::general("Domora: Error reading characteristic of type " + type +
                               ". error = " + enginelog::describe(error));
        } else {
            slots->value = characteristic->value();
            enginelog::general("Domora: Successfully read value " + enginelog::describe(slots->value) +
                               " for characteristic of type " + type + ".");
        }
        // Given after success and error alike, since the caller waits without a limit.
        slots->done->signal();
    });
    slots->done->wait();
    return slots->value;
}

// The result tells whether the request was accepted, not whether notifications are now on:
// switching them off without an error also returns true. As with writeValue, the answer passes
// through the main queue, so the caller must not be on it.
bool VTDDomora::enableNotification(const Value& enable, const CharacteristicRef& characteristic) {
    if (!characteristic) return false;
    auto slots = std::make_shared<Slots>();
    characteristic->enableNotification(boolValue(enable), [slots](std::optional<Error> error) {
        // Only the fact of an error is carried over; its details are neither logged nor returned.
        Queue::main()->async([slots, failed = error.has_value()] {
            slots->succeeded = !failed;
            slots->done->signal();
        });
    });
    slots->done->wait();
    return slots->succeeded;
}

bool VTDDomora::isNotificationEnabled(const CharacteristicRef& characteristic) {
    // A missing characteristic counts as not enabled. This asks the object directly, with no
    // request and no wait.
    return characteristic && characteristic->isNotificationEnabled();
}

}  // namespace vetrix
