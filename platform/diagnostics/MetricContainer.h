#pragma once

#include <cstdint>
#include <memory>

#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

// What a server connection hands out for one metric identifier: it carries one record to
// submission.
class MetricContainer {
public:
    explicit MetricContainer(std::uint32_t identifier) : identifier_(identifier) {}
    std::uint32_t identifier() const { return identifier_; }
    void setMetric(std::shared_ptr<const MetricRecord> record) { metric_ = std::move(record); }
    const std::shared_ptr<const MetricRecord>& metric() const { return metric_; }

private:
    std::uint32_t identifier_;
    std::shared_ptr<const MetricRecord> metric_;
};

}  // namespace platform::diagnostics
