/*
 * Runs a block on the main queue after an interval, once or repeatedly, on top of a dispatch
 * timer. scheduledTimer builds and arms the object, tick runs the block while the timer is valid,
 * and invalidate is final because nothing sets valid_ back to true.
 */
#include "platform/ui/RunLoopTimer.h"

#include <chrono>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

// A zero or negative interval becomes 0.0001 seconds, so the interval is positive.
RunLoopTimer::RunLoopTimer(double seconds, bool repeats, Block block)
    : seconds_(seconds > 0 ? seconds : 0.0001), repeats_(repeats), block_(std::move(block)) {}

RunLoopTimer::~RunLoopTimer() {
    if (timer_) timer_->cancel();
}

std::shared_ptr<RunLoopTimer> RunLoopTimer::scheduledTimer(double seconds, bool repeats, Block block) {
    PLATFORM_UI_MAIN_ONLY("RunLoopTimer::scheduledTimer");
    auto t = std::make_shared<RunLoopTimer>(seconds, repeats, std::move(block));
    const auto interval =
        std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(t->seconds_));
    // The handler holds the timer: the run loop keeps it until invalidate() drops the handler.
    t->timer_ = dispatch::Timer::schedule(dispatch::Queue::main(), interval, repeats, [t] { t->tick(); });
    return t;
}

void RunLoopTimer::tick() {
    if (!valid_) return;
    // invalidate() can drop the handler's reference, which may be the last one; this keeps the
    // object alive until the block returns.
    auto keep = shared_from_this();
    // Done before the block runs, so a one-shot timer already reads as invalid inside its own
    // block.
    if (!repeats_) invalidate();
    if (block_) block_(*this);
}

// A repeating timer stays valid and keeps its schedule after this extra run.
void RunLoopTimer::fire() {
    PLATFORM_UI_MAIN_ONLY("RunLoopTimer::fire");
    if (!valid_) return;
    auto keep = shared_from_this();
    if (!repeats_) invalidate();
    if (block_) block_(*this);
}

void RunLoopTimer::invalidate() {
    PLATFORM_UI_MAIN_ONLY("RunLoopTimer::invalidate");
    if (!valid_) return;
    valid_ = false;
    auto timer = std::move(timer_);
    timer_.reset();
    if (timer) timer->cancel();
    // The schedule's handler held this object; dropping the timer releases it.
}

}  // namespace platform::ui
