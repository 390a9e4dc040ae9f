/*
 * Walks a paired accessory's services, checks their characteristics and collects result records
 * under sub-test identifiers looked up by service type. verifyService() pairs through
 * TestCaseFrame and hands the accessory to verifyAccessoryServices(), which gathers the records in
 * a local array and returns them as the Response's value, together with the error when a check
 * fails. Each characteristic is read before it is written, because the value read is an input of
 * the write check. The engine takes the console lines and holds the heating/cooling mode; the
 * object itself keeps only a reference to it.
 */
#include "app/testcases/protocol/ServiceVerification.h"

#include <utility>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

namespace home = platform::home;
using platform::foundation::Value;

namespace {

using Row = std::pair<const char*, const char*>;

// The sub-test tables; the second counts only from kSecondTableVersion on.
constexpr Row kFirstTable[] = {
    {home::DXServiceTypeFan, "TCH008"},
    {home::DXServiceTypeGarageDoorOpener, "TCH010"},
    {home::DXServiceTypeLightbulb, "TCH011"},
    {home::DXServiceTypeLockManagement, "TCH013"},
    {home::DXServiceTypeLockMechanism, "TCH014"},
    {home::DXServiceTypeOutlet, "TCH016"},
    {home::DXServiceTypeSwitch, "TCH018"},
    {home::DXServiceTypeThermostat, "TCH019"},
    {home::DXServiceTypeAirQualitySensor, "TCH023"},
    {home::DXServiceTypeSecuritySystem, "TCH024"},
    {home::DXServiceTypeCarbonMonoxideSensor, "TCH025"},
    {home::DXServiceTypeContactSensor, "TCH026"},
    {home::DXServiceTypeDoor, "TCH027"},
    {home::DXServiceTypeHumiditySensor, "TCH028"},
    {home::DXServiceTypeLeakSensor, "TCH029"},
    {home::DXServiceTypeLightSensor, "TCH030"},
    {home::DXServiceTypeMotionSensor, "TCH031"},
    {home::DXServiceTypeOccupancySensor, "TCH032"},
    {home::DXServiceTypeSmokeSensor, "TCH033"},
    {home::DXServiceTypeStatefulProgrammableSwitch, "TCH034"},
    {home::DXServiceTypeStatelessProgrammableSwitch, "TCH035"},
    {home::DXServiceTypeTemperatureSensor, "TCH036"},
    {home::DXServiceTypeWindow, "TCH037"},
    {home::DXServiceTypeWindowCovering, "TCH038"},
    {home::DXServiceTypeBattery, "TCH039"},
    {home::DXServiceTypeCarbonDioxideSensor, "TCH040"},
    {home::DXServiceTypeDoorbell, "TCH052"},
    {home::DXServiceTypeSpeaker, "TCH051"},
    {home::DXServiceTypeMicrophone, "TCH050"},
    {home::DXServiceTypeCameraRTPStreamManagement, "TCH048"},
};

constexpr Row kSecondTable[] = {
    {home::DXServiceTypeIrrigationSystem, "TCH080"},
    {home::DXServiceTypeValve, "TCH081"},
    {home::DXServiceTypeFaucet, "TCH082"},
};

// The array size is deduced, so a row can be added to a table without updating a count. The
// comparison is by characters, not by pointer, because one side is a string_view; a type that
// differs only in letter case finds nothing.
template <std::size_t N>
std::optional<std::string> lookUp(const Row (&table)[N], std::string_view type) {
    for (const auto& [t, name] : table) {
        if (type == t) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ServiceVerification::fetchTestCaseNameForVerifyServiceType(std::string_view serviceType) {
    // The version matters only for types missing from the first table. On 11.1 a valve type gets
    // nothing here and the walk falls back to the service's name; on 11.2.0 the same type gets
    // TCH081.
    if (auto name = lookUp(kFirstTable, serviceType)) return name;
    if (platform::foundation::isOperatingSystemAtLeastVersion(kSecondTableVersion))
        return lookUp(kSecondTable, serviceType);
    return std::nullopt;
}

Value ServiceVerification::processErrorForVerifyService(const std::optional<Response>& response,
                                                        std::uint64_t testStatus, const std::string& serviceName,
                                                        const std::optional<std::string>& testCaseNumber,
                                                        const std::string& parentTestCaseName) {
    const char* result = testStatus == 0 ? "pass" : testStatus == 2 ? "N/A" : "fail";
    std::string reason;
    if (response && !response->response().isNull()) {
        // text() yields a null pointer when the value is not a text, and describe() then supplies
        // a printable form. A null value never gets this far and leaves the reason empty.
        const auto* text = response->response().text();
        reason = text ? *text : enginelog::describe(response->response());
    }
    return Value::dictionary({{"name", Value(parentTestCaseName)},
                              {"result", Value(result)},
                              {"reason", Value(reason)},
                              {"testCaseId", Value(testCaseNumber.value_or(serviceName))}});
}

trelmo::Response ServiceVerification::verifyAccessoryServices(const AccessoryRef& accessory, std::string_view tcName) {
    // The mode is kept in the engine, which outlives this call, so it is cleared before any
    // service is checked; otherwise a mode set during an earlier walk could still be in place.
    engine_.setSupportedHeatingCoolingMode(0);
    DCPTestCases dcp(engine_);
    platform::foundation::Array records;
    // Appends to the captured array, so it has to run before that array is moved into a Response.
    // The failing paths that return a list therefore record first and build their return value
    // last.
    const auto record = [&](const Response& r, std::uint64_t status, const std::string& service,
                            const std::string& number) {
        records.push_back(processErrorForVerifyService(r, status, service, number, kParentTestName));
    };
    // A null accessory is replaced by an empty list instead of being dereferenced; the loop then
    // does nothing and the returned list is empty.
    const auto services = accessory ? accessory->services() : std::vector<std::shared_ptr<home::DXService>>{};
    for (const auto& service : services) {
        if (!service) continue;  // an empty entry, skipped as the finders skip it
        const std::string& type = service->serviceType();
        // Skipped services open no checkpoint and leave no record, so the returned list can be
        // shorter than the accessory's own service list.
        if (type == home::DXServiceTypeAccessoryInformation || !DCPTestCases::isNorvaleDefined(type)) continue;
        const std::string serviceName = service->name();
        // The fallback to the service name is applied here, so the number given to record() is
        // always present.
        const std::string number = fetchTestCaseNameForVerifyServiceType(type).value_or(serviceName);

        // The checkpoint opened here is closed by exactly one of the two logPassCheckpoint() calls
        // below, before any characteristic is read.
        engine_.logCreateCheckpoint("Verifying service: " + serviceName, "All required characteristics present");
        Response required = DCPTestCases::serviceHasRequiredCharacteristics(service);
        if (required.didFail()) {
            record(required, 1, serviceName, number);
            engine_.logPassCheckpoint(false, "Missing required characteristic", true, tcName);
            return Response(Value(std::move(records)), required.error());
        }
        engine_.logPassCheckpoint(true, "All required characteristics present", false, tcName);

        for (const auto& characteristic : service->characteristics()) {
            if (!characteristic) continue;
            const std::string& characteristicType = characteristic->characteristicType();
            if (!DCPTestCases::isNorvaleDefined(characteristicType)) {
                // A characteristic without a description is passed over in other service types,
                // since there is nothing to check it against; in a lock mechanism its mere
                // presence ends the walk.
                if (type != home::DXServiceTypeLockMechanism) continue;
                const std::string message = "Custom characteristic " + serviceName + " | " +
                                            characteristic->localizedDescription() +
                                            " found. Lock mechanism does not allow custom characteristics.";
                engine_.displayUserLog(message, VTDDomora::kLogHeading);
                engine_.displayUserLog(std::string(tcName) + " FAIL", VTDDomora::kLogVerdict);
                // The records gathered so far are dropped on this path: the caller gets the
                // message alone, even when earlier services had passed.
                return VTDDomora::errorResponseWithMessage(message);
            }
            // Input events are neither read nor written, but they come after the custom-type test,
            // so that rule is applied first.
            if (characteristicType == home::DXCharacteristicTypeInputEvent) continue;

            // Declared inside the loop so that no value carries over from the previous
            // characteristic. verifyRead() receives it before verifyWrite() does, so the two calls
            // cannot be swapped.
            Value valueRead;
            // Being unreadable or unwritable is no reason to skip: the flag is passed on, and the
            // verification is called in both cases.
            const bool readable = DCPTestCases::isCharacteristicsReadable(characteristic, true);
            Response read = dcp.verifyRead(characteristic, true, valueRead, readable, tcName);
            if (read.didFail()) {
                engine_.logPassCheckpoint(false, "Failed to verify read with error: " + enginelog::describe(read.error()),
                                          true, tcName);
                record(read, 1, serviceName, number);
                return Response(Value(std::move(records)), read.error());
            }
            const bool writable = DCPTestCases::isCharacteristicsWritable(characteristic, true);
            Response written = dcp.verifyWrite(characteristic, valueRead, true, writable, tcName);
            if (written.didFail()) {
                engine_.logPassCheckpoint(false,
                                          "Failed to verify write with error: " + enginelog::describe(written.error()),
                                          true, tcName);
                record(written, 1, serviceName, number);
                return Response(Value(std::move(records)), written.error());
            }
        }
        // Reached only when no check of this service has failed. The sentence is a text value, so
        // it becomes the record's reason unchanged, next to the result "pass" for status 0.
        record(Response(Value("Service " + serviceName +
                              " was able to be read and has all of the required characteristics.")),
               0, serviceName, number);
    }
    return Response(Value(std::move(records)));
}

trelmo::Response ServiceVerification::verifyService(const EngineOperations::Arguments& arguments) {
    return TestCaseFrame::run(engine_, kTestName, arguments, [this](TestCaseFrame& tc) {
        Response walked = verifyAccessoryServices(tc.accessory(), tc.testName());
        // Only the pass verdict is written here, because each failing path of the walk has already
        // written its own fail verdict; a second one would contradict or repeat it.
        if (!walked.didFail()) engine_.displayUserLog(tc.testName() + " PASS", VTDDomora::kLogVerdict);
        return walked;
    });
}

void ServiceVerification::registerIn(EngineOperations& operations) {
    operations.add(kSelector, kTestName,
                   [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       // A temporary object per run is enough, since the walk finishes before the
                       // call returns and the Response is returned by value.
                       return ServiceVerification(engine).verifyService(a);
                   });
}

}  // namespace vetrix
