#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/oslog/LogSink.h"
#include "platform/oslog/LogType.h"

namespace platform::oslog {

// The process's system log.  Every kept line goes to
//   - the log file <data root>/Library/Logs/system.log (mode 0600), one line each:
//       2026-12-16 21:22:19.123 +0000 <subsystem> [<category>] <type>: <message>
//     When the file passes 16 MiB it is renamed to system.log.1 (replacing the older one).
//   - standard error, for lines of type error and fault;
//   - every added sink (tests add a LogCapture).
class SystemLog {
public:
    using SinkToken = std::uint64_t;

    static SystemLog& shared();

    // Lines of a type below the minimum are not kept.  The default keeps every type.
    void setMinimumType(LogType type) { minimum_.store(type); }
    LogType minimumType() const { return minimum_.load(); }

    void setFileEnabled(bool on) { fileEnabled_.store(on); }
    void setStandardErrorEnabled(bool on) { stderrEnabled_.store(on); }

    SinkToken addSink(std::shared_ptr<LogSink> sink);
    void removeSink(SinkToken token);

    // Where the log file of the current data root is.
    static std::filesystem::path logFilePath();

    void write(LogRecord record);

private:
    SystemLog() = default;
    void writeToFile(const LogRecord& record);

    std::atomic<LogType> minimum_{LogType::Debug};
    std::atomic<bool> fileEnabled_{true};
    std::atomic<bool> stderrEnabled_{true};

    std::mutex sinksMutex_;
    std::vector<std::pair<SinkToken, std::shared_ptr<LogSink>>> sinks_;
    SinkToken nextToken_ = 1;

    std::mutex fileMutex_;
    std::filesystem::path openPath_;
    std::uint64_t openToken_ = 0;  // Folders::dataRootToken() when the file was opened
    std::int64_t size_ = 0;  // of the open file, counted
    int linesSinceCheck_ = 0;
    int fd_ = -1;
};

// "2026-12-16 21:22:19.123 +0000 subsystem [category] type: message" (no line end).
std::string formatLogLine(const LogRecord& record);

}  // namespace platform::oslog
