/*
 * Checks an accessory's Information service: that the required characteristics are there, that
 * identity texts have the right format, and that three of them survive a reset. The class holds
 * just an engine reference, so results travel through Responses and the caller's Value references.
 * verifyFormat() takes its rule and judgement from InformationFormat and adds the read and the
 * checkpoint. TCH001 pairs by itself and calls verifyFormat() while it walks the service. TCH002
 * runs inside TestCaseFrame::run() and calls readAccessoryInformationValues() once before the
 * accessory is removed and once after it is paired again.
 */
#include "app/testcases/protocol/InformationCases.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/InformationFormat.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;
using platform::foundation::Array;
using platform::foundation::Value;
using trelmo::Response;

namespace {

// The metadata as the debug line shows it.
std::string describeMetadata(const std::optional<home::DXCharacteristicMetadata>& m) {
    // Missing metadata and missing fields both show as kNull, so the debug line has the same shape
    // for every characteristic that has metadata.
    if (!m) return enginelog::kNull;
    auto optional = [](const auto& v) -> std::string {
        if (!v) return enginelog::kNull;
        // The `if constexpr` is needed because the lambda is instantiated for texts and for
        // numbers, and returning a number as std::string wouldn't compile. Texts are shown as they
        // are; numbers go through Value and describe().
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>) return *v;
        else return enginelog::describe(Value(*v));
    };
    return "<DXCharacteristicMetadata format=" + optional(m->format) + " units=" + optional(m->units) +
           " min=" + optional(m->minimumValue) + " max=" + optional(m->maximumValue) +
           " step=" + optional(m->stepValue) + " maxLength=" + optional(m->maxLength) + ">";
}

}  // namespace

Response InformationServiceCases::verifyFormat(const VTDDomora::CharacteristicRef& characteristic,
                                               std::string_view tcName) {
    // A null characteristic is accepted: it gets the name kNull, finds no rule and leaves through
    // the same error as an unknown type, before anything is read.
    const std::string name = characteristic ? characteristic->localizedDescription() : enginelog::kNull;
    const auto rule =
        characteristic ? InformationFormat::ruleForCharacteristicType(characteristic->characteristicType()) : std::nullopt;
    if (!rule) return VTDDomora::errorResponseWithMessage("Unexpected characteristic for format verification: " + name);

    Response read;
    const Value value = engine_.readCharacteristic(characteristic, true, tcName, &read);
    // The decision rests on the read's Response and not on the value. A null value from a read
    // that did not fail goes on to judge(), which finds that it does not conform.
    if (read.didFail()) return read;

    // Opened after the read, because the read writes a checkpoint of its own and the verdict below
    // has to belong to this one.
    engine_.logCreateCheckpoint("Verify format conformity to spec: " + name, rule->expected);
    const auto judgement = InformationFormat::judge(*rule, value, name);
    if (judgement.conforms) {
        // The third argument is false here and true on failure. A conforming value must not end
        // the test, since TCH001 still has other characteristics to go through.
        engine_.logPassCheckpoint(true, "Conform | " + judgement.examined, false, tcName);
        return Response();
    }
    engine_.logPassCheckpoint(false, "Doesn't conform | " + judgement.examined, true, tcName);
    return VTDDomora::errorResponseWithMessage(judgement.failure);
}

Response InformationServiceCases::readAccessoryInformationValues(const VTDDomora::AccessoryRef& accessory,
                                                                 Value& manufacturer, Value& model, Value& serial,
                                                                 std::string_view tcName) {
    const auto service = engine_.findServiceWithType(std::string(home::DXServiceTypeAccessoryInformation), accessory);
    if (!service) return VTDDomora::errorResponseWithMessage("Failed to find Information Service");
    struct Item {
        const char* type;
        const char* name;
        // Points at the caller's reference, so one loop can fill three separate arguments.
        Value* out;
        VTDDomora::CharacteristicRef characteristic;
    };
    Item items[] = {{home::DXCharacteristicTypeManufacturer, "Manufacturer", &manufacturer, nullptr},
                    {home::DXCharacteristicTypeModel, "Model", &model, nullptr},
                    {home::DXCharacteristicTypeSerialNumber, "Serial Number", &serial, nullptr}};
    // A separate loop from the reads, so a service lacking Serial Number is reported before the
    // accessory is asked for Manufacturer or Model.
    for (auto& item : items) {
        item.characteristic = engine_.findCharacteristicWithType(std::string(item.type), service);
        if (!item.characteristic)
            return VTDDomora::errorResponseWithMessage(std::string("Failed to find characteristic: ") + item.name);
    }
    for (auto& item : items) {
        Response read;
        Value value = engine_.readCharacteristic(item.characteristic, true, tcName, &read);
        // A null value stops the loop, and the caller keeps what was already stored. If Model
        // can't be read, `manufacturer` holds its new value while `model` and `serial` are
        // untouched, so callers must check the Response before using any of them.
        if (value.isNull())
            return VTDDomora::errorResponseWithMessage(std::string("Failed to read characteristic: ") + item.name);
        *item.out = std::move(value);
    }
    return Response();
}

// A format failure and a missing characteristic are two separate ways to fail. Formats are checked
// during the walk, so a bad one returns before the list of missing types is judged.
Response InformationServiceCases::funcTCH001(const EngineOperations::Arguments& arguments) {
    TestCaseFrame tc(engine_, "TCH001", arguments);
    const std::string& name = tc.testName();
    // Title and pairing as in the frame, but a failed pairing is handed back without the case's
    // own heading and verdict.
    engine_.displayUserLog(name, VTDDomora::kLogTitle);
    VTDDomora::HomeRef home;
    VTDDomora::AccessoryRef accessory;
    Response paired =
        engine_.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home, accessory, name);
    if (paired.didFail()) return paired;

    // The last Information service of the accessory.
    const auto information = DCPTestCases::fetchInformationService(accessory);
    // Starts with everything required, and the walk strikes out what it finds. Without an
    // Information service nothing is struck out, and the case fails below with all six listed.
    std::vector<std::string> missing = {home::DXCharacteristicTypeIdentify,     home::DXCharacteristicTypeManufacturer,
                                        home::DXCharacteristicTypeSerialNumber, home::DXCharacteristicTypeModel,
                                        home::DXCharacteristicTypeName,         home::DXCharacteristicTypeFirmwareVersion};
    tc.heading("Verifying Information Service");
    if (information) {
        for (const auto& c : information->characteristics()) {
            enginelog::general("character: " + c->localizedDescription());
            enginelog::general("meta: " + describeMetadata(c->metadata()));
            const auto& type = c->characteristicType();
            // Hardware Version has its format checked when present but isn't required. Identify,
            // Manufacturer and Name are required but have no format rule, so passing them to
            // verifyFormat() would fail the case.
            if (type == home::DXCharacteristicTypeFirmwareVersion || type == home::DXCharacteristicTypeHardwareVersion ||
                type == home::DXCharacteristicTypeSerialNumber || type == home::DXCharacteristicTypeModel) {
                Response format = verifyFormat(c, name);
                if (format.didFail()) return format;
            }
            // Removing a type that isn't in the list, such as Hardware Version or a repeated one,
            // changes nothing. If a service has all but Firmware Version, one entry is left and
            // the error names that type.
            missing.erase(std::remove(missing.begin(), missing.end(), type), missing.end());
        }
    }

    engine_.logCreateCheckpoint("Verify required characteristics", "All present");
    if (!missing.empty()) {
        Array list;
        for (const auto& type : missing) list.emplace_back(type);
        const std::string description = "Required characteristic(s) missing from Information Service: " +
                                        enginelog::describe(Value(std::move(list))) + ".";
        // The console gets the short text, while the returned error carries the full list.
        engine_.logPassCheckpoint(false, "Missing required characteristics", true, name);
        return VTDDomora::errorResponseWithMessage(description);
    }
    engine_.logPassCheckpoint(true, "All present", true, name);
    return Response(Value(""));
}

Response InformationServiceCases::funcTCH002(const EngineOperations::Arguments& arguments) {
    // The lambda captures `this` and so must finish before this method returns.
    return TestCaseFrame::run(engine_, "TCH002", arguments, [this](TestCaseFrame& tc) -> Response {
        const std::string& name = tc.testName();
        // Kept apart from the accessory, because they have to outlast its removal and the new
        // pairing.
        Value manufacturer, model, serial;
        // The particular error is replaced by one general text here. The second reading, after the
        // reset, returns its error unchanged.
        if (readAccessoryInformationValues(tc.accessory(), manufacturer, model, serial, name).didFail()) {
            const std::string text = "Failed to get characteristic value from Information Service";
            tc.heading(text);
            return tc.fail(text);
        }

        const std::string accessoryName = enginelog::textOrNull(tc.accessoryName());
        tc.heading("Removing accessory '" + accessoryName + "'");
        // The accessory has to leave the home before the reset, because the case pairs it again
        // afterwards under the same name and home.
        Response removed = engine_.removeAccessory(tc.accessory(), tc.home());
        if (removed.didFail()) {
            const std::string description = "Failed to remove accessory with error = " + enginelog::describe(removed.error());
            tc.heading("Failed to remove accessory '" + accessoryName + "'");
            return tc.fail(description);
        }
        tc.heading("Accessory '" + accessoryName + "' removed");

        if (!DCPTestCases(engine_).presentPopUPWithOKOnly(kResetTitle, kResetMessage)) {
            tc.heading(kResetPromptNotShownText);
            return tc.fail(kResetPromptNotShownText);
        }

        // The second pairing fills these new references. The later reading must use them and not
        // tc.accessory(), which was removed above.
        VTDDomora::HomeRef home;
        VTDDomora::AccessoryRef accessory;
        Response paired = engine_.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home,
                                                 accessory, name);
        if (paired.didFail()) return paired;

        Value manufacturerNow, modelNow, serialNow;
        Response current = readAccessoryInformationValues(accessory, manufacturerNow, modelNow, serialNow, name);
        if (current.didFail()) return current;

        tc.heading("Verifying Manufacturer, Model and Serial Number");
        // The two values are references to the locals above, so a Comparison must not outlive this
        // lambda. The mismatch text is built for each entry, even when the values turn out equal.
        struct Comparison {
            const char* characteristic;
            const Value& initial;
            const Value& now;
            std::string mismatch;
        };
        const auto show = [](const Value& v) { return enginelog::describe(v); };
        const Comparison comparisons[] = {
            {"Manufacturer", manufacturer, manufacturerNow,
             "Manufacturer values are not equal. Initial value = " + show(manufacturer) +
                 ", Current value = " + show(manufacturerNow) + " "},
            {"Model", model, modelNow,
             "Model values are not equal. Initial value = " + show(model) + " Current value = " + show(modelNow) + " "},
            {"Serial Number", serial, serialNow,
             "Serial Numbers are not equal. Initial value = " + show(serial) + " Current value = " + show(serialNow) +
                 " "},
        };
        // Collects all the mismatches and doesn't stop at the first. If Model and Serial Number
        // differ, it holds "\rModel values are not equal..." followed by "\rSerial Numbers are not
        // equal...", and both reach the failure text.
        std::string result;
        for (const auto& c : comparisons) {
            tc.detail(std::string("Checking characteristic '") + c.characteristic + "'");
            tc.detail("Expected: '" + show(c.initial) + "'");
            tc.detail("Actual: '" + show(c.now) + "'");
            if (c.initial == c.now) {
                tc.detail("PASS");
            } else {
                result += "\r" + c.mismatch;
                tc.detail("FAIL");
            }
        }
        // An empty result means that all three matched; the leading "\r" makes sure that any
        // mismatch leaves it non-empty.
        if (!result.empty()) return tc.fail(result);
        result += std::string("\r") + kPersistText;
        return tc.pass(result);
    });
}

// Each call builds a temporary InformationServiceCases around the engine it is given, so nothing
// carries over from one run to the next.
void InformationServiceCases::registerIn(EngineOperations& operations) {
    operations.add(kTCH001Selector, "TCH001",
                   [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<Response> {
                       return InformationServiceCases(engine).funcTCH001(a);
                   });
    operations.add(kTCH002Selector, "TCH002",
                   [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<Response> {
                       return InformationServiceCases(engine).funcTCH002(a);
                   });
}

}  // namespace vetrix
