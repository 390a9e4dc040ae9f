/*
 * Runs thermostat checks that need a person at the device: it reads values through the engine,
 * asks for a change in an alert, reads again and compares. A case function first finds the
 * thermostat service, then hands it to a walk-through, which blocks its thread on a semaphore at
 * each alert until a main-queue block or the not-shown callback releases it. That is why the
 * questions and alerts refuse to start on the main queue. Failures travel back as a Response
 * holding the text both as value and as error. The supported-mode answer lives in the engine, so
 * the case that asks for it clears it before and after.
 */
#include "app/testcases/protocol/ThermoStatTestCase.h"

#include <charconv>
#include <iterator>
#include <mutex>
#include <optional>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

namespace home = platform::home;
using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

namespace {

// The ending of a walk-through whose alert no test screen showed: a heading of the text, and the
// failure.
trelmo::Response notShown(VTDDomora& engine) {
    const std::string text = DCPTestCases::kPromptNotShownText;
    engine.displayUserLog(text, VTDDomora::kLogHeading);
    return trelmo::Response(platform::foundation::Value(text), TestCaseFrame::failureError(text));
}

}  // namespace

std::int64_t ThermoStatTestCase::fetchSupportedHeatingCoolingMode() {
    // A stored answer is returned before the queue check, so a call that needs no question works
    // on any queue.
    if (const std::int64_t mode = engine_.supportedHeatingCoolingMode(); mode != 0) return mode;
    // The buttons release the wait through a block on the main queue. Waiting on that same queue
    // would keep the block from ever running.
    if (Queue::isMainQueue()) {
        PLATFORM_DEBUG_ASSERT(false, "The supported-mode question called on the main queue: it would wait forever");
        enginelog::general("The supported-mode question called on the main queue; not shown");
        return 0;
    }
    // Starts at 0, so the wait below blocks until a button or the not-shown callback signals.
    auto wait = Semaphore::make(0);
    // The engine outlives the question (it is held for the process), but a test may discard it:
    // the buttons hold it by shared_ptr.
    auto engine = engine_.shared_from_this();
    auto alert = AlertController::make(kModeQuestionTitle, kModeQuestionMessage, AlertControllerStyle::Alert);
    // The numbers are what the engine stores and what TCH020 branches on: 3 is neither 1 nor 2, so
    // it passes both of that case's tests and runs both walk-throughs.
    const std::pair<const char*, std::int64_t> buttons[] = {
        {"Heating Only", 1}, {"Cooling Only", 2}, {"Heating Cooling", 3}};
    for (const auto& [title, mode] : buttons) {
        // The init-capture gives the handler its own copy of the structured binding, which the
        // nested block can capture in turn. The loop variable is gone by the time a button is
        // tapped.
        alert->addAction(AlertAction::make(title, AlertActionStyle::Default,
                                           [wait, engine, mode = mode](const std::shared_ptr<AlertAction>&) {
                                               // Storing the mode and signalling happen in one
                                               // block and in this order, so the worker finds the
                                               // answer already in the engine when it wakes.
                                               // Signalling first could let it read 0.
                                               Queue::main()->async([wait, engine, mode] {
                                                   engine->setSupportedHeatingCoolingMode(mode);
                                                   wait->signal();
                                               });
                                           }));
    }
    // Not shown: released at once, the mode left 0.
    engine_.presentAlertViewInMainThread(alert, [wait] { wait->signal(); });
    wait->wait();
    // Read from the engine because the wait has two ways to end: after a tap this is the chosen
    // mode, after an alert that was not shown it is still 0.
    return engine_.supportedHeatingCoolingMode();
}


// --- The walk-throughs ---------------------------------------------------------------------------

namespace {

using platform::foundation::Error;

// What an alert's "OK" records for the waiting walk-through: written on the main queue before the
// release, read by the walk-through after it; the mutex keeps that order visible to the thread
// sanitizer as well.
struct AlertOutcome {
    std::mutex m;
    // Starts true and is cleared only by the not-shown callback, so a tap on "OK" need not touch
    // it.
    bool shown = true;
    std::string description;
    // Doubles as the flag for a recorded failure: while it is empty, the description means
    // nothing.
    std::optional<Error> error;
};

// The failing Response of `text`: the text as value and the DomoraCert 1 error.
trelmo::Response failWith(const std::string& text) {
    return trelmo::Response(Value(text), TestCaseFrame::failureError(text));
}

// Shows a thermostat alert (one "OK") and waits for it without limit: true once tapped, false at
// once when nothing showed it.  With `failure`, the "OK" records the message there as the
// walk-through's failure before it queues the release.
bool showAlert(VTDDomora& engine, const std::string& title, const std::string& message,
               const std::shared_ptr<AlertOutcome>& failure = nullptr) {
    // Returning false here looks to the caller like an alert that no screen showed, so the
    // walk-through ends the same way. A passed-in failure record stays untouched.
    if (Queue::isMainQueue()) {
        PLATFORM_DEBUG_ASSERT(false, "A thermostat alert called on the main queue: it would wait forever");
        enginelog::general("A thermostat alert called on the main queue; not shown");
        return false;
    }
    auto wait = Semaphore::make(0);
    // The handlers need somewhere to note whether the alert was shown, so a private outcome stands
    // in when the caller gives none. It is shared because the handlers hold it as well as this
    // function.
    auto outcome = failure ? failure : std::make_shared<AlertOutcome>();
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    // Taken from the parameter, since the outcome itself is never null and cannot tell whether a
    // failure is wanted.
    const bool records = failure != nullptr;
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default,
                                       [wait, outcome, records, message](const std::shared_ptr<AlertAction>&) {
                                           if (records) {
                                               // The record is complete before the release is
                                               // queued, so the woken worker sees it. A second
                                               // alert on the same record overwrites the first,
                                               // which is how the last failure wins.
                                               std::lock_guard lock(outcome->m);
                                               outcome->description = message;
                                               outcome->error = TestCaseFrame::failureError(message);
                                           }
                                           Queue::main()->async([wait] { wait->signal(); });
                                       }));
    engine.presentAlertViewInMainThread(alert, [wait, outcome] {
        {
            // The inner scope drops the lock before the signal, so the worker does not wake into a
            // mutex that is still held.
            std::lock_guard lock(outcome->m);
            outcome->shown = false;
        }
        wait->signal();
    });
    wait->wait();
    std::lock_guard lock(outcome->m);
    return outcome->shown;
}

}  // namespace

bool ThermoStatTestCase::verifyTwoTemperatures(const Value& first, const Value& second, int expectedResult) {
    // Values that give no number count as 0, so callers rule out null reads first. The comparison
    // uses the full doubles, not the displayed text: 21.501 and 21.504 both print as 21.50 but
    // still order as -1.
    const double a = first.numberOr(0), b = second.numberOr(0);
    // A target of 23 against a room of 21.5 gives 1, which matches an expected 1 only. Equal
    // values give 0 and so fail a test for -1 or 1; callers that accept equality ask a second time
    // with 0.
    const int ordering = a < b ? -1 : (a > b ? 1 : 0);
    return ordering == expectedResult;
}

std::string ThermoStatTestCase::getHeatingCoolingDisplay(std::int64_t state) {
    static constexpr const char* kDisplays[] = {"Off", "Heat", "Cool", "Auto"};
    // Both bounds guard the array index, as the state may come from outside the table: 2 gives
    // "Cool", while 4 gives "4" and -1 gives "-1".
    if (state >= 0 && state < static_cast<std::int64_t>(std::size(kDisplays))) return kDisplays[state];
    return std::to_string(state);
}

std::string ThermoStatTestCase::newTemperatureFormat(const Value& number) {
    // to_chars is locale-independent: "." in every locale.
    const float x = static_cast<float>(number.numberOr(0));
    // Ample for any finite float: the largest has 39 digits before the point, and sign, point and
    // two decimals bring it to 43 characters.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    if (end.ec != std::errc()) return "0.00";
    // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
    return std::string(text, end.ptr);
}

trelmo::Response ThermoStatTestCase::readModeSettingAndVerify(std::int64_t state, const ServiceRef& thermostat,
                                                             bool /*expectSuccess*/, std::string_view tcName) {
    const auto current =
        engine_.findCharacteristicWithType(std::string(home::DXCharacteristicTypeCurrentHeatingCooling), thermostat);
    // A missing characteristic or a null read fails without an alert; only a wrong mode is shown
    // to the person.
    if (!current) return failWith("Characteristic not found: Current Heating Cooling");
    Response read;
    const Value value = engine_.readCharacteristic(current, true, tcName, &read);
    if (value.isNull()) return failWith("Failed to read Current Heating Cooling mode.");
    // Compared as optionals, so a value with no number is a mismatch. Falling back to 0 would let
    // such a value pass as Off when `state` is 0.
    if (value.number() == std::optional<double>(static_cast<double>(state))) return Response(Value(), std::nullopt);
    const std::string message = "Heating Cooling Mode is not " + getHeatingCoolingDisplay(state) + ".";
    if (!showAlert(engine_, kErrorTitle, message)) return notShown(engine_);
    return failWith(message);
}

trelmo::Response ThermoStatTestCase::verifyHeatingCoolingMode(std::int64_t mode, const ServiceRef& thermostat,
                                                             bool expectSuccess, std::string_view tcName) {
    // Any mode other than 1 takes the cooling words and directions, while the state check further
    // down compares with the number as passed. Callers must therefore keep to 1 and 2.
    const bool heat = mode == 1;
    const std::string modeWord = heat ? "heat" : "cool";
    const std::string targetDirection = heat ? "above" : "below";
    // Orders the target against the first room reading. Heating from 21.5 needs a target such as
    // 23 (ordering 1), cooling one such as 20 (ordering -1).
    const int targetOrdering = heat ? 1 : -1;
    const std::string targetFailureWord = heat ? "higher" : "lower";
    // Orders the later room reading against the first. When heating from 21.5, a second reading of
    // 22 or 21.5 passes and 21 fails.
    const int driftOrdering = heat ? 1 : -1;
    // Names the wrong direction, the opposite of the one asked for, because it is used only in the
    // message about a room that drifted the wrong way.
    const std::string driftWord = heat ? "lower" : "higher";

    const auto current =
        engine_.findCharacteristicWithType(std::string(home::DXCharacteristicTypeCurrentTemperature), thermostat);
    if (!current) return failWith("Characteristic not found: CurrentTemperature");
    Response read;
    const Value first = engine_.readCharacteristic(current, true, tcName, &read);
    if (first.isNull()) {
        engine_.displayHeaderView(std::string("Failed to read Current Temperature"), false);
        return failWith("Failed to read Current Temperature");
    }
    // Text for the messages only; the comparisons below use the unrounded `first`.
    const std::string c1 = newTemperatureFormat(first);
    if (!showAlert(engine_, kSettingTitle,
                   "Current Temperature is " + c1 + ". Please set the heating cooling mode to " + modeWord + "."))
        return notShown(engine_);
    // The mode is read as soon as "OK" is tapped, with no retry, so the person must have set it by
    // then. A wrong mode has already had its alert inside the call, so the Response is passed on
    // unchanged.
    if (Response state = readModeSettingAndVerify(mode, thermostat, expectSuccess, tcName); state.didFail())
        return state;

    if (!showAlert(engine_, kSettingTitle,
                   "Current Temperature is " + c1 + ". Please set Target Temperature " + targetDirection +
                       " current temperature."))
        return notShown(engine_);
    const auto targetCharacteristic =
        engine_.findCharacteristicWithType(std::string(home::DXCharacteristicTypeTargetTemperature), thermostat);
    if (!targetCharacteristic) return failWith("Characteristic not found: Target Temperature");
    const Value target = engine_.readCharacteristic(targetCharacteristic, true, tcName, &read);
    if (target.isNull()) return failWith("Failed to read Target Temperature");
    // An equal target counts as wrong: the thermostat would have nothing to do.
    if (!verifyTwoTemperatures(target, first, targetOrdering)) {
        const std::string message = "Target Temperature is " + newTemperatureFormat(target) + ". It is not " +
                                    targetFailureWord + " than the current temperature of " + c1 + ".";
        if (!showAlert(engine_, kVerificationTitle, message)) return notShown(engine_);
        return failWith(message);
    }

    // Nothing here polls the room or sets a time limit: the tap alone decides when the second
    // reading is taken.
    if (!showAlert(engine_, kVerificationTitle,
                   "Please wait until the Target Temperature is reached and tap OK when you are ready to verify."))
        return notShown(engine_);
    const Value second = engine_.readCharacteristic(current, true, tcName, &read);
    if (second.isNull()) return failWith("Failed to read current temperature.");
    // An unchanged room passes; only a drift the wrong way fails.
    if (!verifyTwoTemperatures(second, first, driftOrdering) && !verifyTwoTemperatures(second, first, 0)) {
        const std::string message = "Current Temperature is " + newTemperatureFormat(second) + ". It is " + driftWord +
                                    " than previous temperature of " + c1;
        if (!showAlert(engine_, kVerificationTitle, message)) return notShown(engine_);
        return failWith(message);
    }
    // With the target reached, the thermostat should have stopped working, so its current state
    // must now read 0. Tapping "OK" while it is still heating ends here with "Heating Cooling Mode
    // is not Off."
    if (Response off = readModeSettingAndVerify(0, thermostat, expectSuccess, tcName); off.didFail()) return off;
    return Response(Value(), std::nullopt);
}

// Works in two steps around one threshold. For heating with a room at 21.5, the threshold must be
// set below it, say 20, and the room then cooled below that, say 19, with the state reading 1. For
// cooling the directions turn round: threshold 23, room 24, state 2.
trelmo::Response ThermoStatTestCase::verifyHeatingCoolingTemperature(std::int64_t mode, const ServiceRef& thermostat,
                                                                    bool expectSuccess, std::string_view tcName) {
    const bool heating = mode == 1;
    const std::string thresholdType =
        heating ? home::DXCharacteristicTypeHeatingThreshold : home::DXCharacteristicTypeCoolingThreshold;
    const std::string thresholdWord = heating ? "heating" : "cooling";
    const std::string thresholdName = heating ? "Heating" : "Cooling";
    const std::string direction = heating ? "lower" : "higher";
    const int ordering = heating ? -1 : 1;  // of the threshold against the room, then of the room against it
    const std::int64_t expectedState = heating ? 1 : 2;
    const std::string sign = heating ? "<" : ">";
    const auto heading = [&](const std::string& text) { engine_.displayUserLog(text, VTDDomora::kLogHeading); };
    const auto detail = [&](const std::string& text) { engine_.displayUserLog(text, VTDDomora::kLogDetail); };

    const std::string currentType = home::DXCharacteristicTypeCurrentTemperature;
    auto current = engine_.findCharacteristicWithType(currentType, thermostat);
    if (!current) return failWith("Characteristic not found: Current Temperature");
    Response read;
    const Value first = engine_.readCharacteristic(current, expectSuccess, tcName, &read);
    if (first.isNull()) return failWith("Failed to read characteristic: Current Temperature");
    const std::string c1 = newTemperatureFormat(first);
    if (!showAlert(engine_, kSettingTitle,
                   "Current Temperature is " + c1 + ". Please set the " + thresholdWord + " threshold to a value that is " +
                       direction + " than the current room temperature."))
        return notShown(engine_);

    const auto threshold = engine_.findCharacteristicWithType(thresholdType, thermostat);
    if (!threshold) {
        heading("Characteristic not found: " + thresholdName + " Threshold");
        return failWith("Characteristic not found: " + thresholdName + " Threshold");
    }
    const Value limit = engine_.readCharacteristic(threshold, true, tcName, &read);
    if (limit.isNull()) {
        heading("Failed to read current Heating/Cooling threshold'");
        return failWith("Failed to read current Heating/Cooling Threshold.");
    }
    const std::string h = newTemperatureFormat(limit);
    // Equal to the room counts as wrong.
    if (!verifyTwoTemperatures(limit, first, ordering)) {
        const std::string message = "Current " + thresholdName + " Threshold is " + h + ". It is not " + direction +
                                    " than the current room temperature of " + c1 + ".";
        if (!showAlert(engine_, kSettingTitle, message)) return notShown(engine_);
        return failWith(message);
    }
    const std::string roomPrompt =
        heating ? "Current Heating Threshold temperature is " + enginelog::describe(limit) +
                      ". Please cool the room to a value that is lower than the current Heating Threshold Temperature. "
                      "Tap OK when you are ready to verify Current Heating Cooling state."
                : "Current Cooling Threshold temperature is " + enginelog::describe(limit) +
                      ". Please heat the room to a value that is higher than the current Cooling Threshold Temperature. "
                      "Tap OK when you are ready to verify Current Heating Cooling state.";
    if (!showAlert(engine_, kSettingTitle, roomPrompt)) return notShown(engine_);

    const auto state =
        engine_.findCharacteristicWithType(std::string(home::DXCharacteristicTypeCurrentHeatingCooling), thermostat);
    if (!state) {
        heading("Characteristic not found: Current Heating Cooling");
        return failWith("Characteristic not found: Current Heating Cooling");
    }
    const Value shown = engine_.readCharacteristic(state, true, tcName, &read);
    if (shown.isNull()) {
        Response failed = failWith("Failed to read current heating cooling mode.");
        heading("Failed to read 'Current Heating Cooling Mode'");
        return failed;
    }
    // The "Error" alerts record their failure themselves; the walk-through goes on after a state
    // mismatch and returns what was recorded last.
    auto failure = std::make_shared<AlertOutcome>();
    // As in the mode check, a value without a number counts as a mismatch.
    if (shown.number() != std::optional<double>(static_cast<double>(expectedState))) {
        if (!showAlert(engine_, kErrorTitle,
                       "Current Heating Cooling Mode is not set to " + getHeatingCoolingDisplay(expectedState) + ".",
                       failure))
            return notShown(engine_);
    }

    current = engine_.findCharacteristicWithType(currentType, thermostat);
    if (!current) {
        heading("Characteristic not found: Current Heating Temperature");
        return failWith("Characteristic not found: Current Heating Temperature");
    }
    // Read after the state, so the reading belongs to the changed room and not to the one seen at
    // the start.
    const Value second = engine_.readCharacteristic(current, true, tcName, &read);
    if (second.isNull()) {
        Response failed = failWith("Failed to read current temperature");
        heading("Failed to read 'Current Temperature'");
        return failed;
    }
    detail("Checking 'Current Temperature'");
    detail("Expected: " + sign + " " + h);
    detail("Actual: " + newTemperatureFormat(second));
    // Equal to the threshold passes.
    if (verifyTwoTemperatures(second, limit, ordering) || verifyTwoTemperatures(second, limit, 0)) {
        detail("PASS");
    } else {
        // If this alert cannot be shown, the not-shown failure is returned even when a state
        // mismatch was recorded before.
        if (!showAlert(engine_, kErrorTitle,
                       "Current Temperature is " + newTemperatureFormat(second) + ". It is not " + direction +
                           " than the " + thresholdName + " Threshold of " + h,
                       failure))
            return notShown(engine_);
        detail("FAIL");
    }
    std::lock_guard lock(failure->m);
    // The "PASS" line above speaks for the temperature alone: after a state mismatch the
    // walk-through still fails here with the mismatch text. When both checks failed, the
    // temperature text is the one returned.
    if (!failure->error) return Response(Value(), std::nullopt);
    return Response(Value(failure->description), failure->error);
}

// --- The cases -----------------------------------------------------------------------------------

namespace {

constexpr const char* kNoThermostatText = "This test does not cover accessories with this service type";

// The thermostat service, or the " SKIP" ending.
std::optional<trelmo::Response> findThermostat(TestCaseFrame& tc, VTDDomora::ServiceRef& thermostat) {
    thermostat = tc.engine().findServiceWithType(std::string(home::DXServiceTypeThermostat), tc.accessory());
    if (thermostat) return std::nullopt;
    tc.heading("Test case not applicable");
    tc.engine().displayUserLog(tc.testName() + " SKIP", VTDDomora::kLogVerdict);
    return VTDDomora::failWithNotApplicableErrorAndDescription(kNoThermostatText);
}

trelmo::Response funcTCH020(TestCaseFrame& tc) {
    VTDDomora& engine = tc.engine();
    VTDDomora::ServiceRef thermostat;
    // Comes before the mode question, so the person is not asked about an accessory that has no
    // thermostat.
    if (auto skipped = findThermostat(tc, thermostat)) return *skipped;
    ThermoStatTestCase thermo(engine);
    // Asked on every run, and forgotten again after.
    engine.setSupportedHeatingCoolingMode(0);
    const std::int64_t modes = thermo.fetchSupportedHeatingCoolingMode();
    // The answer is kept in `modes`, so clearing the engine's copy does not affect the branches
    // below.
    engine.setSupportedHeatingCoolingMode(0);
    // Unanswerable: no walk-through could be shown either.
    if (modes == 0) return tc.headingAndFail(DCPTestCases::kPromptNotShownText);

    trelmo::Response last(Value(), std::nullopt);
    // True for 1 and 3, just as the later test is true for 2 and 3, so an answer of 3 runs heating
    // and then cooling.
    if (modes != 2) {
        tc.heading("Verifying heating mode");
        last = thermo.verifyHeatingCoolingMode(1, thermostat, true, tc.testName());
        if (last.didFail()) return last;
    }
    if (modes != 1) {
        tc.heading("Verifying cooling mode");
        last = thermo.verifyHeatingCoolingMode(2, thermostat, true, tc.testName());
        if (last.didFail()) return last;
    }
    // Reached only when each walk-through that ran has passed, as a failure returns earlier.
    engine.displayUserLog(tc.testName() + " PASS", VTDDomora::kLogVerdict);
    return last;
}

// Shared by both threshold cases, which differ only in `mode`. Unlike TCH020, it writes a verdict
// line for a failure as well as for a pass.
trelmo::Response thresholdCase(TestCaseFrame& tc, std::int64_t mode) {
    VTDDomora& engine = tc.engine();
    VTDDomora::ServiceRef thermostat;
    if (auto skipped = findThermostat(tc, thermostat)) return *skipped;
    if (mode == 2) tc.heading("Verifying heating/cooling temperature");
    const auto r = ThermoStatTestCase(engine).verifyHeatingCoolingTemperature(mode, thermostat, true, tc.testName());
    engine.displayUserLog(tc.testName() + (r.didFail() ? " FAIL" : " PASS"), VTDDomora::kLogVerdict);
    return r;
}

}  // namespace

void ThermoStatTestCase::registerIn(EngineOperations& operations) {
    // The lambdas below fix the mode for the shared function: TCH021 runs it with 2, the cooling
    // threshold, and TCH022 with 1, the heating threshold. Swapping them would run each check
    // under the other's name.
    addProtocolCase(operations, "funcTCH020:password:toHome:withTimeout:", "", funcTCH020);
    addProtocolCase(operations, "funcTCH021:password:toHome:withTimeout:", "",
                    [](TestCaseFrame& tc) { return thresholdCase(tc, 2); });
    addProtocolCase(operations, "funcTCH022:password:toHome:withTimeout:", "",
                    [](TestCaseFrame& tc) { return thresholdCase(tc, 1); });
}

}  // namespace vetrix
