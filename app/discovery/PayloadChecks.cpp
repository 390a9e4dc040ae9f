// The checks the NFC and QR tests apply to what a scan delivered: parameters, the payload of the
// setup URL, its paired bit, the tag's writability, the setup ID's rules, the security class and
// the device ID.
#include <memory>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/EchowayDiscovery.h"
#include "app/discovery/SetupSecrets.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/InformationCases.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;

namespace {

const char* yesNo(bool on) { return on ? "Yes" : "No"; }

// A value of the Information service as a text: the text itself, else its description.
std::string informationText(const Value& value) {
    // A text value is returned as it stands, so the setup ID check searches the raw characters. A
    // null value becomes the fixed null text, which keeps the log lines and messages readable.
    if (const auto* text = value.text()) return *text;
    return value.isNull() ? std::string(enginelog::kNull) : value.description();
}

// The empty test is needed because std::string::find reports an empty part at position 0, which
// would make it count as contained in any text. The search is case-sensitive: "AB12" is found in
// "SN-AB12-9" at position 3, but "ab12" is not.
bool containsText(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

// The result is inverted compared with the other checks: an empty optional means the parameter is
// usable, and a Response is the error to hand back. parameterName only serves to build the
// message.
std::optional<trelmo::Response> DiscoveryOperations::validateParameter(const Value& value,
                                                                       const std::string& parameterName) {
    if (value.isNull()) return VTDDomora::errorResponseWithMessage(parameterName + " is nil");
    // Only a value that holds a text can be empty here. A number or another kind of value has no
    // text pointer and passes once it is known not to be null.
    if (const auto* text = value.text(); text && text->empty())
        return VTDDomora::errorResponseWithMessage(parameterName + " is empty");
    return std::nullopt;
}

// On success the parsed payload is moved into the caller's optional. On either failure that
// optional is left untouched, so callers must look at the error before they dereference it.
trelmo::Response DiscoveryOperations::checkPayload(const std::optional<platform::foundation::Url>& setupURL,
                                                   std::optional<ZOVPayload>& payload, const std::string&) {
    if (!setupURL) {
        (void)engine_.displayUserLog("Setup URL is nil.", VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage("Setup URL is nil");
    }
    // Parsing works on a local object, so a half-parsed payload never reaches the caller.
    ZOVPayload parsed(setupURL);
    if (auto error = parsed.parseSetupPayload()) {
        (void)engine_.displayUserLog("Invalid payload URL.", VTDDomora::kLogHeading);
        // The parser's own error travels along as the Response's error, next to the readable text.
        // checkPairFlagFromScan relies on this to tell a failed parse from a good one and to quote
        // the cause.
        return Response(Value("Parsing Setup Payload failed with error = " + enginelog::describe(error) + "."), error);
    }
    payload = std::move(parsed);
    return Response(Value("Successfully checked payload"));
}

// Compares the paired bit of the scanned setup URL with the expected value. The URL comes from the
// engine, so the scan must have stored it there before this runs. A URL that can't be read ends
// the check before its checkpoint is opened.
trelmo::Response DiscoveryOperations::checkPairFlagFromScan(const Value& expected, const std::string& tcName) {
    const auto url = engine_.setupURL();
    std::optional<ZOVPayload> payload;
    if (Response read = checkPayload(url, payload, tcName); read.error()) {
        // The URL carries the setup code: only its masked form is ever written.
        return VTDDomora::errorResponseWithMessage(
            "Failed to create payload from Setup URL. URL = " +
            (url ? setupsecrets::maskedPayload(url->text) : std::string(enginelog::kNull)) +
            ", error = " + setupsecrets::maskedText(enginelog::describe(read.error())));
    }
    engine_.logCreateCheckpoint("Verifying paired flag", "SUCCESS");
    const bool want = boolValue(expected);
    // The dereference holds because checkPayload returned no error, and it fills the payload on
    // that path. With expected true and a payload whose bit is false, the message reads "Paired
    // from payload = No doesn't match expected result of Yes".
    if (payload->paired == want) {
        engine_.logPassCheckpoint(true, "SUCCESS", false, tcName);
        return Response(Value(std::string("Paired from payload = ") + yesNo(payload->paired) +
                              " match expected result of " + yesNo(want)));
    }
    const std::string message = std::string("Paired from payload = ") + yesNo(payload->paired) +
                                " doesn't match expected result of " + yesNo(want);
    (void)engine_.displayUserLog(message, VTDDomora::kLogHeading);
    // The checkpoint opened above is closed on both paths, here as failed and in the matching
    // branch as passed, before the Response is returned.
    engine_.logPassCheckpoint(false, "FAIL", true, tcName);
    return VTDDomora::errorResponseWithMessage(message);
}

// Writes nothing itself: the caller passes in the outcome of its write attempt, and this compares
// it with the expectation. A refused write is therefore a pass when expectWriteSuccess is false;
// only a difference between the two flags fails.
trelmo::Response DiscoveryOperations::verifyNFCWrite(const std::string& tcName, bool expectWriteSuccess,
                                                     bool actualWriteSuccess) {
    const std::string expected = expectWriteSuccess ? "Writable" : "Not writable";
    engine_.logCreateCheckpoint("Checking if the tag is writable.", expected);
    if (expectWriteSuccess != actualWriteSuccess) {
        auto shown = [](bool writable) { return writable ? "Writable" : "Not Writable"; };
        // With expectWriteSuccess true and actualWriteSuccess false this gives "Write verification
        // failed. Expected Writable, Actual = Not Writable". The same text goes into the
        // checkpoint and into the returned error.
        const std::string message = std::string("Write verification failed. Expected ") + shown(expectWriteSuccess) +
                                    ", Actual = " + shown(actualWriteSuccess);
        engine_.logPassCheckpoint(false, message, true, tcName);
        return VTDDomora::errorResponseWithMessage(message);
    }
    engine_.logPassCheckpoint(true, expected, false, tcName);
    return Response(Value("Write verification successful"));
}

// Passes when the setup ID occurs in none of four texts: model, serial number, accessory name and
// device ID. They are tried in that order and the first hit returns, so the later texts are then
// neither logged nor compared. The home parameter takes no part.
trelmo::Response DiscoveryOperations::checkSetupID(const std::optional<std::string>& setupID,
                                                   const std::shared_ptr<DXHome>&,
                                                   const std::shared_ptr<DXAccessory>& accessory,
                                                   const std::string& tcName,
                                                   const std::optional<std::string>& deviceID) {
    // The device ID is the last text searched, but its absence is reported first, before the
    // accessory is read at all. This also makes the later dereferences of deviceID valid.
    if (!deviceID) return VTDDomora::errorResponseWithMessage("Device ID is nil, can't verify Setup ID");
    // Without a setup ID nothing could be found in the texts, and the check would pass unchecked.
    if (!setupID || setupID->empty()) return VTDDomora::errorResponseWithMessage("Setup ID is nil, can't verify it");
    Value manufacturer, model, serial;
    // One call fills all three values, and its error ends the check because the comparisons below
    // would have nothing real to search. The manufacturer is fetched with the others but is not
    // compared.
    if (Response read = InformationServiceCases(engine_).readAccessoryInformationValues(accessory, manufacturer, model,
                                                                                serial, tcName);
        read.error()) {
        const std::string message = "Failed to get characteristic value from Information service";
        (void)engine_.displayUserLog(message, VTDDomora::kLogHeading);
        (void)engine_.displayUserLog(tcName + " FAIL", VTDDomora::kLogVerdict);
        return VTDDomora::errorResponseWithMessage(message);
    }
    const std::string& id = *setupID;
    const std::string modelText = informationText(model);
    (void)engine_.displayUserLog("Device model: " + modelText, VTDDomora::kLogHeading);
    // For a setup ID "AB12", a model "Lamp-AB12" fails here, while "Lamp-AB-12" goes on, since the
    // characters must stand next to each other.
    if (containsText(modelText, id))
        return VTDDomora::errorResponseWithMessage("Model " + modelText + " contains Setup ID " + id);
    const std::string serialText = informationText(serial);
    (void)engine_.displayUserLog("Serial number: " + serialText, VTDDomora::kLogHeading);
    if (containsText(serialText, id))
        return VTDDomora::errorResponseWithMessage("Serial Number " + serialText + " contains Setup ID " + id);
    // A null accessory gets the null text as its name instead of being dereferenced.
    const std::string name = accessory ? accessory->name() : std::string(enginelog::kNull);
    (void)engine_.displayUserLog("Accessory name: " + name, VTDDomora::kLogHeading);
    if (containsText(name, id))
        return VTDDomora::errorResponseWithMessage("Accessory Name " + name + " contains Setup ID " + id);
    (void)engine_.displayUserLog("Device ID: " + *deviceID, VTDDomora::kLogHeading);
    if (containsText(*deviceID, id))
        return VTDDomora::errorResponseWithMessage("Device ID " + *deviceID + " contains Setup ID " + id);
    return Response(Value("SUCCESS"));
}

// Both values must be present and equal. Two absent values fail as well, because they prove
// nothing about the ID surviving the reset; the message then shows the null text for the missing
// side.
trelmo::Response DiscoveryOperations::checkConsistentSetupIDValues(const std::string& tcName,
                                                                   const std::optional<std::string>& before,
                                                                   const std::optional<std::string>& after) {
    engine_.logCreateCheckpoint("Comparing Setup ID values before and after reset", "Setup IDs are identical");
    if (before && after && *before == *after) {
        engine_.logPassCheckpoint(true, "Setup IDs are identical", false, tcName);
        return Response(Value("Setup IDs are consistent"));
    }
    const std::string message = "Setup ID value before reset is " + enginelog::textOrNull(before) +
                                ", SetupID value after reset is " + enginelog::textOrNull(after);
    engine_.logPassCheckpoint(false, message, true, tcName);
    return VTDDomora::errorResponseWithMessage(message);
}

// The class is derived from the characteristics, not from a service type or category: one
// characteristic that requires device unlock is enough, and the search stops there. A null
// accessory, or one without such a characteristic, gives false.
bool DiscoveryOperations::isSecurityAccessory(const std::shared_ptr<DXAccessory>& accessory) {
    if (!accessory) return false;
    for (const auto& service : accessory->services()) {
        for (const auto& characteristic : service->characteristics()) {
            // Null entries in the characteristic list are skipped instead of being dereferenced.
            if (characteristic && characteristic->requiresDeviceUnlock()) return true;
        }
    }
    return false;
}

trelmo::Response DiscoveryOperations::getDeviceIDFromPayload(const ZOVPayload& payload) {
    const Response scan = scanStatusFlagsForPayload(payload).value_or(Response());
    // A failed scan is shown twice, as a log line with its own description and as a pop-up with a
    // general text. The scan's Response is returned unchanged, so the caller still sees the
    // original error.
    if (scan.error()) {
        (void)engine_.displayUserLog(scan.errorDescription().value_or(""), VTDDomora::kLogHeading);
        (void)DCPTestCases(engine_).presentPopUPWithOKOnly("Error", "Failed to get Device ID from DCP");
        return scan;
    }
    // The ID is read from the engine after the scan, not out of the scan's Response. An absent ID
    // appears in the message as the null text.
    const std::string message = "Received Device ID = " + enginelog::textOrNull(engine_.deviceId());
    (void)engine_.displayUserLog(message, VTDDomora::kLogHeading);
    return Response(Value(message));
}

}  // namespace vetrix
