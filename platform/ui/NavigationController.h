#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationControllerDelegate.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// A stack of screens under a navigation bar.  Only the top screen is on screen; push and pop
// give the leaving and arriving screens their life-cycle calls (see ViewController).  The bar
// shows the top screen's navigation item and a back item titled after the screen below.
class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    std::string className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const {
        linkRoot();
        return stack_;
    }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const {
        linkRoot();
        return stack_.empty() ? nullptr : stack_.back();
    }
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Pops the screens above `controller`; returns them, bottom first.  Empty when `controller`
    // is not on the stack (logged).
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    std::shared_ptr<Toolbar> toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);
    // The title of the back item on the top screen's bar ("" when there is none to go back to).
    std::string backItemTitle() const;

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& delegate) { delegate_ = delegate; }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, const std::function<void()>& changeStack);
    void showTopView();
    void syncBar();
    // The root given to the constructor becomes a child once the controller is shared.
    void linkRoot() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    mutable std::shared_ptr<ViewController> pendingRoot_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace platform::ui
