/*
 * Maps line types to their names in the log, and syslog severities to line types; both are pure
 * functions without shared state.
 */
#include "platform/oslog/LogType.h"

namespace platform::oslog {

const char* logTypeName(LogType type) {
    switch (type) {
        case LogType::Debug:
            return "debug";
        case LogType::Info:
            return "info";
        case LogType::Default:
            return "default";
        case LogType::Error:
            return "error";
        case LogType::Fault:
            return "fault";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "default";
}

std::optional<LogType> logTypeForSeverity(std::int32_t severity) {
    if (severity < 0 || severity > 7) return std::nullopt;
    if (severity <= 2) return LogType::Fault;
    if (severity == 3) return LogType::Error;
    if (severity <= 5) return LogType::Default;
    if (severity == 6) return LogType::Info;
    return LogType::Debug;
}

}  // namespace platform::oslog
