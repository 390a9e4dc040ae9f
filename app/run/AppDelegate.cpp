/*
 * Builds the window and root screen at launch and ties the peer link and the store's alerts to the
 * rest of the program. Peer messages arrive at the delegate and are passed to the responder, which
 * works with the engine and the same link manager. Store alerts and other screens are presented by
 * walking down from a root controller to the screen that is really on top. The link, responder,
 * window and root are shared members filled in during launch, so the methods that may run earlier
 * check for them first.
 */
#include "app/run/AppDelegate.h"

#include "app/engine/VTDDomora.h"
#include "app/run/ScreenFactories.h"
#include "framework/store/StoreAlerts.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace vetrix {

using namespace platform::ui;

// The cast gives nullptr when the application has no delegate or one of another type, so callers
// must check the result.
std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

bool AppDelegate::applicationDidFinishLaunching(Application&, const platform::foundation::Dictionary&) {
    abortIfLocationServicesAreDisabled();
    // No engine is passed, so the shared engine is the one that receives the link manager.
    attachPeerLink(trelmo::TMMultipeerManager::make(), nullptr);
    // The program's own artwork (toolbar and menu images).
    Image::addResourceFolder(platform::foundation::Folders::resources() / "images");
    window_ = std::make_shared<Window>(Screen::main().bounds());
    window_->setBackgroundColor(Color::whiteColor());
    root_ = ScreenFactories::make(kRootDescriptionName);
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    installStoreAlertPresenter();
    return true;
}

// The manager must not be null, since it is dereferenced here. The delegate must already be owned
// by a shared_ptr, or shared_from_this() throws std::bad_weak_ptr. A second call replaces both the
// manager and the responder, so the two stay matched.
void AppDelegate::attachPeerLink(std::shared_ptr<trelmo::TMMultipeerManager> manager,
                                 std::shared_ptr<VTDDomora> engine) {
    multipeerManager_ = std::move(manager);
    // Uses the member, because the parameter was emptied by the move above.
    responder_ = std::make_shared<PeerRequestResponder>(engine, multipeerManager_);
    multipeerManager_->setMessageDelegate(std::static_pointer_cast<trelmo::TMMultipeerMessageDelegate>(shared_from_this()));
    (engine ? *engine : VTDDomora::sharedInstance()).setMultipeerManager(multipeerManager_);
}

void AppDelegate::handleMultipeerResponseRequested(const platform::foundation::Dictionary& request) {
    if (responder_) responder_->handleRequest(request);
}

void AppDelegate::handleMultipeerResponseResult(const platform::foundation::Dictionary& reply) {
    if (responder_) responder_->handleReply(reply);
}

// The presenter handed to the store captures only a weak pointer, so it does not keep the delegate
// alive.
void AppDelegate::installStoreAlertPresenter() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    trelmo::setStoreAlertPresenter([weakSelf](const trelmo::StoreAlert& request) {
        // Always a later turn of the main queue, from any thread: the store's alerts never show
        // inside the call that raises them.
        platform::dispatch::Queue::main()->async([weakSelf, request] {
            // The delegate may have gone between the raising of the alert and this turn of the
            // queue; the alert is then dropped.
            auto self = weakSelf.lock();
            if (!self) return;
            std::shared_ptr<ViewController> host;
            if (request.placement == trelmo::StoreAlert::Placement::PresentedByRoot) {
                // Over what the root presents; nothing when it presents nothing.
                auto root = self->window_ ? self->window_->rootViewController() : nullptr;
                host = root ? root->presentedViewController() : nullptr;
            } else {
                host = topViewController();
            }
            // Without a host the request ends here: no alert is shown and its handler is not
            // called.
            if (!host) return;
            auto alert = AlertController::make(request.title, request.message, AlertControllerStyle::Alert);
            for (std::size_t i = 0; i < request.buttons.size(); ++i) {
                // Each button's action holds its own copy of the handler and its own index, so
                // both outlive this loop. With three buttons, choosing the last one calls
                // handler(2).
                auto handler = request.handler;
                alert->addAction(AlertAction::make(request.buttons[i], AlertActionStyle::Default,
                                                   [handler, i](const std::shared_ptr<AlertAction>&) {
                                                       if (handler) handler(i);
                                                   }));
            }
            host->presentViewController(alert, true, nullptr);
        });
    });
}

std::shared_ptr<ViewController> AppDelegate::topViewController() {
    auto window = Application::shared().keyWindow();
    return window ? topViewControllerFromController(window->rootViewController()) : nullptr;
}

// Goes one level down per call until a controller has nothing further to follow. For a tab
// container whose selected screen is a navigation container showing a plain screen, the walk is
// tabs, navigation, then that screen, which is returned. An empty controller anywhere on the way
// gives nullptr.
std::shared_ptr<ViewController> AppDelegate::topViewControllerFromController(
    const std::shared_ptr<ViewController>& controller) {
    if (!controller) return nullptr;
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(controller))
        return topViewControllerFromController(tabs->selectedViewController());
    if (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller)) {
        // The visible screen: what the top screen presents.  The toolkit moves a presentation
        // from a contained screen up to its outermost container, so that modal screen hangs on
        // the navigation container itself.
        auto visible = navigation->presentedViewController();
        return topViewControllerFromController(visible ? visible : navigation->visibleViewController());
    }
    // Checked before the children, because a presented screen covers the controller together with
    // what it contains.
    if (auto presented = controller->presentedViewController()) return topViewControllerFromController(presented);
    const auto& children = controller->childViewControllers();
    if (!children.empty()) return topViewControllerFromController(children.back());
    return controller;
}

// The closure looks up the top screen when it runs, not when this is called, so a hop to the main
// queue uses the screen on top by then. It holds the controller by value, which keeps it alive
// while queued. With no top screen nothing is presented.
void AppDelegate::presentViewController(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return;
    auto present = [controller] {
        if (auto top = topViewController()) top->presentViewController(controller, true, nullptr);
    };
    if (platform::dispatch::Queue::isMainQueue()) {
        present();
    } else {
        platform::dispatch::Queue::main()->async(present);
    }
}

// Has no effect before launch has made the window.
void AppDelegate::setUserInteractionEnabled(bool enabled) {
    if (window_) window_->setUserInteractionEnabled(enabled);
}

}  // namespace vetrix
