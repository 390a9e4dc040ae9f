/*
 * Hosts one root screen in a window and keeps that screen's appearance calls in step with the
 * window's own visibility. Until the window is first made visible, root screens are swapped
 * without appearance calls; the first makeKeyAndVisible then sends them for the current root.
 * Status bar values are copied from the top screen when updateStatusBar is called, not looked up
 * on reading.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TransitionCoordinator.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

Window::Window() : View(Screen::main().bounds()) {}
Window::Window(Rect frame) : View(frame) {}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    PLATFORM_UI_MAIN_ONLY("Window::setRootViewController");
    if (controller == root_) return;
    auto old = root_;
    // Loading comes before any appearance call, so the new screen's viewDidLoad precedes the old
    // one's viewWillDisappear. The views are then swapped between the begin and end calls, and the
    // local old keeps the outgoing screen alive until its end call.
    if (controller) controller->loadViewIfNeeded();
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (controller && visible_) controller->beginAppearanceTransition(true, false);
    if (old && old->viewIfLoaded()) old->viewIfLoaded()->removeFromSuperview();
    root_ = controller;
    if (controller) {
        auto v = controller->view();
        v->setFrame(bounds());
        // Index 0 keeps the root's view beneath any views already in the window.
        insertSubview(v, 0);
    }
    if (old && visible_) old->endAppearanceTransition();
    if (controller && visible_) controller->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    PLATFORM_UI_MAIN_ONLY("Window::makeKeyAndVisible");
    Application::shared().windowBecameKey(std::static_pointer_cast<Window>(sharedView()));
    setHidden(false);
    // A repeated call makes the window key and unhides it, but must not send the root a second
    // pair of appearance calls.
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

EdgeInsets Window::windowSafeAreaInsets() const {
    if (Application::shared().userInterfaceIdiom() == UserInterfaceIdiom::Pad) return EdgeInsets{24, 0, 20, 0};
    // A 400 by 800 window takes the first set and 800 by 400 the second; equal sides also take the
    // second.
    return frame().size.width < frame().size.height ? EdgeInsets{47, 0, 34, 0} : EdgeInsets{0, 47, 21, 47};
}

std::shared_ptr<ViewController> Window::visibleViewController() const {
    auto vc = root_;
    while (vc) {
        // A presented screen is followed before a container's content, since it covers the
        // container. An empty container ends the walk and is itself the answer; no root gives
        // null.
        if (auto p = vc->presentedViewController()) {
            vc = p;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->topViewController()) {
            vc = nav->topViewController();
            continue;
        }
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc); tab && tab->selectedViewController()) {
            vc = tab->selectedViewController();
            continue;
        }
        break;
    }
    return vc;
}

void Window::updateStatusBar() {
    PLATFORM_UI_MAIN_ONLY("Window::updateStatusBar");
    if (auto vc = visibleViewController()) {
        statusBarStyle_ = vc->preferredStatusBarStyle();
        statusBarHidden_ = vc->prefersStatusBarHidden();
    }
}

void Window::transitionToSize(Size size) {
    PLATFORM_UI_MAIN_ONLY("Window::transitionToSize");
    TransitionCoordinator coordinator;
    // The screens are told while the window still has its old frame. The frame is set next, so
    // bounds() in the loop is already the new size, and the final layout picks up what the
    // coordinator's blocks changed.
    if (root_) root_->viewWillTransitionToSize(size, coordinator);
    setFrame(Rect(frame().origin, size));
    for (const auto& s : subviews())
        if (s->owningViewController()) s->setFrame(bounds());
    coordinator.runTransition();
    layoutIfNeeded();
}

}  // namespace platform::ui
