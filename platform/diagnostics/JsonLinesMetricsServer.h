#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/diagnostics/MetricsServer.h"

namespace platform::diagnostics {

// The metrics server of this platform: every accepted record, and every investigation
// identifier set, is appended as one JSON line to <data root>/Library/Diagnostics/metrics.jsonl
// (mode 0600).  A connection hands out containers for the metric identifiers of its own
// component (bits 16 to 23 of the identifier) and for no others.  The device configuration
// identifier it reports is 0: no configuration profile is installed.
class JsonLinesMetricsServer : public MetricsServer {
public:
    static std::filesystem::path filePath();

    std::shared_ptr<MetricsServerConnection> connect(std::uint32_t componentId, bool blockOnConfiguration) override;
    void setInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                            InvestigationCompletion completion) override;

    // Appends one line; false when the file cannot be written.
    static bool appendLine(const foundation::Value& line);
};

}  // namespace platform::diagnostics
