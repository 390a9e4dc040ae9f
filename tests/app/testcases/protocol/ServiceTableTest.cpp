// The sub-test table of the service verification, with its platform-version gate, and the
// per-service record builder.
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

TEST(ServiceTableTest, SubTestsByTypeWithTheSecondTableFromPlatformVersion11_2) {
    struct Case {
        const char* type;
        std::optional<std::string> below;  // on 11.0 and 11.1.9
        std::optional<std::string> from;  // on 11.2 and later
    };
    const Case cases[] = {
        {home::DXServiceTypeFan, "TCH008", "TCH008"},
        {home::DXServiceTypeLightbulb, "TCH011", "TCH011"},
        {home::DXServiceTypeThermostat, "TCH019", "TCH019"},
        {home::DXServiceTypeCameraRTPStreamManagement, "TCH048", "TCH048"},
        {home::DXServiceTypeMicrophone, "TCH050", "TCH050"},
        {home::DXServiceTypeSpeaker, "TCH051", "TCH051"},
        {home::DXServiceTypeDoorbell, "TCH052", "TCH052"},
        {home::DXServiceTypeIrrigationSystem, std::nullopt, "TCH080"},
        {home::DXServiceTypeValve, std::nullopt, "TCH081"},
        {home::DXServiceTypeFaucet, std::nullopt, "TCH082"},
        // No row: the Information service, Camera Control, types the tables leave out, a type in
        // another letter case.
        {home::DXServiceTypeAccessoryInformation, std::nullopt, std::nullopt},
        {home::DXServiceTypeCameraControl, std::nullopt, std::nullopt},
        {home::DXServiceTypeAirPurifier, std::nullopt, std::nullopt},
        {"00000203-0000-1000-8000-00d4a7c35e19", std::nullopt, std::nullopt},
    };
    struct Version {
        OperatingSystemVersion version;
        bool laterTable;
    };
    // Ends below 11.2: the next test sees the stand-in's own release again.
    for (const auto& v : {Version{{11, 2, 0}, true}, Version{{12, 0, 0}, true}, Version{{11, 0, 0}, false},
                          Version{{11, 1, 9}, false}}) {
        platform::foundation::setOperatingSystemVersionForTesting(v.version);
        for (const auto& c : cases) {
            EXPECT_EQ(ServiceVerification::fetchTestCaseNameForVerifyServiceType(c.type),
                      v.laterTable ? c.from : c.below)
                << c.type << " on " << platform::foundation::operatingSystemVersionString();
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
