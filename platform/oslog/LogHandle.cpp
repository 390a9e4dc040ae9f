/*
 * Stamps a message with the current time and the handle's subsystem and category, then passes it
 * to the shared SystemLog. The type is tested first, so a line below the minimum costs no clock
 * read or string copies.
 */
#include "platform/oslog/LogHandle.h"

#include "platform/oslog/SystemLog.h"

namespace platform::oslog {

std::shared_ptr<const LogHandle> LogHandle::make(std::string subsystem, std::string category) {
    return std::make_shared<const LogHandle>(std::move(subsystem), std::move(category));
}

bool LogHandle::isEnabled(LogType type) const { return type >= SystemLog::shared().minimumType(); }

void LogHandle::write(LogType type, std::string_view message) const {
    if (!isEnabled(type)) return;
    SystemLog::shared().write(LogRecord{foundation::Date::now(), subsystem_, category_, type, std::string(message)});
}

void write(const std::shared_ptr<const LogHandle>& handle, LogType type, std::string_view message) {
    if (handle) handle->write(type, message);
}

}  // namespace platform::oslog
