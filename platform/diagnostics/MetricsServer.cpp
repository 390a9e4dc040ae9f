#include "platform/diagnostics/MetricsServer.h"

#include <mutex>

#include "platform/diagnostics/JsonLinesMetricsServer.h"

namespace platform::diagnostics {

namespace {
std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<MetricsServer>& installed() {
    static std::shared_ptr<MetricsServer> server;
    return server;
}
}  // namespace

std::shared_ptr<MetricsServer> MetricsServer::current() {
    static const std::shared_ptr<MetricsServer> jsonLines = std::make_shared<JsonLinesMetricsServer>();
    std::lock_guard lock(serverMutex());
    return installed() ? installed() : jsonLines;
}

void MetricsServer::install(std::shared_ptr<MetricsServer> server) {
    std::lock_guard lock(serverMutex());
    installed() = std::move(server);
}

std::shared_ptr<MetricsServerConnection> connectZRTServer(std::uint32_t componentId, bool blockOnConfiguration) {
    return MetricsServer::current()->connect(componentId, blockOnConfiguration);
}

void ZRTServerSetInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                                 MetricsServer::InvestigationCompletion completion) {
    MetricsServer::current()->setInvestigationId(investigationId, std::move(queue), std::move(completion));
}

}  // namespace platform::diagnostics
