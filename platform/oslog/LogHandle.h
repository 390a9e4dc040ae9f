#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/oslog/LogType.h"

namespace platform::oslog {

// A system-log handle: the log subsystem and category that every line written through it carries.
// Handles are held by shared_ptr; an empty pointer is "no handle", and a line written through it
// is dropped.
class LogHandle {
public:
    static std::shared_ptr<const LogHandle> make(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether the system log keeps lines of `type` (SystemLog::setMinimumType).
    bool isEnabled(LogType type) const;
    // Hands the line to the system log when `type` is enabled.
    void write(LogType type, std::string_view message) const;

    LogHandle(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

private:
    std::string subsystem_;
    std::string category_;
};

// Writes `message` through `handle`; nothing happens when there is no handle or the type is not
// enabled.
void write(const std::shared_ptr<const LogHandle>& handle, LogType type, std::string_view message);

}  // namespace platform::oslog
