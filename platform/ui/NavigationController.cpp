/*
 * Keeps a stack of child screens and moves between them. Push, pop and replace work out the
 * leaving and arriving screens, then hand the stack change to transition as a callback. transition
 * wraps that change in delegate and appearance calls, and uses syncBar and showTopView to bring
 * the bar and the view tree in line with the stack. Stack operations reach linkRoot first, because
 * a root given to the constructor cannot get its parent until a shared_ptr owns the controller.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

NavigationController::NavigationController() = default;

// The root goes on the stack at once, but shared_from_this does not work inside a constructor, so
// its parent link waits in pendingRoot_. A null root leaves the stack empty and nothing pending.
NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) : pendingRoot_(root) {
    if (root) stack_.push_back(root);
}

void NavigationController::linkRoot() const {
    if (!pendingRoot_ || weak_from_this().expired()) return;
    auto self = std::const_pointer_cast<NavigationController>(
        std::static_pointer_cast<const NavigationController>(shared_from_this()));
    // Taken out of the member before the calls below, so a callback that reads the stack and
    // re-enters linkRoot returns at the first check instead of linking twice.
    auto root = std::move(pendingRoot_);
    pendingRoot_.reset();
    self->addChildViewController(root);
    root->didMoveToParentViewController(self);
    self->syncBar();
}

void NavigationController::loadView() {
    auto v = std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds().size));
    // Must come before showTopView, which does nothing until the view is loaded.
    setView(v);
    v->addSubview(navigationBar());
    showTopView();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        bar_->setFrame(Rect(0, 47, Screen::main().bounds().width(), 44));
        bar_->setHidden(barHidden_);
    }
    // Linking and syncing on each call means a caller gets a bar whose items match the stack, even
    // when the bar was created after the pushes.
    linkRoot();
    syncBar();
    return bar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = std::make_shared<Toolbar>();
        toolbar_->setHidden(toolbarHidden_);
        if (isViewLoaded()) view()->addSubview(toolbar_);
    }
    return toolbar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::setNavigationBarHidden");
    // Stored first so that a bar created by the next call starts with the right state; the
    // explicit setHidden covers a bar that already exists.
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::setToolbarHidden");
    toolbarHidden_ = hidden;
    toolbar()->setHidden(hidden);
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (!top) return nullptr;
    auto vc = top;
    while (vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    linkRoot();
    if (auto top = topViewController()) return {top};
    return {};
}

// Rebuilds the bar's items from the whole stack, bottom first, so the bar's topItem and backItem
// line up with the last two screens. It reads stack_ directly and does nothing before the bar
// exists.
void NavigationController::syncBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (const auto& vc : stack_) items.push_back(vc->navigationItem());
    bar_->setItems(std::move(items));
}

std::string NavigationController::backItemTitle() const {
    linkRoot();
    if (stack_.size() < 2) return {};
    auto top = stack_.back();
    // Hiding is decided by the top screen's item, while the title comes from the item of the
    // screen below.
    if (top->navigationItem()->hidesBackButton()) return {};
    auto below = stack_[stack_.size() - 2];
    if (auto back = below->navigationItem()->backBarButtonItem()) return back->displayTitle();
    const std::string& t = below->navigationItem()->title();
    return t.empty() ? "Back" : t;
}

void NavigationController::showTopView() {
    if (!isViewLoaded()) return;
    auto v = view();
    // Iterates over a copy because removeFromSuperview changes the list of subviews.
    for (const auto& s : std::vector<std::shared_ptr<View>>(v->subviews()))
        if (s != bar_ && s != toolbar_) s->removeFromSuperview();
    if (auto top = topViewController()) {
        auto content = top->view();
        content->setFrame(v->bounds());
        // Index 0 puts the content behind the bar and toolbar, which stay in place; the content
        // fills the full bounds and so runs underneath them.
        v->insertSubview(content, 0);
    }
}

// Either screen may be null: `from` when the stack was empty, `to` when it is being emptied. When
// both are the same screen the appearance calls are skipped, though the delegate is still told.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      const std::function<void()>& changeStack) {
    // Holds the controller alive in case a delegate or life-cycle callback drops the last outside
    // reference.
    auto keep = sharedController();
    // Read once, so each begin call below is matched by its end call even if a callback changes
    // whether the controller is on screen.
    const bool onScreen = isOnScreen();
    if (to) to->loadViewIfNeeded();
    if (auto d = delegate(); d && to) d->navigationControllerWillShowViewController(*this, to, animated);
    if (onScreen && from && from != to) from->beginAppearanceTransition(false, animated);
    if (onScreen && to && from != to) to->beginAppearanceTransition(true, animated);
    changeStack();
    syncBar();
    showTopView();
    if (onScreen && from && from != to) from->endAppearanceTransition();
    if (onScreen && to && from != to) to->endAppearanceTransition();
    if (auto d = delegate(); d && to) d->navigationControllerDidShowViewController(*this, to, animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::pushViewController");
    // Links a pending root before the checks and before `from` is read.
    navigationBar();
    if (!controller) return;
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() || controller->parentViewController() ||
        controller->presentingViewController()) {
        logError("cannot push " + controller->className() + "#" + std::to_string(controller->identity()) +
                 ": it is already shown");
        return;
    }
    auto from = topViewController();
    transition(from, controller, animated, [&] {
        addChildViewController(controller);
        stack_.push_back(controller);
    });
    // Sent after the transition, when the screen is already on the stack and its view is in place.
    controller->didMoveToParentViewController(sharedController());
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::popViewControllerAnimated");
    navigationBar();
    if (stack_.size() < 2) return nullptr;
    // With A, B, C on the stack the target is B and the result holds just C, so back() is the
    // screen that was on top.
    auto popped = popToViewController(stack_[stack_.size() - 2], animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::popToViewController");
    navigationBar();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end()) {
        logError("popToViewController: the screen is not on the navigation stack");
        return {};
    }
    // With A, B, C, D and target B this copies C and D. The copy keeps them alive after the erase,
    // for the removal calls and the return value. A target already on top gives an empty list and
    // no callbacks.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    for (const auto& vc : popped) vc->willMoveToParentViewController(nullptr);
    auto from = topViewController();
    transition(from, controller, animated,
               [&] { stack_.erase(stack_.begin() + (it - stack_.begin()) + 1, stack_.end()); });
    for (const auto& vc : popped) vc->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    navigationBar();
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    PLATFORM_UI_MAIN_ONLY("NavigationController::setViewControllers");
    navigationBar();
    auto from = topViewController();
    auto to = controllers.empty() ? nullptr : controllers.back();
    auto old = stack_;
    // Going from A, B, C to A, D: B and C are told they will leave, D is added and later told it
    // has moved, and A keeps its parent link with no calls about it. The transition itself runs
    // from C to D.
    for (const auto& vc : old)
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end())
            vc->willMoveToParentViewController(nullptr);
    transition(from, to, animated, [&] {
        // Screens kept from the old stack already have this parent and must not be added again.
        for (const auto& vc : controllers)
            if (vc->parentViewController().get() != this) addChildViewController(vc);
        stack_ = controllers;
    });
    for (const auto& vc : old)
        if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) vc->removeFromParentViewController();
    for (const auto& vc : stack_)
        if (std::find(old.begin(), old.end(), vc) == old.end()) vc->didMoveToParentViewController(sharedController());
}

}  // namespace platform::ui
