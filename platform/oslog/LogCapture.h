#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oslog/SystemLog.h"

namespace platform::oslog {

// Collects the lines the system log keeps while the object lives (for tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // True when a kept line's message contains `fragment`.
    bool contains(std::string_view fragment) const;
    // Everything captured, one formatted line each, for failure messages.
    std::string text() const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    SystemLog::SinkToken token_;
};

}  // namespace platform::oslog
