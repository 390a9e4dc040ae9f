/*
 * Registers timers with the TimerService, whose queued firings call fire(). The cancelled_ flag
 * links cancel() and fire(), which may run on different threads.
 */
#include "platform/dispatch/Timer.h"

#include "platform/dispatch/TimerService.h"

namespace platform::dispatch {

std::shared_ptr<Timer> Timer::schedule(const std::shared_ptr<Queue>& queue, Clock::Duration interval, bool repeats,
                                       Task handler) {
    auto timer = std::make_shared<Timer>(queue, interval, repeats, std::move(handler));
    detail::TimerService::instance().add(timer);
    return timer;
}

Timer::Timer(std::shared_ptr<Queue> queue, Clock::Duration interval, bool repeats, Task handler)
    : queue_(std::move(queue)), interval_(interval), repeats_(repeats), handler_(std::move(handler)) {}

void Timer::cancel() {
    // A firing already queued has left the service's heap, where remove() cannot reach it; the
    // flag makes fire() drop it.
    cancelled_.store(true);
    detail::TimerService::instance().remove(this);
}

void Timer::fire() {
    // A repeating timer only reads the flag, to stay valid for later firings; a one-shot sets it
    // in the same atomic step, so its handler runs at most once.
    if (repeats_) {
        if (cancelled_.load()) return;
    } else if (cancelled_.exchange(true)) {
        return;  // cancelled before its handler got its turn; a one-shot timer is spent once it fires
    }
    if (handler_) handler_();
}

}  // namespace platform::dispatch
