#pragma once

#include <cstdint>
#include <memory>

#include "platform/diagnostics/MetricContainer.h"

namespace platform::diagnostics {

// A connection to the metrics server for one component.  All calls are thread-safe.
class MetricsServerConnection {
public:
    virtual ~MetricsServerConnection() = default;
    std::uint32_t componentId() const { return componentId_; }
    bool blocksOnConfiguration() const { return blocksOnConfiguration_; }

    // A container for `identifier`, or nothing when the server takes no such metric.
    virtual std::shared_ptr<MetricContainer> newMetricContainerWithIdentifier(std::uint32_t identifier) = 0;
    // The server's timestamp for a record submitted now (milliseconds since 1970).
    virtual std::uint64_t getZRTTimestamp() = 0;
    // True when the server accepted the container's record.
    virtual bool submitMetric(const MetricContainer& container) = 0;

protected:
    MetricsServerConnection(std::uint32_t componentId, bool blocksOnConfiguration)
        : componentId_(componentId), blocksOnConfiguration_(blocksOnConfiguration) {}

private:
    std::uint32_t componentId_;
    bool blocksOnConfiguration_;
};

}  // namespace platform::diagnostics
