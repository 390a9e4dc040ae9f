/*
 * Runs the application's life cycle: launch, the moves between active, inactive and background,
 * and exit. Each move updates state_ first, then calls the delegate, then posts the notification,
 * so both listeners see the new state. Moves that do not apply return early, which makes repeated
 * calls harmless. The process-wide application and screen objects are also created here.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace platform::ui {

Screen& Screen::main() {
    static foundation::ProcessWide<Screen> screen;  // its bounds go back with the application's reset
    return *screen;
}

Application& Application::shared() {
    // The callback lets the process-wide reset restore this object, on the main queue, through
    // reset().
    static foundation::ProcessWide<Application> app(
        "ui application", [](Application& a) { a.reset(); }, foundation::ResetOn::MainQueue);
    return *app;
}

// Clears the delegate, windows, exit handler and device traits and restores the screen bounds. The
// run loop fields are left alone, and no delegate call or notification is made for the change of
// state.
void Application::reset() {
    PLATFORM_UI_MAIN_ONLY("Application::reset");
    delegate_.reset();
    keyWindow_.reset();
    windows_.clear();
    idiom_ = UserInterfaceIdiom::Phone;
    state_ = ApplicationState::Inactive;
    idleTimerDisabled_ = false;
    exitHandler_ = nullptr;
    Screen::main().setBounds(Rect{0, 0, 390, 844});
}

bool Application::launch(const foundation::Dictionary& options) {
    PLATFORM_UI_MAIN_ONLY("Application::launch");
    bool ok = true;
    // A false result is passed back to the caller, but the application becomes active all the
    // same.
    if (delegate_) ok = delegate_->applicationDidFinishLaunching(*this, options);
    becomeActive();
    return ok;
}

int Application::runMain(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options) {
    setDelegate(std::move(delegate));
    // Set before anything is queued, so an exit during launch stops the run loop instead of ending
    // the process.
    runningMain_ = true;
    exitStatus_ = 0;
    // Queued because the run loop below blocks this thread; the launch runs once the loop serves
    // the main queue. If it fails with no exit handler installed, exit(1) stores 1 and stops the
    // loop, and runMain returns 1.
    dispatch::Queue::main()->async([this, options] {
        if (!launch(options)) exit(1);
    });
    dispatch::RunLoop::run();
    runningMain_ = false;
    return exitStatus_;
}

// The list holds windows strongly and without duplicates, while the key window is a weak reference
// that does not prolong a window's life.
void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
    keyWindow_ = window;
}

void Application::resignActive() {
    PLATFORM_UI_MAIN_ONLY("Application::resignActive");
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
    PLATFORM_UI_MAIN_ONLY("Application::enterBackground");
    // From Active this first sends the will-resign calls, so listeners see Inactive and then
    // Background. From the other states it does nothing.
    resignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
    PLATFORM_UI_MAIN_ONLY("Application::enterForeground");
    if (state_ != ApplicationState::Background) return;
    // Passes through Inactive, so the will-enter-foreground listeners run before becomeActive
    // announces the active state.
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification, this);
    becomeActive();
}

void Application::becomeActive() {
    PLATFORM_UI_MAIN_ONLY("Application::becomeActive");
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification, this);
}

bool Application::openURL(const std::string& url, const foundation::Dictionary& options) {
    PLATFORM_UI_MAIN_ONLY("Application::openURL");
    return delegate_ ? delegate_->applicationOpenURL(*this, url, options) : false;
}

// The delegate and observers hear of the end first. Then an installed handler takes precedence,
// next a running main loop is stopped with the status saved for runMain, and otherwise the process
// ends.
void Application::exit(int status) {
    if (delegate_) delegate_->applicationWillTerminate(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
    if (exitHandler_) {
        exitHandler_(status);
        return;
    }
    if (runningMain_) {
        exitStatus_ = status;
        dispatch::RunLoop::stop();
        return;
    }
    std::exit(status);
}

}  // namespace platform::ui
