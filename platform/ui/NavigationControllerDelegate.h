/*
 * Lets a delegate follow a navigation controller's transitions; both hooks do nothing by default.
 */
#pragma once

#include <memory>

namespace platform::ui {

class NavigationController;
class ViewController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    // Called once the arriving screen's view is loaded, but before the stack changes.
    virtual void navigationControllerWillShowViewController(NavigationController&,
                                                            const std::shared_ptr<ViewController>&, bool /*animated*/) {
    }
    virtual void navigationControllerDidShowViewController(NavigationController&,
                                                           const std::shared_ptr<ViewController>&, bool /*animated*/) {}
};

}  // namespace platform::ui
