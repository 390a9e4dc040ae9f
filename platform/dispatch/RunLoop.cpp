/*
 * A stateless front for the one shared MainQueue: every call is forwarded there, so callers on
 * different threads act on the same loop.
 */
#include "platform/dispatch/RunLoop.h"

#include "platform/dispatch/MainQueue.h"

namespace platform::dispatch {

void RunLoop::run() { detail::MainQueue::shared()->run(); }

bool RunLoop::runUntil(const std::function<bool()>& done, Clock::Duration timeout) {
    return detail::MainQueue::shared()->runUntil(done, timeout);
}

int RunLoop::runOnce(std::chrono::milliseconds realWait) { return detail::MainQueue::shared()->runOnce(realWait); }

void RunLoop::stop() { detail::MainQueue::shared()->stop(); }

// Asks about the calling thread, so it needs no queue instance; isRunning() instead asks the
// shared queue whether any thread runs it.
bool RunLoop::isRunningOnThisThread() { return detail::MainQueue::runningOnThisThread(); }

bool RunLoop::isRunning() { return detail::MainQueue::shared()->running(); }

uint64_t RunLoop::addIdleObserver(std::function<void()> observer) {
    return detail::MainQueue::shared()->addIdleObserver(std::move(observer));
}

void RunLoop::removeIdleObserver(uint64_t id) { detail::MainQueue::shared()->removeIdleObserver(id); }

}  // namespace platform::dispatch
