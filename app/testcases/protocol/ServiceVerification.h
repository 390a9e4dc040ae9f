#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// The service verification: every described service of a paired accessory checked against its
// service description (required characteristics present; each described characteristic read and
// written as its description says), one result record per service under the sub-test identifier
// of its type (TCH008 to TCH082).
//
// verifyAccessoryServices() is also called by other test families with their own test names: it
// keeps nothing between calls and knows nothing of the run manager; its records reach the run's
// results because step execution appends a list-valued actual value to them.
class ServiceVerification {
public:
    using Response = trelmo::Response;
    using Value = platform::foundation::Value;
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;

    explicit ServiceVerification(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}

    // The test case's literal test name, and the records' parent name.
    static constexpr const char* kTestName = "verifyService";
    static constexpr const char* kSelector = "verifyService:password:toHome:withTimeout:";
    static constexpr const char* kParentTestName = "Verify Service";
    // The release from which the second table of sub-tests (irrigation system, valve, faucet) counts.
    static constexpr platform::foundation::OperatingSystemVersion kSecondTableVersion{11, 2, 0};

    // _fetchTestCaseNameForVerifyServiceType: the sub-test identifier of a service type (exact
    // text): the first table, then, on platform version 11.2 or later, the second; else nothing.
    static std::optional<std::string> fetchTestCaseNameForVerifyServiceType(std::string_view serviceType);

    // processErrorForVerifyService:testStatus:serviceName:testCaseNumber:parentTestCaseName:
    // One result record {"name", "result", "reason", "testCaseId"}: testCaseId the number, else
    // the service name; result "pass" for 0, "N/A" for 2, "fail" for 1 and any other status (an
    // unknown status never reads as a pass); reason the Response's value (a text as it is, another
    // value in its "%@" form, none as ""), "" without a Response; name the parent test name.
    // Writes nothing to the console.
    static Value processErrorForVerifyService(const std::optional<Response>& response, std::uint64_t testStatus,
                                              const std::string& serviceName,
                                              const std::optional<std::string>& testCaseNumber,
                                              const std::string& parentTestCaseName);

    // verifyAccessoryServices:tcName: clears the engine's supported heating/cooling mode, then
    // walks the accessory's services in order, skipping the Information service and services
    // without a description.  Per service: the required characteristics, then per described
    // characteristic (input events left out) the read and the write verification against the
    // description.  The first failure ends the walk (fail verdict) with the records so far, the
    // failing service's last, and the failing check's error; a custom characteristic in a Lock
    // Mechanism service fails with its message and no list.  Passes with one record per service.
    Response verifyAccessoryServices(const AccessoryRef& accessory, std::string_view tcName);

    // verifyService:password:toHome:withTimeout: pairs (the frame) and runs the walk as
    // "verifyService"; the pass verdict when the walk passes; the walk's Response unchanged.
    Response verifyService(const EngineOperations::Arguments& arguments);

    // Enters "verifyService:password:toHome:withTimeout:" under the test name "verifyService".
    static void registerIn(EngineOperations& operations);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
