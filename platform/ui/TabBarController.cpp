/*
 * Shows one child controller at a time in a container view. A new set of children and a new index
 * take the same path: note the outgoing controller, update the selection, then let switchFrom swap
 * the views between the begin and end appearance calls. The swap does nothing until the
 * container's view is loaded, so loadView runs it again.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

void TabBarController::loadView() {
    setView(std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds().size)));
    showSelected();
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    PLATFORM_UI_MAIN_ONLY("TabBarController::setViewControllers");
    // Read before the children are removed, since the old selection can't be looked up afterwards.
    auto old = selectedViewController();
    const bool onScreen = isOnScreen();
    // Walks a copy, because removing a child changes the list.
    for (const auto& vc : std::vector<std::shared_ptr<ViewController>>(childViewControllers()))
        vc->removeFromParentViewController();
    for (const auto& vc : controllers) addChildViewController(vc);
    selected_ = 0;
    switchFrom(old, onScreen);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    const auto& c = childViewControllers();
    if (selected_ < 0 || selected_ >= static_cast<int64_t>(c.size())) return nullptr;
    return c[static_cast<std::size_t>(selected_)];
}

void TabBarController::setSelectedIndex(int64_t index) {
    PLATFORM_UI_MAIN_ONLY("TabBarController::setSelectedIndex");
    // Choosing the current index again is ignored, so it sends no appearance calls.
    if (index == selected_ || index < 0 || index >= static_cast<int64_t>(childViewControllers().size())) return;
    auto old = selectedViewController();
    selected_ = index;
    switchFrom(old, isOnScreen());
}

void TabBarController::switchFrom(const std::shared_ptr<ViewController>& old, bool onScreen) {
    auto now = selectedViewController();
    // Loaded first, so the incoming view exists before its appearance calls start.
    if (now) now->loadViewIfNeeded();
    if (onScreen && old) old->beginAppearanceTransition(false, false);
    if (onScreen && now) now->beginAppearanceTransition(true, false);
    showSelected();
    if (onScreen && old) old->endAppearanceTransition();
    if (onScreen && now) now->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    if (auto s = selectedViewController()) return {s};
    return {};
}

void TabBarController::showSelected() {
    if (!isViewLoaded()) return;
    auto v = view();
    // A copy again, as each removal shrinks the list.
    for (const auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) s->removeFromSuperview();
    if (auto s = selectedViewController()) {
        auto content = s->view();
        content->setFrame(v->bounds());
        v->addSubview(content);
    }
}

}  // namespace platform::ui
