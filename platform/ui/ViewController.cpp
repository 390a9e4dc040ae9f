/*
 * Builds a screen's root view on first use, moves the screen through its appearance states, and
 * links it to child controllers and to the screens it presents. Presenting and dismissing change
 * those links and wrap the change in paired begin and end appearance transitions, which are passed
 * on to child controllers. Container lookups, segues and the responder chain then follow the same
 * parent and presenter links. A presenter holds its presented screen strongly and the link back is
 * weak, so clearing the presenter's pointer can release the screen.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TransitionCoordinator.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::string nameOf(const ViewController* vc) { return vc->className() + "#" + std::to_string(vc->identity()); }

// Decides whether the presenter gets disappearance callbacks. The three listed styles make it
// leave; any other, such as Popover or OverCurrentContext, falls to the default and leaves it in
// its appeared state, so a newly added style counts as staying until it is listed here.
bool presenterStaysFor(ModalPresentationStyle s) {
    switch (s) {
        case ModalPresentationStyle::Automatic:
        case ModalPresentationStyle::FullScreen:
        case ModalPresentationStyle::CurrentContext:
            return false;
        default:
            return true;
    }
}
}  // namespace

ViewController::ViewController() = default;
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}
ViewController::~ViewController() = default;

// While loadView runs, a nested call does not start a second load: it returns whatever has been
// set so far, which may be null. viewDidLoad runs once the root view is in place, so it can call
// view() freely.
std::shared_ptr<View> ViewController::view() {
    PLATFORM_UI_MAIN_ONLY("ViewController::view");
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // Reached when loadView set nothing, for example with an empty nib name or a description
        // that was not found. The screen then gets a plain view of the main screen's size.
        if (!view_) setView(std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds().size)));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

// The old view's back link is cleared before the new one is set, so passing the current view again
// still ends with it linked. The old view is not taken out of its superview here.
void ViewController::setView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("ViewController::setView");
    if (view_) view_->viewController_.reset();
    view_ = std::move(view);
    if (view_) view_->viewController_ = sharedController();
}

void ViewController::loadView() {
    if (nibName_.empty()) return;
    auto description = InterfaceDescription::named(nibName_);
    if (!description) {
        logError("no interface description named \"" + nibName_ + "\" for " + nameOf(this));
        return;
    }
    auto views = description->instantiate(shared_from_this());
    // A description that connected the owner's view itself leaves it set; otherwise its first
    // top-level view is the root view.
    if (!view_ && !views.empty()) setView(views.front());
}

// Forwards the new size down both trees, children first and then the presented screen. An override
// that does not call this version stops the size from reaching anything below it.
void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    for (const auto& child : children_) child->viewWillTransitionToSize(size, coordinator);
    if (presented_) presented_->viewWillTransitionToSize(size, coordinator);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    PLATFORM_UI_MAIN_ONLY("ViewController::beginAppearanceTransition");
    // Keeps this controller alive through the callbacks, which may drop the last other reference
    // to it.
    auto keep = shared_from_this();
    if (appearing) {
        // Only a real change gets through, so a repeated call sends no second callback. A screen
        // that is still Disappearing may turn back to Appearing, and it then skips
        // viewDidDisappear.
        if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing) return;
        // The view is loaded before the state changes, so viewDidLoad comes before viewWillAppear.
        loadViewIfNeeded();
        appearance_ = AppearanceState::Appearing;
        toolkitWillAppear();
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing) return;
        appearance_ = AppearanceState::Disappearing;
        viewWillDisappear(animated);
    }
    for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

// Finishes whatever the last begin call started, reading the direction from appearance_. In a
// settled state it returns at once and does not reach the children, so a call without a matching
// begin does nothing.
void ViewController::endAppearanceTransition() {
    PLATFORM_UI_MAIN_ONLY("ViewController::endAppearanceTransition");
    auto keep = shared_from_this();
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        // Pending layout runs first, so viewDidAppear sees laid out subviews.
        if (view_) view_->layoutIfNeeded();
        viewDidAppear(false);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(false);
    } else {
        return;
    }
    for (const auto& child : appearanceChildren()) child->endAppearanceTransition();
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    PLATFORM_UI_MAIN_ONLY("ViewController::setNeedsStatusBarAppearanceUpdate");
    // Reads view_ directly so that asking for an update does not load the view. Without a view or
    // a window nothing happens.
    if (auto w = view_ ? view_->window() : nullptr) w->updateStatusBar();
}

void ViewController::setTitle(std::string title) {
    PLATFORM_UI_MAIN_ONLY("ViewController::setTitle");
    title_ = std::move(title);
    // Goes through the accessor, so setting a title creates the navigation item if there is none
    // yet.
    navigationItem()->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editButtonItem_) {
        editButtonItem_ = BarButtonItem::withTitle(editing_ ? "Done" : "Edit",
                                                   editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain);
        // The controller owns the item and the item owns this closure, so a strong capture would
        // form a cycle and neither would be freed.
        std::weak_ptr<ViewController> weak = sharedController();
        editButtonItem_->setAction("toggleEditing", [weak](const std::shared_ptr<BarButtonItem>&) {
            if (auto vc = weak.lock()) vc->setEditing(!vc->isEditing(), true);
        });
    }
    return editButtonItem_;
}

void ViewController::setEditing(bool editing, bool) {
    PLATFORM_UI_MAIN_ONLY("ViewController::setEditing");
    editing_ = editing;
    // The button is updated only if it already exists; one created later takes its title and style
    // from editing_.
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain);
    }
}

// Null, the controller itself and an existing child are ignored. A child of another container
// leaves it first, so it is never listed by two parents. Only the willMove hook is sent from here,
// and the views are not touched: placing the child's view is left to the caller.
void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    PLATFORM_UI_MAIN_ONLY("ViewController::addChildViewController");
    if (!child || child.get() == this) return;
    if (child->parentViewController().get() == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(sharedController());
    children_.push_back(child);
    child->parent_ = sharedController();
}

void ViewController::removeFromParentViewController() {
    PLATFORM_UI_MAIN_ONLY("ViewController::removeFromParentViewController");
    auto parent = parentViewController();
    if (!parent) return;
    // The parent's list may hold the last reference, so this one keeps the object alive through
    // the erase and the lines after it.
    auto self = sharedController();
    std::erase(parent->children_, self);
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// The search starts at the parent, so a navigation controller never returns itself; with nested
// ones the nearest wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    // A child of a presented screen answers with its container's presenter.
    if (auto parent = parentViewController()) return parent->presentingViewController();
    return nullptr;
}

bool ViewController::keepsPresenterOnScreen() const { return presenterStaysFor(modalStyle_); }

// Looks for a window by taking each presenter in turn, nearest first, climbing to its outermost
// container and asking that container's view. Views are not loaded for the search. If no window is
// found, this controller's own view is still loaded but stays unattached.
void ViewController::attachPresentedView() {
    auto presenter = presenting_.lock();
    std::shared_ptr<Window> window;
    for (auto p = presenter; p && !window; p = p->presenting_.lock()) {
        auto root = p;
        while (root->parentViewController()) root = root->parentViewController();
        if (root->view_) window = root->view_->window();
    }
    auto v = view();
    if (window) {
        v->setFrame(window->bounds());
        window->addSubview(v);
    }
}

void ViewController::detachPresentedView() {
    if (view_ && view_->superview()) view_->removeFromSuperview();
}

// Every refusal comes before the first link is set, so a refused call leaves both controllers
// unchanged and does not run the completion. An accepted one finishes both transitions and runs
// the completion before returning.
void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    PLATFORM_UI_MAIN_ONLY("ViewController::presentViewController");
    if (!controller) return;
    auto self = sharedController();
    // The presentation goes from the outermost container, or from the nearest one that defines
    // the presentation context when the style asks for the current context.
    std::shared_ptr<ViewController> presenter = self;
    const bool contextual = controller->modalStyle_ == ModalPresentationStyle::CurrentContext ||
                            controller->modalStyle_ == ModalPresentationStyle::OverCurrentContext;
    while (auto parent = presenter->parentViewController()) {
        // Tested before climbing, so the calling controller can itself be the context. If none
        // defines one, the loop ends at the outermost container, as for other styles.
        if (contextual && presenter->definesContext_) break;
        presenter = parent;
    }
    if (presenter->presented_) {
        logError("attempt to present " + nameOf(controller.get()) + " on " + nameOf(presenter.get()) +
                 " which is already presenting " + nameOf(presenter->presented_.get()));
        return;
    }
    if (controller->presenting_.lock() || controller->parentViewController() || controller == presenter) {
        logError("attempt to present " + nameOf(controller.get()) + ", which is already shown elsewhere");
        return;
    }
    if (!presenter->isOnScreen()) {
        logError("attempt to present " + nameOf(controller.get()) + " on " + nameOf(presenter.get()) +
                 " whose view is not in the window hierarchy");
        return;
    }
    // A missing anchor is only logged; the presentation goes on.
    if (auto pop = controller->popoverPresentationController(); pop && !pop->hasAnchor())
        logError("popover presentation of " + nameOf(controller.get()) + " has no source view or bar item");

    // Both links are set before the view loads, so viewDidLoad can already find its presenter.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->loadViewIfNeeded();
    const bool presenterLeaves = !controller->keepsPresenterOnScreen();
    // For a full screen style the callbacks run in this order: presenter will disappear,
    // controller will appear, presenter did disappear, controller did appear. With a popover style
    // the presenter gets none. The view is attached in between, so viewWillAppear finds it in the
    // window.
    if (presenterLeaves) presenter->beginAppearanceTransition(false, animated);
    controller->attachPresentedView();
    controller->beginAppearanceTransition(true, animated);
    if (presenterLeaves) presenter->endAppearanceTransition();
    controller->endAppearanceTransition();
    if (completion) completion();
}

// Removes what is above a base screen. If A presents B and B presents C, calling this on A removes
// B and C, while calling it on B or on C removes only C, because a controller that is presenting
// acts as the base itself. When there is nothing to dismiss, it returns without running the
// completion.
void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    PLATFORM_UI_MAIN_ONLY("ViewController::dismissViewControllerAnimated");
    auto self = sharedController();
    std::shared_ptr<ViewController> base = self;
    if (!base->presented_) {
        // A child asks on behalf of its outermost container.
        while (!base->presented_ && !base->presenting_.lock() && base->parentViewController())
            base = base->parentViewController();
    }
    if (!base->presented_) base = base->presenting_.lock();
    if (!base || !base->presented_) return;

    // Everything above `base` goes: the screens on screen disappear, `base` returns if it had left.
    std::vector<std::shared_ptr<ViewController>> chain;
    // Collected from the base upward and walked in reverse below, so the topmost screen goes
    // first. The vector also keeps each screen alive once its presenter lets go of it.
    for (auto p = base->presented_; p; p = p->presented_) chain.push_back(p);
    std::vector<std::shared_ptr<ViewController>> leaving;
    // Chosen before any view is detached, because screens that are already off screen must not get
    // disappearance callbacks.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isOnScreen()) leaving.push_back(*it);
    // True only if the base had fully disappeared. Under a popover it stayed Appeared and gets no
    // callbacks.
    const bool baseReturns = base->appearance_ == AppearanceState::Disappeared;
    for (const auto& vc : leaving) vc->beginAppearanceTransition(false, animated);
    if (baseReturns) base->beginAppearanceTransition(true, animated);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& vc = *it;
        vc->detachPresentedView();
        auto presenter = vc->presenting_.lock();
        vc->presenting_.reset();
        if (presenter) presenter->presented_.reset();
    }
    // The links are already cleared here, so viewDidDisappear no longer finds a presenter, and a
    // new presentation can start from the base.
    for (const auto& vc : leaving) vc->endAppearanceTransition();
    if (baseReturns) base->endAppearanceTransition();
    if (completion) completion();
}

// Gives null unless the style is Popover and the device is a pad. The object is created once and
// kept, so an anchor set on it before presenting is the one presentViewController checks.
std::shared_ptr<PopoverPresentationController> ViewController::popoverPresentationController() {
    if (modalStyle_ != ModalPresentationStyle::Popover ||
        Application::shared().userInterfaceIdiom() != UserInterfaceIdiom::Pad)
        return nullptr;
    if (!popover_) popover_ = std::make_shared<PopoverPresentationController>();
    return popover_;
}

// A missing storyboard and an unknown identifier are handled alike: logged, with false returned.
// True means that the segue and its destination were found, not that the presentation was
// accepted.
bool ViewController::performSegueWithIdentifier(const std::string& identifier, const std::any& sender) {
    PLATFORM_UI_MAIN_ONLY("ViewController::performSegueWithIdentifier");
    auto sb = storyboard();
    auto target = sb ? sb->segue(storyboardIdentifier_, identifier) : std::nullopt;
    if (!target) {
        logError(nameOf(this) + " has no segue with identifier \"" + identifier + "\"");
        return false;
    }
    auto destination = sb->instantiateViewController(target->destination);
    if (!destination) return false;
    auto self = sharedController();
    StoryboardSegue segue(identifier, self, destination, target->kind);
    // Runs before the destination is pushed or presented, so an override can hand it data in time.
    prepareForSegue(segue, sender);
    // Show pushes onto this controller if it is a navigation controller, else onto the nearest
    // enclosing one. With neither, it falls through and presents like the other kinds.
    if (target->kind == SegueKind::Show) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(self); nav) {
            nav->pushViewController(destination, true);
            return true;
        }
        if (auto nav = navigationController()) {
            nav->pushViewController(destination, true);
            return true;
        }
    }
    presentViewController(destination, true);
    return true;
}

// Tries the root view's superview, then the parent, then the presenter, and ends the chain with
// null. It reads view_, so walking the chain does not load a view.
std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (auto parent = parentViewController()) return parent;
    return presenting_.lock();
}

// Only values that differ from the default are written, so an untitled screen that is not editing
// adds no lines.
void ViewController::describeProperties(Properties& out) const {
    if (!title_.empty()) out.emplace_back("title", title_);
    if (editing_) out.emplace_back("editing", "yes");
}

}  // namespace platform::ui
