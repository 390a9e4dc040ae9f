/*
 * Turns metric records into JSON lines and appends them to one file, whose descriptor the whole
 * process shares. A connection makes containers and, on submission, adds the component and the
 * metric identifier to the metric's own fields before handing the line to appendLine();
 * investigation identifiers take the same path. appendLine() holds the file's mutex from the check
 * of the kept descriptor to the last write, so lines from several threads do not mix.
 */
#include "platform/diagnostics/JsonLinesMetricsServer.h"

#include <cerrno>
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

// The metrics file, opened once and kept open for the lines that follow.  It is opened anew when
// the data root moves (a number compared, no path built) or the file was removed underneath it.
struct OpenFile {
    std::mutex m;
    int fd = -1;
    // The data root token under which fd was opened; it means something only while fd is not
    // negative.
    std::uint64_t root = 0;
};

OpenFile& openFile() {
    static OpenFile file;  // the descriptor is left to the process's end
    return file;
}

std::uint64_t nowMilliseconds() {
    const double seconds = dispatch::clock().wallSeconds();
    // A negative time would not fit the unsigned result, so it becomes 0; 1.2346 seconds round to
    // 1235.
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

class JsonLinesConnection : public MetricsServerConnection {
public:
    JsonLinesConnection(std::uint32_t componentId, bool block) : MetricsServerConnection(componentId, block) {}

    std::shared_ptr<MetricContainer> newMetricContainerWithIdentifier(std::uint32_t identifier) override {
        // Identifier 0x00120003 carries 0x12 in these bits, so only a connection for component 18
        // accepts it.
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
    // The newline travels in the same buffer, so a single write normally carries the whole line.
    std::string text = *json + "\n";
    const std::uint64_t root = foundation::Folders::dataRootToken();
    auto& file = openFile();
    std::lock_guard lock(file.m);
    if (file.fd >= 0) {
        struct stat st {};
        // A link count of 0 means the file was deleted while open: further lines would go to a
        // file without a name.
        if (root != file.root || ::fstat(file.fd, &st) != 0 || st.st_nlink == 0) {
            ::close(file.fd);
            file.fd = -1;
        }
    }
    if (file.fd < 0) {
        const auto opened = filePath();  // makes the data root and Library folders
        std::error_code ec;
        std::filesystem::create_directories(opened.parent_path(), ec);
        if (ec) return false;
        ::chmod(opened.parent_path().c_str(), 0700);
        file.fd = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file.fd < 0) return false;
        file.root = root;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(file.fd, text.data() + written, text.size() - written);
        // An interrupted write is repeated, and a short one continues at the first byte not yet
        // written.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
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
