/*
 * Checks an accessory's characteristics in four test cases: custom ones can be read and written,
 * the information service holds no custom ones, described ones agree with their description, and
 * no type occurs twice in a service. The cases are plain functions that receive a TestCaseFrame,
 * which gives them the accessory, the engine and the checkpoint output. They walk the
 * characteristics and return at the first failure, so later ones are not examined in that run.
 * Registration at the end ties the functions to their selectors, and the supported heating and
 * cooling mode is state kept in the engine that the third case resets.
 */
#include "app/testcases/protocol/ConformanceCases.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "app/testcases/protocol/ThermoStatTestCase.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;

namespace {

using CharacteristicRef = DCPTestCases::CharacteristicRef;

// Absent text stays absent instead of becoming empty, which lets the format and unit checks tell
// the two apart. The lambda takes an unsigned char because std::tolower is undefined for negative
// values other than EOF, which a plain char can hold.
std::optional<std::string> lowerCaseText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = *text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return out;
}

// A text entry of a description; anything else is absent.
std::optional<std::string> descriptionText(const Dictionary& description, const char* key) {
    auto found = description.find(key);
    if (found == description.end() || !found->second.text()) return std::nullopt;
    return *found->second.text();
}

// A missing key counts as false, so a description that says nothing about "Writable" expects a
// characteristic that is not writable.
bool descriptionBool(const Dictionary& description, const char* key) {
    auto found = description.find(key);
    return found != description.end() && boolValue(found->second);
}

// Two overloads let the checks print optional texts and optional numbers alike, with the null text
// standing for an absent one.
std::string shown(const std::optional<std::string>& text) { return enginelog::textOrNull(text); }
std::string shown(const std::optional<Value>& number) { return number ? enginelog::describe(*number) : enginelog::kNull; }

// --- TCH042 ------------------------------------------------------------------------------------------

Response funcTCH042(TestCaseFrame& tc) {
    DCPTestCases cases(tc.engine());
    tc.heading("Verifying read/write of custom characteristics");
    bool customFound = false;
    for (const auto& service : tc.accessory()->services()) {
        for (const auto& c : service->characteristics()) {
            if (DCPTestCases::characteristicsTypeBasedOnSpec(c->characteristicType(), service->serviceType()) !=
                DCPTestCases::kCustom)
                continue;
            // Set before any property is looked at, so a custom characteristic that is neither
            // readable nor writable still makes the case applicable.
            customFound = true;
            // Handed to verifyRead and then to verifyWrite, so the read has to come first. For a
            // characteristic that is not readable, the write gets the default Value.
            Value valueRead;
            const bool readable = c->hasProperty(home::DXCharacteristicPropertyReadable);
            const bool writable = c->hasProperty(home::DXCharacteristicPropertyWritable);
            // The format is lowered so that the search below ignores case. A missing format
            // becomes an empty text, which contains neither word, so the write is still tried.
            const std::string format =
                lowerCaseText(DCPTestCases::fetchValueForCharacteristics(c, "Format", false).textOr("")).value_or("");
            // Matches parts of the text: "TLV8" becomes "tlv8", contains "tlv" and counts as raw
            // data.
            const bool rawData = format.find("tlv") != std::string::npos || format.find("data") != std::string::npos;
            if (readable) {
                Response read = cases.verifyRead(c, false, valueRead, true, tc.testName());
                if (read.didFail()) return read;
            }
            if (writable && !rawData) {
                Response written = cases.verifyWrite(c, valueRead, false, true, tc.testName());
                if (written.didFail()) return written;
            } else if (writable) {
                // Skipping is only logged and does not fail the case; the read above has still
                // been verified if the characteristic is readable.
                tc.engine().displayUserLog("Skipping write verification for characteristic " +
                                               c->localizedDescription() + " that had format " + format +
                                               " as TLV or Data type formats are not currently supported.",
                                           VTDDomora::kLogHeading);
            }
        }
    }
    // Reaching this point means no read or write failed, so the only question left is whether
    // there was anything to test.
    if (customFound) return tc.pass("TCH042 is successful.");
    return tc.notApplicable("No custom characteristics found", "No custom characteristics found.");
}

// --- TCH043 ------------------------------------------------------------------------------------------

Response funcTCH043(TestCaseFrame& tc) {
    tc.heading("Verifying characteristics in Information Service");
    // One checkpoint covers the whole loop, and it is closed either by the failure inside the loop
    // or by the pass after it.
    tc.openCheckpoint("Checking any non required characteristic", "None");
    const auto information = DCPTestCases::fetchInformationService(tc.accessory());
    // Without an information service the loop runs over an empty list, and the checkpoint passes.
    for (const auto& c : information ? information->characteristics() : std::vector<CharacteristicRef>{}) {
        // The type is judged against the information service, so a type known from some other
        // service may still count as custom here.
        if (DCPTestCases::characteristicsTypeBasedOnSpec(c->characteristicType(),
                                                         home::DXServiceTypeAccessoryInformation) != DCPTestCases::kCustom)
            continue;
        const std::string name = c->localizedDescription();
        return tc.failCheckpoint("Found non-required characteristic '" + name + "'",
                                 "The characteristic: " + name + " in Information Service is not required or optional.");
    }
    tc.passCheckpoint("None");
    return tc.pass("TCH043 is successful. No custom characteristics defined in Information Service.");
}

// --- TCH044 ------------------------------------------------------------------------------------------

// One described characteristic through checks a to h.  Nothing when it conforms (or its range is
// not checked), else the failing Response that ends the case.
std::optional<Response> conformsToDescription(TestCaseFrame& tc, const CharacteristicRef& c,
                                              const Dictionary& description) {
    const std::string name = c->localizedDescription();
    // Missing metadata is replaced by a default one, so the checks below can read its fields
    // without testing for it each time.
    const auto metadata = c->metadata().value_or(home::DXCharacteristicMetadata{});

    // a, b: permissions.
    struct Permission {
        // Looked up in the description, while the property below is asked of the characteristic
        // itself; the two answers are then compared.
        const char* key;
        const char* property;
        const char* word;
        const char* notWord;
        const char* checking;
        const char* matches;
        // Appended directly to the characteristic's name, which is why these texts begin with a
        // space.
        const char* failure;
    };
    // Both permissions go through the same loop, so a new one needs only a row here, as long as
    // the description has a boolean under its key.
    const Permission permissions[] = {
        {"Readable", home::DXCharacteristicPropertyReadable, "Readable", "Not Readable", "Checking readability of '",
         "Readability matches specification", " readable attribute doesn't match with the specification."},
        {"Writable", home::DXCharacteristicPropertyWritable, "Writable", "Not Writable", "Checking writability of '",
         "Writable matches specification", " writable attribute doesn't match with the specification."},
    };
    for (const auto& p : permissions) {
        const bool expected = descriptionBool(description, p.key);
        const bool actual = c->hasProperty(p.property);
        // The two sides must agree in both directions: an extra permission fails as surely as a
        // missing one. If "Writable" is expected and the property is absent, the actual text reads
        // "Characteristic is Not Writable".
        if (auto failed = tc.check(p.checking + name + "'", expected ? p.word : p.notWord,
                                   expected == actual ? std::string(p.matches)
                                                      : std::string("Characteristic is ") + (actual ? p.word : p.notWord),
                                   expected == actual, name + p.failure))
            return failed;
    }

    // c: format, d: unit (an absent text never equals; two absent units agree).
    const auto expectedFormat = lowerCaseText(descriptionText(description, "Format"));
    // Both sides are lowered before comparing, so "UInt8" and "uint8" agree.
    const auto actualFormat = lowerCaseText(metadata.format);
    const bool formatsMatch = expectedFormat && actualFormat && *expectedFormat == *actualFormat;
    if (auto failed = tc.check("Checking format of '" + name + "'", shown(expectedFormat),
                               formatsMatch ? "Format matches specification" : shown(actualFormat), formatsMatch,
                               name + " format doesn't match with the specification."))
        return failed;
    const auto expectedUnit = lowerCaseText(descriptionText(description, "Unit"));
    const auto actualUnit = lowerCaseText(metadata.units);
    const bool unitsMatch = expectedUnit == actualUnit;
    if (auto failed = tc.check("Checking unit of '" + name + "'", shown(expectedUnit),
                               unitsMatch ? "Unit matches specification" : shown(actualUnit), unitsMatch,
                               name + " unit doesn't match with specification."))
        return failed;

    // e: maximum length.
    const bool lengthFits = metadata.maxLength.value_or(0) <= 256;
    // A missing maximum length counts as 0 and passes; 256 still passes and 257 fails.
    if (auto failed = tc.check("Checking maximum length of '" + name + "'", "<= 256",
                               lengthFits ? "Maximum length matches specification" : "> 256", lengthFits,
                               name + " maximum length can't be greater than 256."))
        return failed;

    // f: no range for booleans and texts.
    if (expectedFormat == "bool" || expectedFormat == "string") {
        // The decision rests on the described format, which equals the actual one by now because a
        // mismatch has already returned.
        tc.heading("Characteristic " + name + " is of type bool or string, skipping verification of max/min value");
        return std::nullopt;
    }

    // The bounds are read as the description files write them, whatever the locale.
    const auto sameInteger = [](const Value& expected, const std::optional<Value>& actual) {
        // A bound missing from the metadata counts as 0: it agrees with a described 0 but fails
        // against a described 100.
        return integerValue(expected) == (actual ? integerValue(*actual) : 0);
    };

    // g: maximum value; a thermostat that only heats has a Current Heating Cooling of at most 1.
    tc.detail("Checking maximum value of '" + name + "'");
    // May be absent, and then the maximum is not compared and the walk goes on to the minimum.
    auto expectedMaximum = CharacteristicDescriptions::number(description, "MaxValue");
    if (c->characteristicType() == home::DXCharacteristicTypeCurrentHeatingCooling) {
        // The stored mode is cleared just before the fetch. An answer of 1 puts 1 in place of the
        // described maximum, even if the description gives none; other answers leave it as it was.
        tc.engine().setSupportedHeatingCoolingMode(0);
        if (ThermoStatTestCase(tc.engine()).fetchSupportedHeatingCoolingMode() == 1) expectedMaximum = Value(1);
    }
    if (expectedMaximum) {
        tc.detail("Expected: " + enginelog::describe(*expectedMaximum));
        tc.detail("Actual: " + shown(metadata.maximumValue));
        if (!sameInteger(*expectedMaximum, metadata.maximumValue)) {
            tc.detail("FAIL");
            return tc.fail(name + " maximum value doesn't match value from specification");
        }
        tc.detail("PASS");
    }

    // h: minimum value; its failure reaches the console through the header alone.
    tc.detail("Checking minimum value of '" + name + "'");
    const auto expectedMinimum = CharacteristicDescriptions::number(description, "MinValue");
    // Without a described minimum nothing is left to compare, so the characteristic conforms.
    if (!expectedMinimum) return std::nullopt;
    tc.detail("Expected: " + enginelog::describe(*expectedMinimum));
    tc.detail("Actual: " + shown(metadata.minimumValue));
    if (!sameInteger(*expectedMinimum, metadata.minimumValue)) {
        const std::string failure = name + " minimum value doesn't match value from specification";
        tc.engine().displayHeaderView(failure, false);
        return VTDDomora::errorResponseWithMessage(failure);
    }
    tc.detail("PASS");
    return std::nullopt;
}

// Characteristics whose type has no description are passed over, so an accessory with none
// described passes the case.
Response funcTCH044(TestCaseFrame& tc) {
    tc.heading("Verifying characteristic conformance with specification");
    for (const auto& service : tc.accessory()->services()) {
        for (const auto& c : service->characteristics()) {
            const auto description = DCPTestCases::description(c->characteristicType());
            if (!description) continue;
            if (auto failed = conformsToDescription(tc, c, *description)) return *failed;
        }
    }
    return tc.pass("TCH044 is successful.");
}

// --- TCH045 ------------------------------------------------------------------------------------------

Response funcTCH045(TestCaseFrame& tc) {
    tc.heading("Verifying no characteristics are duplicated");
    for (const auto& service : tc.accessory()->services()) {
        // Created afresh for each service, so the same type in two different services is not a
        // duplicate.
        std::map<std::string, std::string> seen;
        for (const auto& c : service->characteristics()) {
            const std::string name = c->localizedDescription();
            // The type is the key, not the displayed name. emplace reports false when the key is
            // already there, so of two equal types the first passes and the second fails.
            const bool duplicate = !seen.emplace(c->characteristicType(), "").second;
            // Built for every characteristic, because it serves both as the actual result and as
            // the failure text of the check.
            const std::string duplicated = name + " is duplicated in " + service->name();
            if (auto failed = tc.check("Checking duplication for '" + name + "'", "No duplicate characteristics",
                                       duplicate ? duplicated : "No duplicate characteristics", !duplicate, duplicated))
                return *failed;
        }
    }
    return tc.pass("TCH045 is successful.");
}

}  // namespace

// The case functions have internal linkage, so this is how the rest of the program reaches them. A
// selector text must match what callers ask for, letter by letter.
void ConformanceCases::registerIn(EngineOperations& operations) {
    TestCaseFrame::Options tch042;
    // TCH042 alone sets its own heading for a failed pairing; the other cases leave that option at
    // its default.
    tch042.pairingFailureHeading = "Failed to pair with the accessory";
    addProtocolCase(operations, "funcTCH042:password:toHome:withTimeout:", "", funcTCH042, tch042);
    addProtocolCase(operations, "funcTCH043:password:toHome:withTimeout:", "", funcTCH043);
    // The supported mode is asked anew in every run.
    TestCaseFrame::Options tch044;
    // Runs against the engine at the start of the case, so a mode stored by an earlier case is not
    // carried into this one.
    tch044.atStart = [](VTDDomora& engine) { engine.setSupportedHeatingCoolingMode(0); };
    addProtocolCase(operations, "funcTCH044:password:toHome:withTimeout:", "", funcTCH044, tch044);
    addProtocolCase(operations, "funcTCH045:password:toHome:withTimeout:", "", funcTCH045);
}

}  // namespace vetrix
