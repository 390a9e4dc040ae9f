#pragma once

#include "platform/dispatch/Timer.h"

namespace platform::dispatch {

// The timer service's view of a timer.
struct Timer::Impl {
    static const std::shared_ptr<Queue>& queue(const Timer& timer) { return timer.queue_; }
};

}  // namespace platform::dispatch
