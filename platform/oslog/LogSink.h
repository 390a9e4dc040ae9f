#pragma once

#include "platform/oslog/LogType.h"

namespace platform::oslog {

// Receives every line the system log keeps.  Called on the writing thread, possibly from several
// threads at once.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void receive(const LogRecord& record) = 0;
};

}  // namespace platform::oslog
