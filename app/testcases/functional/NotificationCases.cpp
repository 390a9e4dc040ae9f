/*
 * Checks that an accessory reports its value changes by itself. Three cases only feed a row of
 * counts to the engine's own notification test; the other three collect characteristics from the
 * paired accessory and go through them one at a time. TCF018 and TCF030 leave each check to the
 * engine's verification, while TCF020 writes the target itself and reads the engine's update
 * counter after a fixed window. That counter and its type filter are state of the engine, so they
 * are set before the write whose updates they are to count.
 */
#include "app/testcases/functional/NotificationCases.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Value;
using trelmo::Response;

namespace {

// How long TCF020 counts the current characteristic's updates after each write of its target.
constexpr auto kTargetNotificationWindow = std::chrono::seconds(15);

const VTDDomora::PropertySet kNotifying{platform::home::DXCharacteristicPropertySupportsEventNotification};

// The counts of the engine's notification test that TCF013, TCF014 and TCF015 run with.
struct NotificationCounts {
    const char* selector;
    std::int64_t enable;
    std::int64_t disable;
    std::int64_t received;
    bool manualChange;
    bool exactMatch;
};

// TCF014 and TCF015 differ in two numbers only: 0 for disable and 1 for received against 3 for
// disable and 0 for received.
constexpr NotificationCounts kBasicNotificationCases[] = {
    {"funcTCF013:password:toHome:withTimeout:", 1, 0, 0, false, false},
    {"funcTCF014:password:toHome:withTimeout:", 3, 0, 1, true, true},
    {"funcTCF015:password:toHome:withTimeout:", 3, 3, 0, true, true},
};

// Hands the names, password and timeout to the engine instead of pairing through the frame, and so
// writes the title itself, which titleAndPair would otherwise do.
std::optional<Response> basicNotificationCase(TestCaseFrame& tc, const NotificationCounts& n) {
    auto& engine = tc.engine();
    engine.displayUserLog(tc.testName(), VTDDomora::kLogTitle);
    Response r = engine.basicDCPTestWithNotification(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(),
                                                     n.enable, n.disable, n.received, n.manualChange, n.exactMatch,
                                                     tc.testName());
    engine.displayEndTestMessage(r, tc.testName());
    return r;
}

// TCF018: every notifying characteristic, changed by hand once, sends at least one update.
std::optional<Response> tcf018(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    VTDDomora::CharacteristicList characteristics;
    if (auto collected = engine.collectCharacteristicWithProperties(kNotifying, tc.accessory(), characteristics);
        collected && collected->didFail())
        return collected;
    // Set by the first characteristic that passes. If the tester skipped all of them, or there
    // were none, it stays false and the case ends as not applicable rather than passed. With three
    // characteristics, one verified and two skipped, the case passes.
    bool verified = false;
    for (const auto& c : characteristics) {
        const auto r = engine.notificationVerification(c, 1, 0, 1, true, false);
        if (!r || !r->didFail()) {
            verified = true;
            continue;
        }
        if (r->error()->code == VTDDomora::kErrorCodeNotApplicable) continue;  // the tester skipped it
        // Tested after the skip and before the general failure, so a prompt nobody saw is reported
        // as such and not blamed on the characteristic.
        if (VTDDomora::isUserNotAsked(*r)) return failWithHeading(tc, VTDDomora::kUserNotAskedText);
        return VTDDomora::handleVerificationFailure("Characteristics " + c->localizedDescription() +
                                                    " failed the test.");
    }
    std::optional<Response> r;
    if (!verified) r = VTDDomora::failWithNotApplicableErrorAndDescription("No characteristics verified");
    engine.displayEndTestMessage(r, tc.testName());
    return r;
}

// What a write's completion leaves for the waiting case.
struct WriteOutcome {
    // The completion may run on another thread than the waiting case, so the error is written and
    // read under the lock.
    std::mutex m;
    std::optional<platform::foundation::Error> error;
};

// TCF020, one target/current entry: nothing when it passed, else the case's answer.
std::optional<Response> verifyTargetEntry(TestCaseFrame& tc, const VTDDomora::TargetEntry& entry,
                                          const std::shared_ptr<Semaphore>& s) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    const Value& newValue = entry.targetNewValue;
    const std::string newText = enginelog::describe(newValue);
    (void)engine.enableNotification(Value(true), entry.target);
    // Looked up in the target's own service, because an accessory may hold the same type in
    // several services and another service's state would not follow this target.
    auto current = engine.findCharacteristicWithType(entry.currentType, entry.target->service());
    if (!current) return tc.notApplicable("Characteristic not found: Current", "Characteristic not found: Current");
    (void)engine.enableNotification(Value(true), current);
    // From here on only the current characteristic's updates count.
    engine.setCharUpdateCount(0);
    engine.setCharType(entry.currentType);
    // With the type check on, updates of other types, such as those of the target, whose
    // notifications were enabled above, stay out of the count.
    engine.setSkipCharTypeCheck(false);
    const std::string targetType = entry.target->characteristicType();

    engine.logCreateCheckpoint("Write target state/position with value: " + newText, enginelog::kSuccess);
    auto outcome = std::make_shared<WriteOutcome>();
    entry.target->writeValue(newValue, [outcome, s](std::optional<platform::foundation::Error> error) {
        {
            std::lock_guard lock(outcome->m);
            outcome->error = std::move(error);
        }
        s->signal();
    });
    s->wait();
    std::optional<platform::foundation::Error> writeError;
    {
        std::lock_guard lock(outcome->m);
        writeError = outcome->error;
    }
    // A refused write ends the case before any notification is judged, with the platform's error
    // in the answer and the ERROR verdict rather than FAIL.
    if (writeError) {
        engine.logPassCheckpoint(false, "Write failed with error: " + enginelog::describe(writeError), true, name);
        tc.heading("Failed to write target value");
        engine.displayUserLog(name + " ERROR", VTDDomora::kLogVerdict);
        return Response(Value(), writeError);
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);
    // Nothing signals the semaphore now: the wait lasts the whole window, while updates are counted.
    (void)s->waitFor(kTargetNotificationWindow);

    engine.logCreateCheckpoint("Verifying notification for current characteristic", "Received");
    // One update is enough: 0 fails, 1 or 4 pass. The window runs its full 15 s for each entry,
    // even when an update comes at once, so three entries take at least 45 s.
    if (engine.charUpdateCount() < 1) {
        engine.logPassCheckpoint(false, "Notificaton not received", true, name);
        return VTDDomora::handleVerificationFailure("Notification was not received.");
    }
    engine.logPassCheckpoint(true, "Notification received", false, name);

    // Both characteristics must read back the new value.
    struct ReadBack {
        VTDDomora::CharacteristicRef characteristic;
        std::string checkpoint;
        std::string type;
        bool failLineFirst;
    };
    // The target is read first, and a failure there returns before the current characteristic is
    // read. With 1 written, a target of 1 and a current value of 0 pass the first round and fail
    // the second, whose text gives 0 as the new value and 1 as the original one.
    const ReadBack readBacks[] = {{entry.target, "Verifying target characteristic value", targetType, false},
                                  {current, "Verifying current characteristic value", entry.currentType, true}};
    for (const auto& rb : readBacks) {
        const Value read = engine.readCharacteristic(rb.characteristic, true, name, nullptr);
        engine.logCreateCheckpoint(rb.checkpoint, newText);
        // Null is dealt with before the comparison, so that a read without a value is reported as
        // nil and not as a different value.
        if (read.isNull()) {
            engine.logPassCheckpoint(false, "nil", true, name);
            return VTDDomora::handleVerificationFailure("read value for " + rb.type + " return nil.");
        }
        if (read != newValue) {
            const std::string readText = enginelog::describe(read);
            if (rb.failLineFirst) tc.detail("FAIL");
            engine.logPassCheckpoint(false, readText, true, name);
            return VTDDomora::handleVerificationFailure("new value for " + rb.type + " is " + readText +
                                                        ", different from original value of " + newText);
        }
        engine.logPassCheckpoint(true, enginelog::describe(read), false, name);
    }
    return std::nullopt;
}

// TCF020: for every target characteristic, a write makes its current characteristic notify, and
// both read back the new value.
std::optional<Response> tcf020(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    // One semaphore serves all entries: each write's wait consumes its own signal, so the next
    // entry starts at zero.
    auto s = Semaphore::make(0);
    const auto entries = engine.findTargetCurrentCharacteristicsInAccessory(tc.accessory(), &tc.lastResponse());
    if (entries.empty()) {
        return tc.notApplicable("No target state/position current state/position found",
                                "No target state/position current state/position found. Test case not applicable.");
    }
    for (const auto& entry : entries) {
        // An entry that lacks one of its parts is passed over.
        if (!entry.target || entry.targetNewValue.isNull() || entry.currentType.empty()) continue;
        if (auto answered = verifyTargetEntry(tc, entry, s)) return answered;
    }
    engine.displayUserLog(tc.testName() + " PASS", VTDDomora::kLogVerdict);
    return Response();
}

// TCF030: notifications enabled on every notifying characteristic still arrive after the
// accessory has slept.
std::optional<Response> tcf030(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    if (tc.titleAndPair(true)) return failWithHeading(tc, "Failed to pair with accessory");
    if (engine.verifyReadInfoSvcInAccessory(tc.accessory(), tc.testName(), true).didFail())
        return failWithHeading(tc, "Failed to read from accessory");

    tc.heading("Enabling all notifications");
    VTDDomora::CharacteristicList characteristics;
    const auto collected = engine.collectCharacteristicWithProperties(kNotifying, tc.accessory(), characteristics);
    // Finding nothing to enable is a failure here, whereas TCF018 ends as not applicable when it
    // collected none without an error.
    if (characteristics.empty() || (collected && collected->didFail()))
        return failWithHeading(tc, "Failed to find a characteristic that supports notifications");
    // All are enabled before the tester is asked to wait, so the sleep falls between enabling and
    // checking; a single refusal ends the case.
    for (const auto& c : characteristics) {
        const auto service = c->service();
        const std::string where = c->localizedDescription() + " in service " +
                                  (service ? service->localizedDescription() : std::string(enginelog::kNull));
        engine.logCreateCheckpoint("Enabling notifications for " + where, enginelog::kSuccess);
        if (!engine.enableNotification(Value(true), c)) {
            engine.logPassCheckpoint(false, enginelog::kFailure, true, tc.testName());
            return VTDDomora::handleVerificationFailure("Failed to enable notifications for " + where);
        }
        engine.logPassCheckpoint(true, enginelog::kSuccess, false, tc.testName());
    }
    tc.heading("All notifications enabled");

    if (auto notAsked = askOperator(tc, kManualChangeTitle,
                                    "Please wait for at least 30 second for the accessory to enter low power/sleep "
                                    "mode. Once ready, tap OK to proceed."))
        return notAsked;

    std::optional<Response> last;
    for (const auto& c : characteristics) {
        // The first number is 0 where TCF018 gives 1: this case enabled the notifications itself
        // before the sleep, and enabling them again here would hide whether they lasted.
        last = engine.notificationVerification(c, 0, 0, 1, true, false);
        if (!last || !last->didFail()) continue;
        // A skipped characteristic fails here too: the case is about every one of them.
        if (VTDDomora::isUserNotAsked(*last)) return failWithHeading(tc, VTDDomora::kUserNotAskedText);
        return failWithHeading(tc, "Notification verification failed for " + c->localizedDescription());
    }
    engine.displayUserLog(tc.testName() + " PASS", VTDDomora::kLogVerdict);
    return last;
}

}  // namespace

void NotificationCases::registerIn(EngineOperations& operations) {
    // The lambda keeps a reference to the row, not a copy; that holds because the table has static
    // storage. Changing the loop variable to a copy would leave the reference dangling.
    for (const auto& counts : kBasicNotificationCases)
        addFunctionalCase(operations, counts.selector,
                          [&counts](TestCaseFrame& tc) { return basicNotificationCase(tc, counts); });
    addFunctionalCase(operations, "funcTCF018:password:toHome:withTimeout:", tcf018);
    addFunctionalCase(operations, "funcTCF020:password:toHome:withTimeout:", tcf020);
    addFunctionalCase(operations, "funcTCF030:password:toHome:withTimeout:", tcf030);
}

}  // namespace vetrix
