#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::oslog {

// The system log's types of line, least to most severe.
enum class LogType : std::uint8_t { Debug, Info, Default, Error, Fault };

// "debug", "info", "default", "error", "fault".
const char* logTypeName(LogType type);

// The type that carries a severity of the syslog protocol (RFC 5424): 0 to 2 (emergency, alert,
// critical/fatal) fault, 3 error, 4 and 5 (warning, notice) default, 6 info, 7 debug.  Numbers
// outside 0 to 7 carry no type.
std::optional<LogType> logTypeForSeverity(std::int32_t severity);

// One line as the system log keeps it.
struct LogRecord {
    foundation::Date time;
    std::string subsystem;
    std::string category;
    LogType type = LogType::Default;
    std::string message;
};

}  // namespace platform::oslog
