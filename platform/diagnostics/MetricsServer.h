#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/diagnostics/MetricsServerConnection.h"
#include "platform/dispatch/Queue.h"

namespace platform::diagnostics {

// The metrics server the process talks to.  By default it is the JSON-lines server
// (JsonLinesMetricsServer.h); tests install a MetricsServerDouble.
class MetricsServer {
public:
    using InvestigationCompletion = std::function<void(std::uint32_t deviceConfigId, std::uint32_t investigationId)>;

    virtual ~MetricsServer() = default;

    // A new connection for the component.
    virtual std::shared_ptr<MetricsServerConnection> connect(std::uint32_t componentId, bool blockOnConfiguration) = 0;
    // Sets the investigation identifier; calls `completion` on `queue` once the server has
    // taken it (a server may never answer).
    virtual void setInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                                    InvestigationCompletion completion) = 0;

    // The server in force, and its replacement (nullptr restores the JSON-lines server).
    static std::shared_ptr<MetricsServer> current();
    static void install(std::shared_ptr<MetricsServer> server);
};

// The platform's entry points, on the server in force.
std::shared_ptr<MetricsServerConnection> connectZRTServer(std::uint32_t componentId, bool blockOnConfiguration);
void ZRTServerSetInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                                 MetricsServer::InvestigationCompletion completion);

}  // namespace platform::diagnostics
