#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class ViewController;

// The window: the screen's root view.  Its root screen appears when the window becomes key and
// visible; presented screens' views are added above it in presentation order.
class Window : public View {
public:
    Window();
    explicit Window(Rect frame);
    std::string className() const override { return "Window"; }

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_; }

    // The insets of the status bar and home indicator for the current idiom and size.
    EdgeInsets windowSafeAreaInsets() const;
    // The screen on top: the end of the chain of presented screens from the root, through
    // navigation and tab containers.
    std::shared_ptr<ViewController> visibleViewController() const;
    // A size change (rotation): tells the screens, resizes the window and their views, then runs
    // the blocks the screens gave the transition coordinator.
    void transitionToSize(Size size);
    // The status bar as the visible screen wants it.
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void updateStatusBar();

private:
    std::shared_ptr<ViewController> root_;
    bool visible_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
};

}  // namespace platform::ui
