#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "framework/runtime/ServiceBase.h"
#include "platform/diagnostics/MetricRecord.h"

namespace trelmo {

// Metric identifiers of the tool (component 0x26 in bits 16 to 23).
enum ZRTMetricIdentifier : std::uint32_t {
    kZRTMetricApplicationUUID = 0x260001,
    kZRTMetricTestStart = 0x26000B,
    kZRTMetricTestFinish = 0x26000C,
    kZRTMetricTestSubmission = 0x26000D,
};

// Submits the tool's usage metrics to the platform's metrics server and sets its investigation
// identifier.  One server connection is shared by the process: made on the first submission,
// dropped when the service instance is destroyed.  Failures are Responses with code 100 in
// kResponseTrelmoDomain.
class ZRTService : public ServiceBase {
public:
    static constexpr std::uint32_t kComponentId = 38;

    ZRTService() : ServiceBase("ZRTService") {}
    ~ZRTService() override;

    static std::shared_ptr<ZRTService> getInstance();
    static void resetInstance();
    // The service itself.
    std::shared_ptr<ServiceBase> deviceTarget() override { return weak_from_this().lock(); }

    // Builds the record of a test metric from `userInfo` (keys absent leave fields unset); any
    // other identifier submits the application-identifier metric and ignores the dictionary.
    Response submitMetricForType(std::uint32_t type, const std::optional<Dictionary>& userInfo);
    Response submitUUIDMetric();
    Response submitMetric(std::shared_ptr<platform::diagnostics::MetricRecord> record, std::uint32_t type);
    // Sets the server's investigation identifier and waits up to `timeout` seconds for its
    // answer.  Must not be called on the global high-priority queue.
    Response setZRTInvestigationID(const Value& investigationId, const Value& timeout);
    void _connectZRTServer();
};

}  // namespace trelmo
