// The sub-test table of the service verification, with its platform-version gate, and the
// per-service record builder.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/testcases/protocol/ServiceVerification.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/home/DXTypeConstants.h"

namespace {

using platform::foundation::OperatingSystemVersion;
using platform::foundation::Value;
using trelmo::Response;
using vetrix::ServiceVerification;
namespace home = platform::home;

// Every row of the sub-test tables.  Rows marked `later` are the second table, which counts only
// from platform version 11.2 on.
struct ServiceTableRow {
    const char* type;
    const char* subTest;
    bool later;
};
constexpr ServiceTableRow kServiceTableRows[] = {
    {home::DXServiceTypeFan, "TCH008", false},
    {home::DXServiceTypeGarageDoorOpener, "TCH010", false},
    {home::DXServiceTypeLightbulb, "TCH011", false},
    {home::DXServiceTypeLockManagement, "TCH013", false},
    {home::DXServiceTypeLockMechanism, "TCH014", false},
    {home::DXServiceTypeOutlet, "TCH016", false},
    {home::DXServiceTypeSwitch, "TCH018", false},
    {home::DXServiceTypeThermostat, "TCH019", false},
    {home::DXServiceTypeAirQualitySensor, "TCH023", false},
    {home::DXServiceTypeSecuritySystem, "TCH024", false},
    {home::DXServiceTypeCarbonMonoxideSensor, "TCH025", false},
    {home::DXServiceTypeContactSensor, "TCH026", false},
    {home::DXServiceTypeDoor, "TCH027", false},
    {home::DXServiceTypeHumiditySensor, "TCH028", false},
    {home::DXServiceTypeLeakSensor, "TCH029", false},
    {home::DXServiceTypeLightSensor, "TCH030", false},
    {home::DXServiceTypeMotionSensor, "TCH031", false},
    {home::DXServiceTypeOccupancySensor, "TCH032", false},
    {home::DXServiceTypeSmokeSensor, "TCH033", false},
    {home::DXServiceTypeStatefulProgrammableSwitch, "TCH034", false},
    {home::DXServiceTypeStatelessProgrammableSwitch, "TCH035", false},
    {home::DXServiceTypeTemperatureSensor, "TCH036", false},
    {home::DXServiceTypeWindow, "TCH037", false},
    {home::DXServiceTypeWindowCovering, "TCH038", false},
    {home::DXServiceTypeBattery, "TCH039", false},
    {home::DXServiceTypeCarbonDioxideSensor, "TCH040", false},
    {home::DXServiceTypeDoorbell, "TCH052", false},
    {home::DXServiceTypeSpeaker, "TCH051", false},
    {home::DXServiceTypeMicrophone, "TCH050", false},
    {home::DXServiceTypeCameraRTPStreamManagement, "TCH048", false},
    {home::DXServiceTypeIrrigationSystem, "TCH080", true},
    {home::DXServiceTypeValve, "TCH081", true},
    {home::DXServiceTypeFaucet, "TCH082", true},
};

// What the tables should answer for a type: its row's sub-test, the second table's only from
// 11.2 on; nothing for a type without a row.
std::optional<std::string> expectedSubTest(std::string_view type, bool laterTable) {
    for (const auto& row : kServiceTableRows) {
        if (type == row.type) return row.later && !laterTable ? std::nullopt : std::optional<std::string>(row.subTest);
    }
    return std::nullopt;
}

TEST(ServiceTableTest, EveryServiceTypeGetsItsRowsSubTestWithTheSecondTableFromPlatformVersion11_2) {
    // Every service type the home framework names: each row's, and the rest (the Information
    // service, Camera Control, the types the tables leave out), which get nothing.
    std::vector<std::string> types;
    for (const auto& constant : home::kDXServiceTypeConstants) types.emplace_back(constant.type);
    for (const auto& row : kServiceTableRows) {
        EXPECT_NE(std::find(types.begin(), types.end(), row.type), types.end()) << row.subTest;
    }
    // Lookups are by exact text: another letter case, or a stray space, finds no row.
    types.emplace_back("00000203-0000-1000-8000-00d4a7c35e19");
    types.emplace_back(" 00000201-0000-1000-8000-00D4A7C35E19");
    types.emplace_back("");

    struct Version {
        OperatingSystemVersion version;
        bool laterTable;
    };
    // Ends below 11.2: the next test sees the stand-in's own release again.
    for (const auto& v : {Version{{11, 2, 0}, true}, Version{{12, 0, 0}, true}, Version{{11, 0, 0}, false},
                          Version{{11, 1, 9}, false}}) {
        platform::foundation::setOperatingSystemVersionForTesting(v.version);
        for (const auto& type : types) {
            EXPECT_EQ(ServiceVerification::fetchTestCaseNameForVerifyServiceType(type),
                      expectedSubTest(type, v.laterTable))
                << '"' << type << "\" on " << platform::foundation::operatingSystemVersionString();
        }
    }
}

TEST(ServiceTableTest, TheStandInPlaysARelease11_2OrLater) {
    EXPECT_EQ(platform::foundation::operatingSystemVersion(), platform::foundation::kStandInOperatingSystemVersion);
    EXPECT_GE(platform::foundation::operatingSystemVersion(), ServiceVerification::kSecondTableVersion);
    EXPECT_EQ(ServiceVerification::fetchTestCaseNameForVerifyServiceType(home::DXServiceTypeIrrigationSystem),
              "TCH080");
}

TEST(ServiceTableTest, RecordBuilder) {
    const Response passed(Value("Service Light was able to be read and has all of the required characteristics."));
    const Response failed(Value("Light is missing required characteristics: x."),
                          platform::foundation::Error{"DomoraCert", 1, {{"desc", Value("x")}}});
    struct Case {
        std::optional<Response> response;
        std::uint64_t status;
        std::optional<std::string> number;
        Value expected;
    };
    auto record = [](const char* result, const char* reason, const char* id) {
        return Value::dictionary({{"name", Value("Verify Service")},
                                  {"result", Value(result)},
                                  {"reason", Value(reason)},
                                  {"testCaseId", Value(id)}});
    };
    const Case cases[] = {
        {passed, 0, "TCH011",
         record("pass", "Service Light was able to be read and has all of the required characteristics.", "TCH011")},
        {failed, 1, "TCH011", record("fail", "Light is missing required characteristics: x.", "TCH011")},
        // Without a Response: an empty reason; status 2: "N/A"; without a number: the service name.
        {std::nullopt, 2, std::nullopt, record("N/A", "", "Light")},
        // A status the callers never give does not read as a pass.
        {passed, 7, "TCH011",
         record("fail", "Service Light was able to be read and has all of the required characteristics.", "TCH011")},
        {Response(), 0, "TCH011", record("pass", "", "TCH011")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceVerification::processErrorForVerifyService(c.response, c.status, "Light", c.number,
                                                                    "Verify Service"),
                  c.expected)
            << c.expected.description();
    }
}

}  // namespace
