/*
 * Registers a private sink with the shared SystemLog for the object's lifetime and answers queries
 * from copies of the records it gathered. The sink's mutex lets other threads go on logging
 * meanwhile.
 */
#include "platform/oslog/LogCapture.h"

#include <mutex>

namespace platform::oslog {

class LogCapture::Sink : public LogSink {
public:
    void receive(const LogRecord& record) override {
        std::lock_guard lock(m_);
        records_.push_back(record);
    }
    std::vector<LogRecord> records() const {
        std::lock_guard lock(m_);
        return records_;
    }
    void clear() {
        std::lock_guard lock(m_);
        records_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<LogRecord> records_;
};

// sink_ is declared before token_ in the class, so it already exists when addSink() takes it.
LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), token_(SystemLog::shared().addSink(sink_)) {}

// A write already under way may still reach the sink after this; its own shared pointer keeps the
// sink alive.
LogCapture::~LogCapture() { SystemLog::shared().removeSink(token_); }

std::vector<LogRecord> LogCapture::records() const { return sink_->records(); }

bool LogCapture::contains(std::string_view fragment) const {
    for (const auto& record : sink_->records()) {
        if (record.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& record : sink_->records()) {
        out += formatLogLine(record);
        out += '\n';
    }
    return out;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace platform::oslog
