#pragma once

#include <functional>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// A timer on the main run loop, timed by the platform clock.  The run loop keeps a scheduled
// timer alive until it is invalidated (a one-shot timer invalidates itself when it fires).
class RunLoopTimer : public std::enable_shared_from_this<RunLoopTimer> {
public:
    using Block = std::function<void(RunLoopTimer&)>;

    static std::shared_ptr<RunLoopTimer> scheduledTimer(double seconds, bool repeats, Block block);
    RunLoopTimer(double seconds, bool repeats, Block block);
    ~RunLoopTimer();

    // Runs the block now, outside the schedule; a one-shot timer is then spent.
    void fire();
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return seconds_; }
    bool repeats() const { return repeats_; }

private:
    void tick();
    double seconds_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
