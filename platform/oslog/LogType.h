#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::oslog {

// The system log's types of line, least to most severe.
enum class LogType : std::uint8_t { Debug, Info, Default, Error, Fault };

// "debug", "info", "default", "error", "fault".
const char* logTypeName(LogType type);

// One line as the system log keeps it.
struct LogRecord {
    foundation::Date time;
    std::string subsystem;
    std::string category;
    LogType type = LogType::Default;
    std::string message;
};

}  // namespace platform::oslog
