#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;
class PopoverPresentationController;
class Storyboard;
class StoryboardSegue;
class TabBarController;
class TransitionCoordinator;

enum class ModalPresentationStyle {
    Automatic,
    FullScreen,
    PageSheet,
    FormSheet,
    CurrentContext,
    OverFullScreen,
    OverCurrentContext,
    Popover
};
enum class StatusBarStyle { Default, LightContent, DarkContent };
enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

// A screen: owns a root view (loaded on first use, from its interface description when it has a
// nib name), gets the life-cycle calls in the platform's order, holds child screens, presents and
// dismisses screens modally and performs segues.
//
// Life-cycle order when B replaces A (push, pop, full-screen present and dismiss):
//   B.viewDidLoad (first time), A.viewWillDisappear, B.viewWillAppear, A.viewDidDisappear,
//   B.viewDidAppear, then the completion.  Presentation styles that leave the presenter on
//   screen (over full screen, over current context, page and form sheets, popovers, alerts)
//   give A no calls.  Automatic is full screen.
class ViewController : public Responder {
public:
    ViewController();
    // `nibName`: the interface description that builds the root view (see InterfaceDescription).
    explicit ViewController(std::string nibName);
    ~ViewController() override;
    std::string className() const override { return "ViewController"; }
    std::shared_ptr<ViewController> sharedController() {
        return std::static_pointer_cast<ViewController>(shared_from_this());
    }

    // The root view, loaded (loadView, then viewDidLoad) on first use.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void loadViewIfNeeded() { (void)view(); }
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }
    // Builds the root view: from the interface description named nibName, else a plain view.
    virtual void loadView();

    // Life cycle; the base implementations do nothing except viewWillTransitionToSize, which
    // passes the call to the children and the presented screen.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    virtual void didReceiveMemoryWarning() {}
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
    AppearanceState appearanceState() const { return appearance_; }
    bool isOnScreen() const {
        return appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing;
    }

    // Containers drive their children's appearance with these (each begin is matched by an end).
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Title and bar items.  Setting the title also titles the navigation item.
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::shared_ptr<NavigationItem> navigationItem();
    // A bar item that toggles editing and reads "Edit" / "Done".
    std::shared_ptr<BarButtonItem> editButtonItem();
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Modal presentation.  The completion runs once the new screen has appeared (or been
    // removed); a presentation that cannot happen is logged and its completion is not run.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses the screen this one presents (and any above it), else this screen itself when it
    // was presented.  Nothing presented: nothing happens, and the completion does not run.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    bool definesPresentationContext() const { return definesContext_; }
    void setDefinesPresentationContext(bool on) { definesContext_ = on; }
    // Present on tablets for popover-style presentations; nullptr otherwise.
    std::shared_ptr<PopoverPresentationController> popoverPresentationController();

    // Segues of the storyboard this screen came from.  An unknown identifier is logged.
    bool performSegueWithIdentifier(const std::string& identifier, const std::any& sender);
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/, const std::any& /*sender*/) {
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_.lock(); }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }

    std::shared_ptr<Responder> nextResponder() const override;
    // The children whose appearance follows this screen's (containers narrow it to what shows).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return children_; }
    // State for dumps and renderers (title, editing).
    virtual void describeProperties(Properties& out) const;

protected:
    // Hook for toolkit subclasses, run before viewWillAppear whatever the override does.
    virtual void toolkitWillAppear() {}
    // Whether a presentation of this screen leaves the presenter on screen.
    virtual bool keepsPresenterOnScreen() const;
    // For constructors: the title without touching the navigation item.
    void setTitleQuietly(std::string title) { title_ = std::move(title); }

private:
    friend class Storyboard;
    friend class NavigationController;
    friend class TabBarController;
    friend class Window;
    void attachPresentedView();
    void detachPresentedView();

    std::string nibName_;
    std::shared_ptr<View> view_;
    bool loading_ = false;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<BarButtonItem> editButtonItem_;
    bool editing_ = false;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::Automatic;
    bool definesContext_ = false;
    std::shared_ptr<PopoverPresentationController> popover_;
    std::weak_ptr<Storyboard> storyboard_;
    std::string storyboardIdentifier_;
};

}  // namespace platform::ui
