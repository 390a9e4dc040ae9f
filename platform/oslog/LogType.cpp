#include "platform/oslog/LogType.h"

namespace platform::oslog {

const char* logTypeName(LogType type) {
    switch (type) {
        case LogType::Debug: return "debug";
        case LogType::Info: return "info";
        case LogType::Default: return "default";
        case LogType::Error: return "error";
        case LogType::Fault: return "fault";
    }
    return "default";
}

}  // namespace platform::oslog
