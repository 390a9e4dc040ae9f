#include "app/testcases/protocol/ServiceVerification.h"

#include <utility>

#include "app/engine/EngineLog.h"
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

template <std::size_t N>
std::optional<std::string> lookUp(const Row (&table)[N], std::string_view type) {
    for (const auto& [t, name] : table) {
        if (type == t) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ServiceVerification::fetchTestCaseNameForVerifyServiceType(std::string_view serviceType) {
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
        const auto* text = response->response().text();
        reason = text ? *text : enginelog::describe(response->response());
    }
    return Value::dictionary({{"name", Value(parentTestCaseName)},
                              {"result", Value(result)},
                              {"reason", Value(reason)},
                              {"testCaseId", Value(testCaseNumber.value_or(serviceName))}});
}

}  // namespace vetrix
