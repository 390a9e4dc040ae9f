/*
 * Runs two checks that need a person beside the accessory: one asks whether a fan turns the right
 * way, the other compares a lightbulb's values before and after a power cycle. Both functions take
 * a TestCaseFrame, which supplies the engine, the test name and the accessory. A step that fails
 * returns its Response at once, so the steps after it don't run. The fan case keeps its latest
 * write, and the lightbulb case its latest read, in the frame's lastResponse(). registerIn() hands
 * both functions to the engine's operations.
 */
#include "app/testcases/protocol/FanAndLightbulbCases.h"

#include <string>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;
using platform::foundation::Value;
using trelmo::Response;

namespace {

constexpr const char* kManualChangeTitle = "Manual Change Required";

// A failed write ends the case with `message` and the write's error; the write's checkpoint has
// written the failure and the fail verdict.
Response writeFailed(const std::string& message, const Response& write) {
    // With the message "Failed to turn on Power State characteristic in Fan Service." the text
    // becomes that sentence, then " Error = ", the described error and a full stop. The same text
    // serves as the Response's value and as its failure error.
    const std::string text = message + " Error = " + enginelog::describe(write.error()) + ".";
    return Response(Value(text), TestCaseFrame::failureError(text));
}

// The two lambdas `write` and `ask` return an empty optional to go on and a Response to stop,
// which is why each call below sits in an `if (auto failed = ...)`. Keep that convention when
// adding a step, or its failure will be dropped.
Response funcTCH009(TestCaseFrame& tc) {
    VTDDomora& engine = tc.engine();
    const std::string& name = tc.testName();
    const auto fan = DCPTestCases::fetchServiceFromAccessory(tc.accessory(), home::DXServiceTypeFan);
    // This branch writes its own heading and verdict, because the heading is shorter than the
    // returned message, which also carries the accessory name. The not-applicable code in the
    // error is what sets this result apart from an ordinary failure.
    if (!fan) {
        const std::string message = "Failed to find Fan Service in accessory: " + enginelog::textOrNull(tc.accessoryName());
        tc.heading("Failed to find Fan Service");
        engine.displayUserLog(name + " Not Applicable", VTDDomora::kLogVerdict);
        return Response(Value(message), TestCaseFrame::failureError(message, VTDDomora::kErrorCodeNotApplicable));
    }
    const auto direction =
        DCPTestCases::fetchCharacteristicsFromService(fan, home::DXCharacteristicTypeRotationDirection);
    // Checked before the first prompt, so a fan that can't be told a direction fails without
    // anyone being asked to stand clear.
    if (!direction) {
        return tc.headingAndFail("Failed to find Rotation Direction characteristic in Fan Service.");
    }
    DCPTestCases prompts(engine);
    // The person must confirm before the first write, since that write starts the blades.
    if (!prompts.presentPopUPWithOKOnly(
            kManualChangeTitle, "Please stand clear of the fan blades during the test, and choose OK when you are ready."))
        return tc.headingAndFail(DCPTestCases::kPromptNotShownText);
    const auto power = DCPTestCases::fetchCharacteristicsFromService(fan, home::DXCharacteristicTypePowerState);
    if (!power) {
        return tc.headingAndFail("Failed to find Power State characteristic in Fan Service.");
    }

    // Each write: its detail line, then the write; a failure ends the case with its own text.
    const auto write = [&](const char* line, const Value& value, const auto& characteristic,
                           const char* failure) -> std::optional<Response> {
        tc.detail(line);
        Response written = engine.writeValue(value, characteristic, true, name);
        // Stored before the failure check, so the frame holds the Response of a failed write as
        // well as of a good one.
        tc.lastResponse() = written;
        if (written.didFail()) return writeFailed(failure, written);
        return std::nullopt;
    };
    // Each question: its check lines, then Yes passes it and No ends the case with the prompt's
    // Response.
    struct Question {
        // The expected line is written before the question is asked. Exactly one of the two actual
        // lines follows the person's answer.
        const char* expected;
        const char* message;
        const char* success;
        const char* failure;
        const char* actualNo;
        const char* actualYes;
    };
    const auto ask = [&](const Question& q) -> std::optional<Response> {
        tc.detail("Checking rotation direction of Fan Service");
        tc.detail(q.expected);
        Response answer = prompts.presentPopUpWithYesAndNo("Result Verification", q.message, q.success, q.failure);
        // This test has to come before didFail(). An unshown prompt is reported with its own text
        // here, and would otherwise risk being logged as the person having seen the wrong
        // rotation.
        if (answer.response() == Value(DCPTestCases::kPromptNotShownText)) return tc.headingAndFail(DCPTestCases::kPromptNotShownText);
        if (answer.didFail()) {
            tc.detail(q.actualNo);
            tc.detail("FAIL");
            engine.displayUserLog(name + " FAIL", VTDDomora::kLogVerdict);
            // The prompt's own Response goes back unchanged, so the FAIL detail and the verdict
            // line have to be written here first.
            return answer;
        }
        tc.detail(q.actualYes);
        tc.detail("PASS");
        return std::nullopt;
    };

    // Power comes first because the direction can only be judged on turning blades.
    if (auto failed = write("Writing 1 to Power State characteristic", Value(1), power,
                            "Failed to turn on Power State characteristic in Fan Service."))
        return *failed;
    if (auto failed = write("Writing 0 to Rotation Direction characteristic", Value(0), direction,
                            "Failed to write 0 to Rotation Direction characteristics in Fan Service."))
        return *failed;
    if (auto failed =
            ask({"Expected: Clockwise",
                 "Power State is on and Rotation Direction has been set to 0. Is the fan rotating in the clockwise "
                 "direction?",
                 "The Fan is rotating in the clockwise direction after Rotation Direction set to 0.",
                 "The Fan is not rotating in the clockwise direction after Rotation Direction set to 0.",
                 "Actual: Fan is not rotating clockwise", "Actual: Clockwise"}))
        return *failed;
    // Asking for both directions catches a fan that ignores the characteristic: one that turns
    // clockwise whatever is written passes the first question and fails the second.
    if (auto failed = write("Writing 1 to Rotation Direction characteristic", Value(1), direction,
                            "Failed to write 1 to Rotation Direction characteristics in Fan Service."))
        return *failed;
    if (auto failed =
            ask({"Expected: Counterclockwise",
                 "Rotation Direction has been set to 1. Is the fan rotating in the counterclockwise direction?",
                 "The fan is rotating in the counterclockwise direction after Rotation Direction set to 1.",
                 "The fan is not rotating in the counterclockwise direction after Rotation Direction set to 1.",
                 "Actual: Fan is not rotating counterclockwise", "Actual: Counterclockwise"}))
        return *failed;
    if (auto failed = write("Writing 0 to Power State characteristic", Value(0), power,
                            "Failed to turn off Power State characteristic in Fan Service."))
        return *failed;
    return tc.pass("Test case TCH009 is successful.");
}

// Reads three values, has the accessory power cycled, reads them again and then compares. All the
// second reads finish before the first comparison, so a failed read ends the case before any value
// is judged.
Response funcTCH012(TestCaseFrame& tc) {
    VTDDomora& engine = tc.engine();
    const std::string& name = tc.testName();
    const auto light = engine.findServiceWithType(std::string(home::DXServiceTypeLightbulb), tc.accessory());
    if (!light)
        return tc.notApplicable("Test case not applicable", "This test does not cover accessories with this service type");
    struct Reading {
        const char* characteristic;
        const char* type;
        const char* firstLine;
        const char* firstFailure;
        const char* secondFailure;
        // Filled by the first pass and used again after the power cycle, so the second pass does
        // no search of its own.
        VTDDomora::CharacteristicRef found;
        Value before, after;
    };
    // The array can't be const, because the loops store the characteristic and both values in its
    // entries. The order here is the order of reading and of comparing.
    Reading readings[] = {
        {"Hue", home::DXCharacteristicTypeHue, "Reading characteristic: Hue", "Failed to retrieve Hue value",
         "Failed to read Hue value.", nullptr, {}, {}},
        {"Saturation", home::DXCharacteristicTypeSaturation, "Reading characteristic Saturation",
         "Failed to retrieve Saturation value", "Failed to read Saturation value", nullptr, {}, {}},
        {"Brightness", home::DXCharacteristicTypeBrightness, "Reading characteristic Brightness",
         "Failed to retrieve Brightness value", "Failed to read Brightness value", nullptr, {}, {}},
    };
    // A read without value ends the case with its failure text alone: the read's checkpoint has
    // written why, and the fail verdict.
    const auto read = [&](const VTDDomora::CharacteristicRef& c, Value& into) {
        // Success is judged by the value being non-null. The read's Response goes to
        // lastResponse() and isn't looked at here.
        into = engine.readCharacteristic(c, true, name, &tc.lastResponse());
        return !into.isNull();
    };

    tc.heading("Verifying read operation");
    // Search and read alternate for each entry. An accessory without Brightness is therefore found
    // not applicable only after Hue and Saturation have been read.
    for (auto& r : readings) {
        tc.detail(r.firstLine);
        r.found = engine.findCharacteristicWithType(std::string(r.type), light);
        if (!r.found)
            return tc.notApplicable(std::string("Characteristic not available: ") + r.characteristic,
                                    "This test does not cover accessories with this characteristic type");
        if (!read(r.found, r.before))
            return Response(Value(r.firstFailure), TestCaseFrame::failureError(r.firstFailure));
    }

    if (!DCPTestCases(engine).presentPopUPWithOKOnly(kManualChangeTitle, "Please power cycle the paired accessory."))
        return tc.headingAndFail(DCPTestCases::kPromptNotShownText);

    for (auto& r : readings) {
        tc.detail(std::string("Read '") + r.characteristic + "'");
        if (!read(r.found, r.after))
            return Response(Value(r.secondFailure), TestCaseFrame::failureError(r.secondFailure));
    }

    tc.heading("Verifying characteristic values");
    for (const auto& r : readings) {
        tc.detail(std::string("Checking '") + r.characteristic + "'");
        tc.detail("Expected: " + enginelog::describe(r.before));
        tc.detail("Actual: " + enginelog::describe(r.after));
        // Values must be equal as Value compares them, and no tolerance is added. Hue 120 before
        // and 120 after passes and the loop goes on; 120 before and 0 after ends the case with
        // "Hue values are not equal", and Saturation and Brightness are then not compared.
        if (r.after == r.before) {
            tc.detail("PASS");
            continue;
        }
        tc.detail("FAIL");
        return tc.fail(std::string(r.characteristic) + " values are not equal");
    }
    return tc.passWithoutValue();
}

}  // namespace

// The case functions are local to this source, so these entries are the way to reach them. A new
// case here needs its own line.
void FanAndLightbulbCases::registerIn(EngineOperations& operations) {
    addProtocolCase(operations, "funcTCH009:password:toHome:withTimeout:", "", funcTCH009);
    addProtocolCase(operations, "funcTCH012:password:toHome:withTimeout:", "", funcTCH012);
}

}  // namespace vetrix
