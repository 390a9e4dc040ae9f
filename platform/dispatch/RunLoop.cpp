#include "platform/dispatch/RunLoop.h"

#include "platform/dispatch/MainQueue.h"

namespace platform::dispatch {

void RunLoop::run() { detail::MainQueue::shared()->run(); }

bool RunLoop::runUntil(const std::function<bool()>& done, Clock::Duration timeout) {
    return detail::MainQueue::shared()->runUntil(done, timeout);
}

int RunLoop::runOnce(std::chrono::milliseconds realWait) { return detail::MainQueue::shared()->runOnce(realWait); }

void RunLoop::stop() { detail::MainQueue::shared()->stop(); }

bool RunLoop::isRunningOnThisThread() { return detail::MainQueue::runningOnThisThread(); }

bool RunLoop::isRunning() { return detail::MainQueue::shared()->running(); }

}  // namespace platform::dispatch
