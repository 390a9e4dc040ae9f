#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

class ViewController;
class Window;

enum class UserInterfaceIdiom { Phone, Pad };
enum class ApplicationState { Active, Inactive, Background };

// Names of the notifications the application posts on the default notification centre.
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

// The one application object: its delegate, windows, state and device traits.
class Application {
public:
    static Application& shared();
    // Back to a fresh application: no delegate, no windows, phone idiom, active (tests).
    void reset();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // The application keeps its delegate alive.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Calls the delegate's did-finish-launching and makes the application active.
    bool launch(const foundation::Dictionary& options = {});
    // The program's entry: installs `delegate`, launches on the main queue and runs the main run
    // loop on the calling thread until exit() (which then returns its status instead of ending
    // the process).
    int runMain(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options = {});

    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    ApplicationState applicationState() const { return state_; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // State changes, with the delegate calls and notifications of each.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    bool openURL(const std::string& url, const foundation::Dictionary& options = {});
    // Ends the process with `status` (tests install a handler instead).
    void exit(int status);
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

private:
    friend class Window;
    void windowBecameKey(const std::shared_ptr<Window>& window);

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::weak_ptr<Window> keyWindow_;
    std::vector<std::shared_ptr<Window>> windows_;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    ApplicationState state_ = ApplicationState::Inactive;
    bool idleTimerDisabled_ = false;
    std::function<void(int)> exitHandler_;
    bool runningMain_ = false;
    int exitStatus_ = 0;
};

}  // namespace platform::ui
