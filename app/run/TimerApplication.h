#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace vetrix {

// The disclaimer re-check timer and the idle dimming of the screen.  Both timers run on the main
// queue on the platform clock; the brightness is the main screen's (platform::ui::Screen).  The
// toolkit delivers no event objects, so nothing here feeds on touches: the idle timer starts only
// when someone calls resetIdleTimerWithInterval.
class TimerApplication {
public:
    static constexpr double kDisclaimerCheckSeconds = 600;
    static constexpr double kDimmedBrightness = 0.1;

    // Made on first use; reads the screen's brightness and clears the dimmed flag.
    static TimerApplication& sharedInstance();

    // Stops the re-check timer and starts a new one, due in 600 s and every 600 s after.
    void restartDisclaimerCheckTimer();
    void stopDisclaimerCheckTimer();
    // The re-check timer now running (tests).
    std::shared_ptr<platform::dispatch::Timer> popupTimer() const { return popupTimer_; }
    // How often a re-check timer has fired (tests).
    std::uint64_t disclaimerCheckFirings() const { return firings_->load(); }

    // Class-wide idle dimming; main queue only.
    static void resetIdleTimerWithInterval(std::uint64_t seconds);
    static void cancelSource();
    static void idleTimerExceeded();
    static void dimScreen();
    static void undimScreen();
    static bool isDimmed();

    // Tests: back to no timers and a fresh dimming state.
    static void resetForTests();

private:
    TimerApplication();
    std::shared_ptr<platform::dispatch::Timer> popupTimer_;
    std::shared_ptr<std::atomic<std::uint64_t>> firings_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace vetrix
