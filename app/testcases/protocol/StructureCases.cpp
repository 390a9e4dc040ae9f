/*
 * Checks how a paired accessory is put together: service instance IDs, described characteristics,
 * the place of Identify, the category and the permissions in the Information service. Each case is
 * a function that TestCaseFrame::run() calls only after pairing has succeeded, which is why the
 * bodies use tc.accessory() without a null test. A case returns the first failing Response or ends
 * in tc.pass(). Some cases write a checkpoint for each check through tc.check(); TCH004 and TCH007
 * instead open one checkpoint around their whole loop and close it once. Nothing is kept between
 * runs.
 */
#include "app/testcases/protocol/StructureCases.h"

#include <algorithm>
#include <set>
#include <string>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;
using trelmo::Response;

namespace {

bool isInformationService(const DCPTestCases::ServiceRef& service) {
    return service->serviceType() == home::DXServiceTypeAccessoryInformation;
}

// Makes one pass over the services and remembers the IDs seen so far as text. With an Information
// service at 1 and others at 8, 9 and 8, the last one passes the "> 1" check and then fails as a
// duplicate of 8.
Response funcTCH003(TestCaseFrame& tc) {
    std::set<std::string> seen;
    tc.heading("Verifying service instance IDs");
    for (const auto& service : tc.accessory()->services()) {
        const std::int64_t id = service->instanceID();
        const std::string actual = std::to_string(id);
        if (isInformationService(service)) {
            // The Information service's ID is not entered among the seen ones.
            if (auto failed = tc.check("Checking Information Service", "1", actual, id == 1,
                                       "InstanceID for Information Service is not equal to 1."))
                return *failed;
            // Leaving the Information service's 1 out of the set loses nothing: another service
            // with ID 1 is already stopped by the "> 1" check.
            continue;
        }
        // Zero and negative IDs fail here as well as 1, so only IDs from 2 upwards reach the
        // duplicate check.
        if (auto failed = tc.check("Checking other services", "> 1", actual, id > 1,
                                   "InstanceID for " + service->name() + " is not greater than 1."))
            return *failed;
        // The lookup has to come before the insert below; the other way round, each ID would find
        // itself and be reported as a duplicate.
        const bool duplicate = seen.count(actual) > 0;
        if (auto failed = tc.check("Checking for duplicate Instance IDs", "No duplicate Instance IDs found",
                                   duplicate ? "Found duplicate Instance IDs" : "No duplicate Instance IDs found",
                                   !duplicate, "Instance ID " + actual + " duplicated for " + service->name() + "."))
            return *failed;
        seen.insert(actual);
    }
    return tc.pass();
}

// The single checkpoint covers every characteristic of every service, so the loop writes nothing
// while things are in order. It is closed either by failCheckpoint() at the first offender or by
// passCheckpoint() after the loop, never by both.
Response funcTCH004(TestCaseFrame& tc) {
    const std::string expected = "All characteristics defined in specification";
    tc.openCheckpoint("Verifying all characteristics as defined in the specification", expected);
    for (const auto& service : tc.accessory()->services()) {
        for (const auto& c : service->characteristics()) {
            const std::string& type = c->characteristicType();
            // A type off the base identifier is a custom one, which needs no description.
            if (DCPTestCases::isNorvaleDefined(type) || type.find(VTDDomora::kPlatformTypeTail) == std::string::npos)
                continue;
            const std::string name = c->localizedDescription();
            // Reached only by a type that contains the platform's tail and yet has no description.
            // The first text is the checkpoint's actual value on the console, the second the
            // failure description in the Response.
            return tc.failCheckpoint("'" + name + "' not defined",
                                     name + " is not defined in specification, but it contains DCP base UUID.");
        }
    }
    tc.passCheckpoint(expected);
    return tc.pass();
}

// Evaluates the same presence test for each service but expects opposite answers: present in the
// Information service, absent elsewhere. The flag is therefore passed as it is in one branch and
// negated in the other.
Response funcTCH005(TestCaseFrame& tc) {
    tc.heading("Verifying presence of Identify characteristics");
    for (const auto& service : tc.accessory()->services()) {
        const bool present = DCPTestCases::charInService(home::DXCharacteristicTypeIdentify, service);
        const std::string actual = present ? "Present" : "Not present";
        // Holds the result of whichever branch ran, so both share one exit; it stays empty when
        // the check passed and the loop goes on.
        std::optional<Response> failed;
        if (isInformationService(service))
            failed = tc.check("Checking service 'Information'", "Present", actual, present,
                              "Identify characteristic is not in Information Service.");
        else
            failed = tc.check("Checking service: '" + service->name() + "'.", "Not present", actual, !present,
                              "Identify characteristic cannot be in the service: " + service->name() + ".");
        if (failed) return *failed;
    }
    return tc.pass();
}

Response funcTCH006(TestCaseFrame& tc) {
    const std::string& category = tc.accessory()->category().categoryType;
    tc.heading("Verifying Accessory Category Identifier");
    // An empty category must end the case here. It cannot contain the reserved tail, so the next
    // check alone would let it pass. The console shows the engine's null text in place of an empty
    // actual value.
    if (auto failed = tc.check("Checking the value of Accessory Category Identifier",
                               "Accessory Category Identifier specified",
                               category.empty() ? enginelog::kNull : category, !category.empty(),
                               "Accessory Category Identifier is nil"))
        return *failed;
    // A substring search, so the tail counts as reserved wherever it stands in the identifier, not
    // just at its end.
    const bool reserved = category.find(VTDDomora::kPlatformTypeTail) != std::string::npos;
    if (auto failed = tc.check("Verifying Accessory Category Identifier does not contain reserved values",
                               "No reserved values in Accessory Category Identifier",
                               reserved ? "Accessory Category Identifier contains reserved substring"
                                        : "Accessory Category Identifier does not contain reserved substring",
                               !reserved,
                               "TCH006 - Accessory category identifier " + category + " contains reserved value of " +
                                   VTDDomora::kPlatformTypeTail))
        return *failed;
    return tc.pass();
}

// Looks only at the Information service and only at characteristics classed as kDefined or kCustom
// for it; the first one with a property outside the allowed set ends the case.
Response funcTCH007(TestCaseFrame& tc) {
    tc.openCheckpoint(
        "Verifying Norvale Defined characteristics in accessory information service have only read and notify "
        "permissions while custom characteristics in accessory information service have only read, notify and "
        "broadcast permissions.",
        "SUCCESS");
    const auto information =
        tc.engine().findServiceWithType(std::string(home::DXServiceTypeAccessoryInformation), tc.accessory());
    const auto allowed = [](const std::string& property) {
        return property == home::DXCharacteristicPropertyReadable ||
               property == home::DXCharacteristicPropertySupportsEventNotification;
    };
    // When no Information service is found, the loop runs over an empty list instead of
    // dereferencing null, and the checkpoint closes as passed.
    for (const auto& c : information ? information->characteristics() : std::vector<DCPTestCases::CharacteristicRef>{}) {
        const std::int64_t kind =
            DCPTestCases::characteristicsTypeBasedOnSpec(c->characteristicType(), home::DXServiceTypeAccessoryInformation);
        // The classification is relative to the Information service, so the same characteristic
        // type can be checked here and be of another kind in a different service. Kinds other than
        // these two are left alone.
        if (kind != DCPTestCases::kDefined && kind != DCPTestCases::kCustom) continue;
        // all_of is true for an empty range, so a characteristic that lists no properties is
        // accepted.
        if (std::all_of(c->properties().begin(), c->properties().end(), allowed)) continue;
        const std::string name = c->localizedDescription();
        const std::string description =
            kind == DCPTestCases::kDefined
                ? "Found Norvale defined characteristic " + name +
                      " in Information Service which is neither required or optional. Such characteristics can only "
                      "have read or notify permissions while the characteristic had a different permission "
                : "Found custom characteristic " + name +
                      " in Information Service. Custom characteristics in accessory information service can only "
                      "have read, notify or broadcast permissions while the characteristic had a different "
                      "permission ";
        // The description is written as a heading because failCheckpoint() puts only its first
        // argument, here a bare "FAIL", on the console; the description otherwise goes just into
        // the Response.
        tc.heading(description);
        return tc.failCheckpoint("FAIL", description);
    }
    tc.passCheckpoint("PASS");
    return tc.pass();
}

}  // namespace

// An empty test name is filled in from the selector by addProtocolCase(). The options object is
// passed by value, so the two cases that share it each keep a copy of their own.
void StructureCases::registerIn(EngineOperations& operations) {
    TestCaseFrame::Options globalInputs;
    globalInputs.globalInputs = true;
    addProtocolCase(operations, "funcTCH003:password:toHome:withTimeout:", "", funcTCH003, globalInputs);
    addProtocolCase(operations, "funcTCH004:password:toHome:withTimeout:", "", funcTCH004, globalInputs);
    addProtocolCase(operations, "funcTCH005:password:toHome:withTimeout:", "", funcTCH005);
    addProtocolCase(operations, "funcTCH006:password:toHome:withTimeout:", "", funcTCH006);
    addProtocolCase(operations, "funcTCH007:password:toHome:withTimeout:", "TCH007", funcTCH007);
}

}  // namespace vetrix
