/*
 * Runs two main-queue timers: a repeating one that asks the app delegate to show the secondary
 * disclaimer if needed, and an idle one that dims the screen. The first belongs to a lazily made
 * single instance, the second to static state shared by the class-wide methods. Restarting either
 * timer cancels its predecessor first. Dimming saves the brightness and undimming puts it back,
 * with a flag keeping the two paired.
 */
#include "app/run/TimerApplication.h"

#include <chrono>
#include <mutex>
#include <string_view>

#include "app/run/AppDelegate.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/LogHandle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace vetrix {

namespace {

using platform::dispatch::Clock;
using platform::dispatch::Queue;
using platform::dispatch::Timer;

Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

void logInfo(std::string_view line) {
    platform::oslog::write(trelmo::OSLogFromFacility(trelmo::logFacilityFromString("GENERAL")),
                           platform::oslog::LogType::Info, line);
}

// Class-wide state of the idle dimming, touched on the main queue only.
struct Dimming {
    double savedBrightness = 0;
    bool dimmed = false;
    std::shared_ptr<Timer> idleTimer;
};

Dimming& dimming() {
    static Dimming d;
    return d;
}

std::unique_ptr<TimerApplication>& instanceSlot() {
    static std::unique_ptr<TimerApplication> slot;
    return slot;
}
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

// The reset is asked for on the main queue because it changes the dimming state.
const platform::foundation::TestResetRegistration kTimerReset("timer application", [] { TimerApplication::resetForTests(); },
                                                             platform::foundation::ResetOn::MainQueue);

}  // namespace

TimerApplication& TimerApplication::sharedInstance() {
    // Covers both the test and the creation, so two threads cannot each make an instance. The
    // returned reference is valid until resetForTests.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot.reset(new TimerApplication());
    return *slot;
}

// Writes the class-wide dimming state, so the first sharedInstance() call belongs on the main
// queue.
TimerApplication::TimerApplication() {
    dimming().savedBrightness = platform::ui::Screen::main().brightness();
    dimming().dimmed = false;
}

void TimerApplication::restartDisclaimerCheckTimer() {
    stopDisclaimerCheckTimer();
    // The handler holds the shared counter instead of this, so it does not depend on the
    // instance's lifetime. A firing is counted even when there is no app delegate.
    popupTimer_ = Timer::schedule(Queue::main(), seconds(kDisclaimerCheckSeconds), true, [firings = firings_] {
        ++*firings;
        if (auto app = AppDelegate::shared()) app->showSecondaryDisclaimerIfNeeded();
    });
}

void TimerApplication::stopDisclaimerCheckTimer() {
    if (!popupTimer_) return;
    popupTimer_->cancel();
    popupTimer_.reset();
}

void TimerApplication::resetIdleTimerWithInterval(std::uint64_t interval) {
    logInfo("Application is resetting idle timer");
    cancelSource();
    // Fires once: the first firing cancels the timer before it dims.
    auto timer = std::make_shared<std::weak_ptr<Timer>>();
    // The handler needs a timer that exists only after schedule returns, hence the holder filled
    // in afterwards. It is weak so that timer and handler do not keep each other alive.
    dimming().idleTimer = Timer::schedule(Queue::main(), seconds(static_cast<double>(interval)), true, [timer] {
        if (auto t = timer->lock()) t->cancel();
        // Clears the slot just when it still holds this timer, so a newer one is left in place.
        if (dimming().idleTimer == timer->lock()) dimming().idleTimer.reset();
        idleTimerExceeded();
    });
    *timer = dimming().idleTimer;
}

void TimerApplication::cancelSource() {
    if (!dimming().idleTimer) return;
    dimming().idleTimer->cancel();
    dimming().idleTimer.reset();
}

void TimerApplication::idleTimerExceeded() {
    logInfo("Application idle timer exceeded");
    dimScreen();
}

void TimerApplication::dimScreen() {
    auto& d = dimming();
    // A second dimming would save the dimmed level as the one to restore. From 0.7 the first call
    // saves 0.7 and sets 0.1; a repeat changes nothing, and undimming returns to 0.7.
    if (d.dimmed) return;
    logInfo("Application dimming screen");
    d.savedBrightness = platform::ui::Screen::main().brightness();
    platform::ui::Screen::main().setBrightness(kDimmedBrightness);
    d.dimmed = true;
}

void TimerApplication::undimScreen() {
    auto& d = dimming();
    if (!d.dimmed) return;
    logInfo("Application undimming screen");
    platform::ui::Screen::main().setBrightness(d.savedBrightness);
    d.dimmed = false;
}

bool TimerApplication::isDimmed() { return dimming().dimmed; }

void TimerApplication::resetForTests() {
    std::lock_guard lock(instanceMutex());
    // The timer is cancelled while the instance still holds it. The mutex is held here, so nothing
    // called from this point may use sharedInstance().
    if (auto& slot = instanceSlot()) slot->stopDisclaimerCheckTimer();
    instanceSlot().reset();
    cancelSource();
    dimming() = Dimming{};
}

}  // namespace vetrix
