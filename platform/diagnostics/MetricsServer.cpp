/*
 * Chooses the server that the two free functions forward to: the installed one, or a JSON-lines
 * server when none is installed. One mutex guards the installed pointer; installed() takes no lock
 * itself, so its callers must hold serverMutex() first. The lock is released before connect or
 * setInvestigationId runs on the chosen server.
 */
#include "platform/diagnostics/MetricsServer.h"

#include <mutex>

#include "platform/diagnostics/JsonLinesMetricsServer.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::diagnostics {

namespace {
std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}
// A test's server goes when the test ends.
std::shared_ptr<MetricsServer>& installed() {
    static foundation::ProcessWide<std::shared_ptr<MetricsServer>> server("metrics server",
                                                                          [](std::shared_ptr<MetricsServer>& s) {
                                                                              std::lock_guard lock(serverMutex());
                                                                              s.reset();
                                                                          });
    return *server;
}
}  // namespace

std::shared_ptr<MetricsServer> MetricsServer::current() {
    // Created on the first call and then kept, so repeated fallbacks share one JSON-lines server.
    static const std::shared_ptr<MetricsServer> jsonLines = std::make_shared<JsonLinesMetricsServer>();
    std::lock_guard lock(serverMutex());
    // Returned by value, so a caller's server stays alive even if install() replaces it meanwhile.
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
