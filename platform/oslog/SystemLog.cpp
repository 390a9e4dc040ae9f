/*
 * Formats kept records and hands each one, on the writing thread, to the log file, standard error
 * and the added sinks, in that order. The file descriptor, its counted size and its path are
 * shared by all writers under fileMutex_, while the sink list has a mutex of its own. The file is
 * opened on the first line and reopened when the data root changes, the file is deleted or it
 * grows past the rotation size.
 */
#include "platform/oslog/SystemLog.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/DescriptorWrite.h"

namespace platform::oslog {

namespace fs = std::filesystem;

namespace {

constexpr off_t kRotateBytes = 16 * 1024 * 1024;
// Lines written between checks that the open file is still the one at the log's path.
constexpr int kLinesPerCheck = 64;

}  // namespace

std::string formatLogLine(const LogRecord& record) {
    const double seconds = record.time.secondsSince1970;
    // Rounding down keeps the fraction positive before 1970 too: -0.25 gives whole -1 and 750 ms.
    const double whole = std::floor(seconds);
    const std::time_t t = static_cast<std::time_t>(whole);
    int millis = static_cast<int>((seconds - whole) * 1000.0);
    // For a time a hair below a whole second, such as -1e-20, the subtraction rounds to 1.0 and
    // gives 1000, which would break the three-digit field.
    if (millis > 999) millis = 999;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    std::string line = stamp;
    line += ' ';
    line += record.subsystem;
    line += " [";
    line += record.category;
    line += "] ";
    line += logTypeName(record.type);
    line += ": ";
    line += record.message;
    return line;
}

SystemLog& SystemLog::shared() {
    static foundation::ProcessWide<SystemLog> log(
        [] { return SystemLog(); });  // never destroyed: lines may be written during exit
    return *log;
}

SystemLog::SinkToken SystemLog::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinksMutex_);
    // Tokens count up from 1 and are not handed out again, so a stale token cannot remove a later
    // sink. A sink added twice has two entries and gets each line twice.
    const SinkToken token = nextToken_++;
    sinks_.emplace_back(token, std::move(sink));
    return token;
}

void SystemLog::removeSink(SinkToken token) {
    std::lock_guard lock(sinksMutex_);
    std::erase_if(sinks_, [token](const auto& entry) { return entry.first == token; });
}

fs::path SystemLog::logFilePath() {
    const fs::path folder = foundation::Folders::library() / "Logs";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // Only a folder made here gets mode 0700; an existing one keeps its mode. Errors are
        // dropped, and a missing folder shows up when the file is opened.
        fs::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    return folder / "system.log";
}

void SystemLog::write(LogRecord record) {
    if (record.type < minimumType()) return;
    if (fileEnabled_.load()) writeToFile(record);
    if (stderrEnabled_.load() && record.type >= LogType::Error) {
        const std::string line = formatLogLine(record) + "\n";
        writeFully(STDERR_FILENO, line);
    }
    // The list is copied so that receive() runs without sinksMutex_; a sink may then add or remove
    // sinks without deadlock, and one removed meanwhile stays alive until the loop ends.
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(sinksMutex_);
        sinks.reserve(sinks_.size());
        for (const auto& entry : sinks_) sinks.push_back(entry.second);
    }
    for (const auto& sink : sinks) sink->receive(record);
}

void SystemLog::writeToFile(const LogRecord& record) {
    // Per line: one formatted write.  The file stays open while the data root stays where it
    // was (a number compared, no path built); its size is counted here for the rotation, and
    // whether it was removed or moved underneath is checked every kLinesPerCheck lines.
    const std::uint64_t token = foundation::Folders::dataRootToken();
    std::string line = formatLogLine(record);
    line += '\n';
    std::lock_guard lock(fileMutex_);
    // The data root has changed since the file was opened, so the line belongs in a file under the
    // new root.
    if (fd_ >= 0 && token != openToken_) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0 && (++linesSinceCheck_ >= kLinesPerCheck || size_ >= kRotateBytes)) {
        linesSinceCheck_ = 0;
        struct stat st {};
        // A link count of 0 means the file was deleted, and further lines would vanish with it. If
        // fstat fails, st keeps its zero size, so nothing is renamed below.
        if (::fstat(fd_, &st) != 0 || st.st_nlink == 0 || st.st_size >= kRotateBytes) {
            ::close(fd_);
            fd_ = -1;
            if (st.st_size >= kRotateBytes) {
                std::error_code ec;
                fs::rename(openPath_, fs::path(openPath_.string() + ".1"), ec);
            }
        } else {
            size_ = st.st_size;
        }
    }
    if (fd_ < 0) {
        const fs::path opened = logFilePath();  // makes the folders
        fd_ = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        // The line is dropped, but fd_ stays negative, so the next line tries to open the file
        // again.
        if (fd_ < 0) return;
        struct stat st {};
        size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
        openPath_ = opened;
        // This token was read before the path was built; if the root changed in between, the next
        // line sees a different token and reopens.
        openToken_ = token;
        linesSinceCheck_ = 0;
    }
    // A failed write may have left part of the line uncounted; the next fstat check corrects
    // size_.
    if (writeFully(fd_, line)) size_ += static_cast<off_t>(line.size());
}

}  // namespace platform::oslog
