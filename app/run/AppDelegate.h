#pragma once

#include <memory>
#include <string>

#include "platform/ui/ApplicationDelegate.h"

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

namespace vetrix {

// The program's application delegate: at launch it builds the one window and installs the root
// menu, made by the interface-description name "CertificationViewController" (ScreenFactories).
// It is where the rest of the program finds the window and the screen on top.  The peer link
// does not exist yet: multipeerManager() is absent and callers treat that as no link.
class AppDelegate : public platform::ui::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* kRootDescriptionName = "CertificationViewController";

    // The application's delegate when it is an AppDelegate, else nullptr.
    static std::shared_ptr<AppDelegate> shared();

    bool applicationDidFinishLaunching(platform::ui::Application& application,
                                       const platform::foundation::Dictionary& options) override;
    void applicationWillEnterForeground(platform::ui::Application&) override { showSecondaryDisclaimerIfNeeded(); }
    // Answers that the address was handled; nothing is opened, stored or logged.
    bool applicationOpenURL(platform::ui::Application&, const std::string&,
                            const platform::foundation::Dictionary&) override {
        return true;
    }
    void openURL(const std::string&) {}

    std::shared_ptr<platform::ui::Window> window() const { return window_; }
    std::shared_ptr<platform::ui::ViewController> certificationViewController() const { return root_; }
    // The peer-link manager arrives with the peer link; until then there is none.
    std::shared_ptr<void> multipeerManager() const { return nullptr; }

    // The screen on top, walked from the key window's root; main queue.
    static std::shared_ptr<platform::ui::ViewController> topViewController();
    // First rule that fits: a tab-bar container's selected screen, a navigation container's
    // visible screen, the screen it presents, its last child, else the screen itself.
    static std::shared_ptr<platform::ui::ViewController> topViewControllerFromController(
        const std::shared_ptr<platform::ui::ViewController>& controller);
    // Presents on topViewController, animated; from another thread the call hops to the main
    // queue first.  Nothing for an empty controller.
    static void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller);
    void setUserInteractionEnabled(bool enabled);

    // Makes this delegate the test store's alert presenter (called at launch): the store's alerts
    // appear on the main queue, over the screen on top or over what the root presents.
    void installStoreAlertPresenter();

    void showSecondaryDisclaimerIfNeeded() {}
    void copyScriptsToDocumentRoot() {}
    void abortIfLocationServicesAreDisabled() {}

private:
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ViewController> root_;
};

}  // namespace vetrix
