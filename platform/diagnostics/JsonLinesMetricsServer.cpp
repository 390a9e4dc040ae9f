#include "platform/diagnostics/JsonLinesMetricsServer.h"

#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"

namespace platform::diagnostics {

namespace {

std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

std::uint64_t nowMilliseconds() {
    const double seconds = dispatch::clock().wallSeconds();
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

class JsonLinesConnection : public MetricsServerConnection {
public:
    JsonLinesConnection(std::uint32_t componentId, bool block) : MetricsServerConnection(componentId, block) {}

    std::shared_ptr<MetricContainer> newMetricContainerWithIdentifier(std::uint32_t identifier) override {
        if (((identifier >> 16) & 0xFF) != componentId()) return nullptr;
        return std::make_shared<MetricContainer>(identifier);
    }

    std::uint64_t getZRTTimestamp() override { return nowMilliseconds(); }

    bool submitMetric(const MetricContainer& container) override {
        if (!container.metric()) return false;
        foundation::Value line = container.metric()->toValue();
        (*line.dictionary())["component"] = componentId();
        (*line.dictionary())["metric"] = container.identifier();
        return JsonLinesMetricsServer::appendLine(line);
    }
};

}  // namespace

std::filesystem::path JsonLinesMetricsServer::filePath() {
    return foundation::Folders::library() / "Diagnostics" / "metrics.jsonl";
}

bool JsonLinesMetricsServer::appendLine(const foundation::Value& line) {
    auto json = foundation::writeJson(line);
    if (!json) return false;
    std::string text = *json + "\n";
    std::lock_guard lock(fileMutex());
    const auto path = filePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    ::chmod(path.parent_path().c_str(), 0700);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return written == text.size();
}

std::shared_ptr<MetricsServerConnection> JsonLinesMetricsServer::connect(std::uint32_t componentId,
                                                                         bool blockOnConfiguration) {
    return std::make_shared<JsonLinesConnection>(componentId, blockOnConfiguration);
}

void JsonLinesMetricsServer::setInvestigationId(std::uint32_t investigationId, std::shared_ptr<dispatch::Queue> queue,
                                                InvestigationCompletion completion) {
    appendLine(foundation::Dictionary{{"investigationId", investigationId}, {"timestamp", nowMilliseconds()}});
    if (queue && completion) queue->async([completion, investigationId] { completion(0, investigationId); });
}

}  // namespace platform::diagnostics
