/*
 * Runs two protocol test cases against a lock and an outlet, mixing controller writes with prompts
 * that ask a person to act on the device. Each case looks up its service and characteristics on
 * the test-run worker and returns early when one is missing or refused. In the lock case the
 * worker and the main queue take turns: the worker presents an alert and blocks on a semaphore,
 * then the main queue judges the notification counters and signals. The shared outcome object
 * carries the result back, so it must be filled before that signal. The outlet case reads and
 * judges its value on the worker itself.
 */
#include "app/testcases/protocol/LockAndOutletCases.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

namespace home = platform::home;
using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;
using trelmo::Response;

namespace {

constexpr const char* kManualChangeTitle = "Manual Change Required";
constexpr const char* kNoServiceText = "This test does not cover accessories with this service type";
constexpr const char* kNoCharacteristicText = "This test does not cover accessories with this characteristic type";

// What the "OK" of TCH015's manual changes records for the case: written on the main queue before
// the case is released, read by the case after; the mutex keeps that order visible to the thread
// sanitizer as well.
struct ManualOutcome {
    // Guards the three fields below, which both the main queue and the worker touch.
    std::mutex m;
    // Text of the latest check; it becomes the response's value when the manual phase ends.
    std::string description;
    // Empty as long as no check has failed. Its presence stops the loop over the positions and
    // turns the verdict into FAIL.
    std::optional<Error> error;
    // Starts true and is cleared only by the callback given along with the alert, so a normal run
    // never has to set it.
    bool shown = true;
};

// The checks of one manual change, on the main queue once the pause is over: both counters are
// checked; a passing second check overwrites the description but never clears the error.
void checkManualChange(VTDDomora& engine, ManualOutcome& outcome) {
    // `missed` serves twice, as the recorded description and as the text of the failure error, so
    // the two agree for a failed check.
    struct Check {
        const char* heading;
        std::int64_t count;
        const char* missed;
        const char* received;
    };
    // Both counts are copied when the array is built. An update that arrives while the first check
    // is being logged therefore does not change the second.
    const Check checks[] = {
        {"Checking notifications for characteristic 'Lock Target State'", engine.charUpdateCount(),
         "Notification for Lock Target State Characteristic was not received.",
         "Notification for Lock Target State Characteristic was received successfully."},
        {"Checking notification for characteristic 'Lock Current State'", engine.charUpdateCount2(),
         "Notification for Lock Current State Characteristic was not received.",
         "Notification for Lock Current State Characteristic was received successfully."},
    };
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        const Check& c = checks[i];
        engine.displayUserLog(c.heading, VTDDomora::kLogDetail);
        engine.displayUserLog("Expected: Notification received", VTDDomora::kLogDetail);
        if (i == 0)
            trelmo::logToFacility("GENERAL", platform::oslog::LogType::Debug,
                                  "self.charUpdateCount = " + std::to_string(c.count));
        // One change may be notified more than once, so counts of 1, 2 or more pass alike and only
        // 0 fails.
        const bool received = c.count >= 1;
        {
            // The mutex is held just for the two assignments and released before the log calls, so
            // the worker is never kept waiting behind the display.
            std::lock_guard lock(outcome.m);
            outcome.description = received ? c.received : c.missed;
            if (!received) outcome.error = TestCaseFrame::failureError(c.missed);
        }
        engine.displayUserLog(received ? "Actual: Notification received" : "Actual: Notification not received",
                              VTDDomora::kLogDetail);
        engine.displayUserLog(received ? "PASS" : "FAIL", VTDDomora::kLogDetail);
    }
}

// Tests lock notifications in two phases that share one semaphore: first the controller writes the
// target state and the worker judges the counter, then a person turns the lock and the main queue
// judges two counters. Any early return before the alerts leaves the second phase unstarted.
Response funcTCH015(TestCaseFrame& tc) {
    VTDDomora& engine = tc.engine();
    const std::string& name = tc.testName();
    const auto lock = engine.findServiceWithType(std::string(home::DXServiceTypeLockMechanism), tc.accessory());
    if (!lock) return tc.notApplicable("Test case not applicable", kNoServiceText);
    const std::string targetType = home::DXCharacteristicTypeTargetLockMechanismState;
    const std::string currentType = home::DXCharacteristicTypeCurrentLockMechanismState;

    // Notifications on, after the line `asking`: a refusal ends the case.
    const auto enable = [&](const VTDDomora::CharacteristicRef& c, const std::string& asking,
                            const std::string& shownName) -> std::optional<Response> {
        tc.heading(asking + " notifications for characteristic '" + shownName + "'");
        const std::string refused = "Failed to enable notifications for characteristic '" + shownName + "'";
        if (!engine.enableNotification(Value(1), c)) {
            tc.heading(refused);
            return tc.fail(refused + ".");
        }
        tc.heading("Notifications for characteristic '" + shownName + "' enabled");
        return std::nullopt;
    };
    const auto target = engine.findCharacteristicWithType(targetType, lock);
    if (!target) return tc.notApplicable("Characteristic not available: Target Lock State", kNoCharacteristicText);
    if (auto refused = enable(target, "Enabling", "Lock Target State")) return *refused;
    const auto current = engine.findCharacteristicWithType(currentType, lock);
    if (!current) return tc.notApplicable("Characteristic not available: Target Current State", kNoCharacteristicText);
    if (auto refused = enable(current, "Enable", "Lock Current State")) return *refused;

    // The controller's writes: what is counted are the updates of Lock Current State, although the
    // lines name Lock Target State.
    engine.setCharType(currentType);
    // Starts at 0, so a wait blocks until somebody signals. The timed waits of the first phase end
    // without taking a signal, and the count is still 0 when the first alert goes up; a leftover
    // signal would let the worker pass before the person had answered.
    const auto wait = Semaphore::make(0);
    const std::string accessoryName = enginelog::textOrNull(tc.accessoryName());
    if (!tc.accessoryName() || !engine.pairedUniqueIDForName(*tc.accessoryName())) {
        const std::string text = "Accessory " + accessoryName + " is not paired.";
        return Response(Value(text), TestCaseFrame::failureError(text));
    }
    // Puts the lock into state 0 first, so that the 1 and 0 written in the loop each ask for a
    // change. The counter is reset only after this write, which keeps updates already counted for
    // it out of the result.
    tc.lastResponse() = engine.writeValue(Value(0), target, true, name);
    if (tc.lastResponse().didFail()) return tc.lastResponse();
    engine.setCharUpdateCount(0);  // once, for both writes
    for (const int v : {1, 0}) {
        tc.heading("Writing " + std::to_string(v) + " to characteristic 'Lock Target State'");
        tc.lastResponse() = engine.writeValue(Value(v), target, true, name);  // not examined
        (void)wait->waitFor(LockAndOutletCases::kNotificationWait);  // nothing signals it here
        tc.detail("Verifying notifications for Lock Target State");
        if (engine.charUpdateCount() == 0) {
            tc.detail("Actual: Notification not received");
            tc.detail("FAIL");
            return tc.fail("Notification for Lock Target State was not received.");
        }
        tc.detail("Actual: Notification received");
        tc.detail("PASS");
    }

    // The person's changes by hand: both characteristics counted.
    engine.setCharType(targetType);
    // From here the first counter follows Lock Target State and the second Lock Current State.
    // checkManualChange pairs its texts with the counters in this order, so swapping the types
    // would report the wrong characteristic.
    engine.setCharType2(currentType);
    // Shared ownership, because the button handler, the timed block and the alert callback use the
    // outcome on their own schedule and must not depend on a local of this function.
    auto outcome = std::make_shared<ManualOutcome>();
    // The buttons may outlive this run's hold on the engine: they hold it themselves.
    auto held = engine.shared_from_this();
    for (const char* position : {"Locked", "Unlocked"}) {
        const std::string message =
            std::string("Please change the current value of the lock mechanism to ") + position + " Position.";
        auto alert = AlertController::make(kManualChangeTitle, message, AlertControllerStyle::Alert);
        alert->addAction(AlertAction::make(
            "OK", AlertActionStyle::Default, [held, outcome, wait](const std::shared_ptr<AlertAction>&) {
                // The pause runs on the platform clock; the main queue stays free meanwhile.
                Queue::main()->after(LockAndOutletCases::kNotificationWait, [held, outcome, wait] {
                    checkManualChange(*held, *outcome);
                    // Signalled from a further block on the main queue, so work queued there
                    // before it runs first and the worker resumes only after both checks are
                    // recorded.
                    Queue::main()->async([wait] { wait->signal(); });
                });
            }));
        // Reset for each position and before the alert appears. Updates from "Locked" then cannot
        // satisfy the checks for "Unlocked", and a lock turned as soon as the prompt shows is
        // still counted.
        engine.setCharUpdateCount(0);
        engine.setCharUpdateCount2(0);
        engine.displayHeaderView(std::string(kManualChangeTitle), false);
        // If the alert cannot be shown, no button will ever release the worker, so this callback
        // has to signal in its place. The inner scope drops the mutex first, and the worker can
        // take it as soon as it wakes.
        engine.presentAlertViewInMainThread(alert, [outcome, wait] {
            {
                std::lock_guard lock(outcome->m);
                outcome->shown = false;
            }
            wait->signal();
        });
        wait->wait();
        // Held to the end of the loop body and released by `break` as well. The block after the
        // loop locks the same mutex, which is not recursive.
        std::lock_guard lock(outcome->m);
        if (!outcome->shown) break;
        if (outcome->error) break;
    }

    std::string description;
    std::optional<Error> error;
    {
        std::lock_guard lock(outcome->m);
        // Tested before description and error, since without a prompt no check has run for this
        // position.
        if (!outcome->shown) return tc.headingAndFail(DCPTestCases::kPromptNotShownText);
        description = outcome->description;
        error = outcome->error;
    }
    engine.displayUserLog(name + (error ? " FAIL" : " PASS"), VTDDomora::kLogVerdict);
    // After a full pass the value is the text of the last check, "Notification for Lock Current
    // State Characteristic was received successfully.", and the error is empty.
    return Response(Value(description), error);
}

// Switches the outlet on, then runs four prompt-and-read cycles; the first mismatch ends the case
// with a failure.
Response funcTCH017(TestCaseFrame& tc) {
    VTDDomora& engine = tc.engine();
    const std::string& name = tc.testName();
    const auto outlet = engine.findServiceWithType(std::string(home::DXServiceTypeOutlet), tc.accessory());
    if (!outlet) {
        tc.heading("Test case not applicable");
        engine.displayUserLog(name + " SKIP", VTDDomora::kLogVerdict);
        return VTDDomora::failWithNotApplicableErrorAndDescription(kNoServiceText);
    }
    // Without Power State the first write would go to nothing: not applicable, like a missing
    // Outlet In Use, before anything is written.
    const auto power = engine.findCharacteristicWithType(std::string(home::DXCharacteristicTypePowerState), outlet);
    if (!power) return tc.notApplicable("Characteristic not available: Power State", kNoCharacteristicText);
    tc.lastResponse() = engine.writeValue(Value(1), power, true, name);
    if (tc.lastResponse().didFail()) return tc.lastResponse();
    const auto inUse = engine.findCharacteristicWithType(std::string(home::DXCharacteristicTypeOutletInUse), outlet);
    if (!inUse) return tc.notApplicable("Characteristic not available: Outlet In Use", kNoCharacteristicText);

    tc.heading("Verifying characteristic 'Outlet In Use'");
    DCPTestCases prompts(engine);
    // The 5 seconds are left to the person: the code reads the value as soon as the prompt
    // returns.
    constexpr const char* kPlug = "Plug appliance into outlet accessory. Please wait 5 seconds and tap OK.";
    constexpr const char* kUnplug = "Unplug appliance from outlet accessory. Please wait 5 seconds and tap OK.";
    struct Cycle {
        const char* message;
        int expected;
        bool powerOffFirst;
    };
    // `powerOffFirst` marks the moment of switching, not the state. Power is on for cycles 1 and
    // 2, goes off before cycle 3 and stays off for cycle 4, so a plugged-in appliance is expected
    // to read 1 even without power.
    const Cycle cycles[] = {{kPlug, 1, false}, {kUnplug, 0, false}, {kPlug, 1, true}, {kUnplug, 0, false}};
    for (const auto& c : cycles) {
        if (c.powerOffFirst) {
            tc.lastResponse() = engine.writeValue(Value(0), power, true, name);
            if (tc.lastResponse().didFail()) return tc.lastResponse();
        }
        // Must come before the read, because the value is meaningful only after the person has
        // moved the plug and tapped OK.
        if (!prompts.presentPopUPWithOKOnly(kManualChangeTitle, c.message)) return tc.headingAndFail(DCPTestCases::kPromptNotShownText);
        const Value value = engine.readCharacteristic(inUse, true, name, &tc.lastResponse());  // not examined
        const std::string expected = std::to_string(c.expected);
        tc.detail("Checking characteristic value");
        tc.detail("Expected: " + expected);
        tc.detail("Actual: " + enginelog::describe(value));
        // Numeric equality: a bool reads as 0 or 1; no value never matches.
        if (value.number() == std::optional<double>(c.expected)) {
            tc.detail("PASS");
            continue;
        }
        tc.detail("FAIL");
        return tc.fail("'Outlet In Use' characteristic is not " + expected + ".");
    }
    return tc.passWithoutValue();
}

}  // namespace

// Both case functions have internal linkage, so these entries are the only way to reach them from
// outside.
void LockAndOutletCases::registerIn(EngineOperations& operations) {
    addProtocolCase(operations, "funcTCH015:password:toHome:withTimeout:", "", funcTCH015);
    addProtocolCase(operations, "funcTCH017:password:toHome:withTimeout:", "", funcTCH017);
}

}  // namespace vetrix
