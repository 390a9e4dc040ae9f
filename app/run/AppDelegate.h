#pragma once

#include <memory>
#include <string>

#include "app/run/PeerRequestResponder.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

namespace vetrix {

// The program's application delegate: at launch it builds the one window and installs the root
// menu, made by the interface-description name "CertificationViewController" (ScreenFactories).
// It is where the rest of the program finds the window, the screen on top and the one peer link
// manager, made at launch with this delegate hearing its messages.
class AppDelegate : public platform::ui::ApplicationDelegate,
                    public trelmo::TMMultipeerMessageDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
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
    // The application's one peer link manager; present from launch on.
    std::shared_ptr<trelmo::TMMultipeerManager> multipeerManager() const { return multipeerManager_; }

    // Makes `manager` the application's peer link manager with this delegate hearing its
    // messages, and `engine` (none: the shared engine at each message) the engine that performs
    // the peer's requests and takes its replies.  Launch calls it with a new manager; tests link
    // controller stacks of their own with it.
    void attachPeerLink(std::shared_ptr<trelmo::TMMultipeerManager> manager, std::shared_ptr<VTDDomora> engine);

    // Messages from the linked peer (on the link's delivery queue).  The listener and custom
    // inputs do nothing; a request is performed and answered, a reply handed to the engine
    // (PeerRequestResponder).
    void launchListenerMessageReceived(const platform::foundation::Dictionary&) override {}
    void stopListenerMessageReceived(const platform::foundation::Dictionary&) override {}
    void updateListenerLogWithMessage(const platform::foundation::Dictionary&) override {}
    void updateCustomInputsWithNumber(const std::optional<std::string>&, const std::string&) override {}
    void handleMultipeerResponseRequested(const platform::foundation::Dictionary& request) override;
    void handleMultipeerResponseResult(const platform::foundation::Dictionary& reply) override;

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
    std::shared_ptr<trelmo::TMMultipeerManager> multipeerManager_;
    std::shared_ptr<PeerRequestResponder> responder_;
};

}  // namespace vetrix
