/*
 * Sends error lines to one process-wide sink or, while none is set, to the system log; a mutex
 * guards the slot both functions share.
 */
#include "platform/home/HomeLog.h"

#include <mutex>

#include "platform/oslog/LogHandle.h"

namespace platform::home {
namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
HomeLog::Sink& sinkSlot() {
    static HomeLog::Sink sink;
    return sink;
}
}  // namespace

HomeLog::Sink HomeLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

void HomeLog::error(const std::string& line) {
    Sink sink;
    {
        // Copies the sink under the lock but calls it after release, so a sink may itself call
        // setSink or error without deadlocking.
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
    } else {
        static const auto handle = oslog::LogHandle::make("platform.home", "framework");
        oslog::write(handle, oslog::LogType::Error, line);
    }
}

}  // namespace platform::home
