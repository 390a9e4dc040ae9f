/*
 * Keeps the tree of views, in which a parent shares ownership of its subviews and a child points
 * back with a raw pointer. Insertions go through attach() and removals through
 * removeFromSuperview(), which keep both directions, the constraints and the window notices in
 * step. Setters store a value and, where the layout depends on it, call setNeedsLayout(), which
 * queues one pass that runs layoutIfNeeded() down from the windows. Questions such as visibility,
 * tint and window are answered by walking up superview_.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cstdio>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

View::View() = default;
View::View(Rect frame) : frame_(frame) {}
// Subviews and constraints may outlive this view through other owners, so their raw pointers back
// to it are cleared.
View::~View() {
    for (const auto& s : subviews_) s->superview_ = nullptr;
    for (const auto& c : constraints_) c->holder_ = nullptr;
}

std::string View::layoutItemName() const { return className() + "#" + std::to_string(identity()); }

void View::setFrame(Rect frame) {
    PLATFORM_UI_MAIN_ONLY("View::setFrame");
    // A mere move leaves the subviews' layout valid, so only a new size asks for a pass.
    if (frame.size != frame_.size) setNeedsLayout();
    frame_ = frame;
}

// Resizes around the centre and takes only the size from `bounds`. A frame at (0, 0) of 100 by 100
// given a size of 50 by 50 ends at (25, 25).
void View::setBounds(Rect bounds) {
    PLATFORM_UI_MAIN_ONLY("View::setBounds");
    const Point c = center();
    setFrame(Rect(Point{c.x - bounds.size.width / 2, c.y - bounds.size.height / 2}, bounds.size));
}

// The size stays as it is, so no layout is asked for.
void View::setCenter(Point c) {
    PLATFORM_UI_MAIN_ONLY("View::setCenter");
    frame_.origin = Point{c.x - frame_.size.width / 2, c.y - frame_.size.height / 2};
}

void View::setHidden(bool hidden) {
    PLATFORM_UI_MAIN_ONLY("View::setHidden");
    hidden_ = hidden;
}

void View::setAlpha(double alpha) {
    PLATFORM_UI_MAIN_ONLY("View::setAlpha");
    // Values outside the range are pulled in: 1.5 is stored as 1.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

void View::setBackgroundColor(std::optional<Color> color) {
    PLATFORM_UI_MAIN_ONLY("View::setBackgroundColor");
    backgroundColor_ = color;
}

// The nearest tint set on this view or an ancestor wins, with system blue when none is set.
// Nothing is cached, so a change higher up shows at the next call.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return Color::systemBlueColor();
}

void View::setTintColor(std::optional<Color> color) {
    PLATFORM_UI_MAIN_ONLY("View::setTintColor");
    tintColor_ = color;
}

void View::setClipsToBounds(bool clips) {
    PLATFORM_UI_MAIN_ONLY("View::setClipsToBounds");
    layer_.masksToBounds = clips;
}

void View::setOpaque(bool opaque) {
    PLATFORM_UI_MAIN_ONLY("View::setOpaque");
    layer_.opaque = opaque;
}

void View::setContentMode(ContentMode mode) {
    PLATFORM_UI_MAIN_ONLY("View::setContentMode");
    contentMode_ = mode;
}

// The thread check happens when the reference is handed out, not when the caller later writes
// through it.
Layer& View::mutableLayer() {
    PLATFORM_UI_MAIN_ONLY("View::layer");
    return layer_;
}

void View::addSublayer(const std::shared_ptr<ShapeLayer>& layer) {
    PLATFORM_UI_MAIN_ONLY("View::addSublayer");
    // A layer is listed once; adding it again keeps its place.
    if (!layer || std::find(sublayers_.begin(), sublayers_.end(), layer) != sublayers_.end()) return;
    sublayers_.push_back(layer);
}

void View::removeSublayer(const std::shared_ptr<ShapeLayer>& layer) {
    PLATFORM_UI_MAIN_ONLY("View::removeSublayer");
    std::erase(sublayers_, layer);
}

void View::setTag(int64_t tag) {
    PLATFORM_UI_MAIN_ONLY("View::setTag");
    tag_ = tag;
}

void View::setAccessibilityIdentifier(std::string identifier) {
    PLATFORM_UI_MAIN_ONLY("View::setAccessibilityIdentifier");
    accessibilityIdentifier_ = std::move(identifier);
}

void View::setUserInteractionEnabled(bool enabled) {
    PLATFORM_UI_MAIN_ONLY("View::setUserInteractionEnabled");
    userInteractionEnabled_ = enabled;
}

// One hidden or nearly transparent ancestor is enough to hide the view. Alphas are compared one by
// one, not multiplied: 0.05 inside 0.05 still counts as visible. Being in a window is not
// required.
bool View::isEffectivelyVisible() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
    return true;
}

// Interaction switched off on any ancestor also blocks this view.
bool View::acceptsTouches() const {
    if (!isEffectivelyVisible()) return false;
    for (const View* v = this; v; v = v->superview_)
        if (!v->userInteractionEnabled_) return false;
    return true;
}

// The one way into subviews_. A view already here is only moved, while one from another parent is
// first fully removed there, with its editing ended and its outside constraints dropped. Null and
// the view itself are ignored.
void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    PLATFORM_UI_MAIN_ONLY("View::addSubview");
    if (!view || view.get() == this) return;
    auto keep = view;
    if (view->superview_ == this) {
        std::erase(subviews_, view);
    } else {
        view->removeFromSuperview();
    }
    // Clamped after the removal above, because the list may have just become shorter. With three
    // subviews, moving one to the front passes index 3, which becomes 2, the new end.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // The back pointer is set before the notices, so that didMoveToSuperview and didMoveToWindow
    // see the new place.
    keep->superview_ = this;
    keep->didMoveToSuperview();
    keep->notifyWindowChange();
    setNeedsLayout();
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { attach(view, index); }

// Places `view` just before `sibling` in the list, or at the end when `sibling` is not a subview.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    std::size_t index = it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // attach() takes the view out first, which shifts later entries down by one. In [A, B, C],
        // putting A below C starts with index 2 and becomes 1, giving [B, A, C].
        if (own < it) --index;
    }
    attach(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // One past the sibling. In [A, B, C], putting A above B starts with 2 and is lowered to 1
    // below, giving [B, A, C].
    std::size_t index = it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) --index;
    }
    attach(view, index);
}

// Does nothing for a view without a parent. Otherwise it ends editing, detaches the view, drops
// constraints that cross the cut, and then sends the notices.
void View::removeFromSuperview() {
    PLATFORM_UI_MAIN_ONLY("View::removeFromSuperview");
    View* parent = superview_;
    if (!parent) return;
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const auto& s) { return s.get() == this; });
    if (it == parent->subviews_.end()) return;
    auto self = *it;  // keeps this view alive to the end
    // Forced, so that a delegate's refusal does not keep a TextView inside as first responder.
    endEditing(true);
    parent->subviews_.erase(it);
    superview_ = nullptr;
    // Constraints that related this view to views outside it go with it.
    for (View* a = parent; a; a = a->superview_) {
        // Gathered into a list of its own, because removeConstraint() erases from the vector being
        // walked.
        std::vector<std::shared_ptr<Constraint>> gone;
        for (const auto& c : a->constraints_) {
            auto touches = [&](const LayoutItem* i) {
                // A layout guide counts through the view that owns it. Constraints held inside the
                // removed subtree are not visited and stay with it.
                View* v = i ? i->owningViewPointer() : nullptr;
                return v && v->isDescendantOfView(this);
            };
            if (touches(c->firstItemPointer()) || touches(c->secondItemPointer())) gone.push_back(c);
        }
        a->removeConstraints(gone);
    }
    didMoveToSuperview();
    notifyWindowChange();
    parent->setNeedsLayout();
}

// Reaches the whole subtree, parents before children, since a change of window concerns every view
// below.
void View::notifyWindowChange() {
    didMoveToWindow();
    for (const auto& s : subviews_) s->notifyWindowChange();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // The parent check keeps this from adopting a view that belongs elsewhere.
    if (view && view->superview_ == this) attach(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview_ == this) attach(view, 0);
}

// A view counts as its own descendant, which endEditing() and commonAncestor() rely on.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Searches depth first, starting with this view, and returns the first match.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    if (tag_ == tag) return selfOrNull();
    for (const auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// A window answers with itself, as the walk starts at this view.
std::shared_ptr<Window> View::window() const {
    for (const View* v = this; v; v = v->superview_)
        if (dynamic_cast<const Window*>(v)) return std::static_pointer_cast<Window>(v->selfOrNull());
    return nullptr;
}

// Climbs from `a` and stops at the first view that also contains `b`, so the answer may be `a` or
// `b` itself. Views in separate trees give null. `b` must not be null.
View* View::commonAncestor(View* a, View* b) {
    for (View* v = a; v; v = v->superview_)
        if (b->isDescendantOfView(v)) return v;
    return nullptr;
}

std::shared_ptr<View> View::nearestCommonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    if (!a || !b) return nullptr;
    View* v = commonAncestor(a.get(), b.get());
    return v ? v->selfOrNull() : nullptr;
}

// A view controller attached to this view comes between it and its superview in the chain.
std::shared_ptr<Responder> View::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc;
    return superview();
}

void View::setLayoutMargins(EdgeInsets margins) {
    PLATFORM_UI_MAIN_ONLY("View::setLayoutMargins");
    layoutMargins_ = margins;
    setNeedsLayout();
}

// Made on first use and then kept, so that constraints built at different times refer to the same
// guide. The guide gets a raw pointer to this view together with its life token.
std::shared_ptr<LayoutGuide> View::layoutMarginsGuide() {
    if (!marginsGuide_) marginsGuide_ = std::make_shared<LayoutGuide>(this, lifeToken(), "layoutMarginsGuide");
    return marginsGuide_;
}

std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
    if (!safeAreaGuide_) safeAreaGuide_ = std::make_shared<LayoutGuide>(this, lifeToken(), "safeAreaLayoutGuide");
    return safeAreaGuide_;
}

// The window's insets are passed on unchanged, wherever in the window the view lies; outside a
// window they are zero.
EdgeInsets View::safeAreaInsets() const {
    auto w = window();
    if (!w) return EdgeInsets{};
    return w->windowSafeAreaInsets();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool on) {
    PLATFORM_UI_MAIN_ONLY("View::setTranslatesAutoresizingMaskIntoConstraints");
    translatesAutoresizing_ = on;
}

void View::setAutoresizingMask(uint32_t mask) {
    PLATFORM_UI_MAIN_ONLY("View::setAutoresizingMask");
    autoresizingMask_ = mask;
}

void View::setAutoresizesSubviews(bool on) {
    PLATFORM_UI_MAIN_ONLY("View::setAutoresizesSubviews");
    autoresizesSubviews_ = on;
}

// A constraint has one holder at a time. Adding it where it already is changes nothing, and adding
// it elsewhere first takes it from the old holder.
void View::addConstraint(const std::shared_ptr<Constraint>& constraint) {
    PLATFORM_UI_MAIN_ONLY("View::addConstraint");
    if (!constraint) return;
    if (constraint->isActive()) {
        if (constraint->holder_ == this) return;
        constraint->holder_->removeConstraint(constraint);
    }
    constraints_.push_back(constraint);
    constraint->holder_ = this;
    constraint->holderLife_ = lifeToken();
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

// Only the holder can remove a constraint; one that is not in this view's list is left untouched.
void View::removeConstraint(const std::shared_ptr<Constraint>& constraint) {
    PLATFORM_UI_MAIN_ONLY("View::removeConstraint");
    if (!constraint) return;
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->holder_ = nullptr;
    constraint->holderLife_.reset();
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    for (const auto& c : constraints) removeConstraint(c);
}

// Any ancestor may hold a constraint on this view, so the whole chain is searched. The items
// themselves are compared, not their owning views as in removeFromSuperview().
std::vector<std::shared_ptr<Constraint>> View::constraintsAffectingThisView() const {
    std::vector<std::shared_ptr<Constraint>> out;
    for (const View* v = this; v; v = v->superview_)
        for (const auto& c : v->constraints_)
            if (c->firstItemPointer() == this || c->secondItemPointer() == this) out.push_back(c);
    return out;
}

// A recognizer belongs to one view, so it is taken from its former view first. Adding it again to
// the same view keeps its place in the list.
void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    PLATFORM_UI_MAIN_ONLY("View::addGestureRecognizer");
    if (!recognizer) return;
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end())
        return;
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = this;
    recognizer->viewLife_ = lifeToken();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    PLATFORM_UI_MAIN_ONLY("View::removeGestureRecognizer");
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_ = nullptr;
    gestureRecognizers_.erase(it);
}

void View::setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    PLATFORM_UI_MAIN_ONLY("View::setGestureRecognizers");
    // The old recognizers may live on elsewhere, so they are let go before the list is emptied.
    // The new ones pass through addGestureRecognizer(), which skips nulls and duplicates.
    for (const auto& r : gestureRecognizers_) r->view_ = nullptr;
    gestureRecognizers_.clear();
    for (const auto& r : recognizers) addGestureRecognizer(r);
}

namespace {
// Shared by all views, so many setNeedsLayout() calls in one turn lead to a single queued pass.
bool layoutPassScheduled = false;  // main queue only
}  // namespace

// Marks only this view, not its ancestors; layoutIfNeeded() visits every child anyway and so finds
// it. A view without a superview gets the flag but queues no pass.
void View::setNeedsLayout() {
    PLATFORM_UI_MAIN_ONLY("View::setNeedsLayout");
    needsLayout_ = true;
    // As at the end of a turn of the run loop: one layout pass over the windows, soon.
    if (layoutPassScheduled || !superview_ || !isOnMainQueue()) return;
    layoutPassScheduled = true;
    dispatch::Queue::main()->async([] {
        // Cleared before the work, so that a request made during the layout queues another pass.
        layoutPassScheduled = false;
        // The list of windows is copied, since layout code may open or close one.
        for (const auto& w : std::vector<std::shared_ptr<Window>>(Application::shared().windows())) w->layoutIfNeeded();
    });
}

// Constraints come first, then this view, then its subviews, so that children are laid out against
// the size their parent has just given them.
void View::layoutIfNeeded() {
    PLATFORM_UI_MAIN_ONLY("View::layoutIfNeeded");
    auto self = selfOrNull();
    updateConstraintsIfNeeded();
    if (needsLayout_) {
        // Cleared before layoutSubviews(), so that a setNeedsLayout() made inside it is kept for a
        // later pass.
        needsLayout_ = false;
        auto vc = viewController_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    // A copy, because a child's layout may add or remove subviews here.
    const auto children = subviews_;
    for (const auto& s : children) s->layoutIfNeeded();
}

void View::updateConstraintsIfNeeded() {
    if (!needsUpdateConstraints_) return;
    // Cleared first, so that a request made inside updateConstraints() is not lost.
    needsUpdateConstraints_ = false;
    updateConstraints();
}

// Offers the present size to sizeThatFits() and keeps the origin, so the view grows or shrinks to
// the right and downwards.
void View::sizeToFit() {
    PLATFORM_UI_MAIN_ONLY("View::sizeToFit");
    const Size s = sizeThatFits(frame_.size);
    setFrame(Rect(frame_.origin, s));
}

// Returns true only if a first responder inside this view gave up that role. It is false when
// there is none, when it lies elsewhere or is not a view, or when it refuses.
bool View::endEditing(bool force) {
    PLATFORM_UI_MAIN_ONLY("View::endEditing");
    auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    if (!fr || !fr->isDescendantOfView(this)) return false;
    if (force) {
        // The forced state lasts as long as this object, so the call must stay within its scope.
        ForcedResignationScope forced;
        fr->resignFirstResponder();
    } else {
        fr->resignFirstResponder();
    }
    return !fr->isFirstResponder();
}

void View::animate(double duration, const std::function<void()>& animations,
                   const std::function<void(bool)>& completion) {
    animate(duration, 0, 0, animations, completion);
}

// Nothing is spread over time: the changes apply at once and the completion gets true before this
// returns. The duration, delay and options are ignored, and callers must expect the completion to
// run inside their own call.
void View::animate(double, double, AnimationOptions, const std::function<void()>& animations,
                   const std::function<void(bool)>& completion) {
    PLATFORM_UI_MAIN_ONLY("View::animate");
    if (animations) animations();
    if (completion) completion(true);
}

void View::animateWithSpring(double duration, double delay, double, double, AnimationOptions options,
                             const std::function<void()>& animations, const std::function<void(bool)>& completion) {
    animate(duration, delay, options, animations, completion);
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    PLATFORM_UI_MAIN_ONLY("View::performWithoutAnimation");
    if (actions) actions();
}

// Writes the frame in every case and other properties only when they differ from the usual, which
// keeps descriptions short. A border colour is listed only with a non-zero border width.
void View::describeProperties(Properties& out) const {
    out.emplace_back("frame", describe(frame_));
    if (hidden_) out.emplace_back("hidden", "yes");
    if (alpha_ != 1) out.emplace_back("alpha", formatNumber(alpha_));
    if (backgroundColor_) out.emplace_back("background", backgroundColor_->hex());
    if (tintColor_) out.emplace_back("tint", tintColor_->hex());
    if (tag_ != 0) out.emplace_back("tag", std::to_string(tag_));
    if (!accessibilityIdentifier_.empty()) out.emplace_back("id", accessibilityIdentifier_);
    if (!userInteractionEnabled_) out.emplace_back("interaction", "off");
    if (layer_.cornerRadius != 0) out.emplace_back("cornerRadius", formatNumber(layer_.cornerRadius));
    if (layer_.masksToBounds) out.emplace_back("clips", "yes");
    if (layer_.borderWidth != 0) {
        out.emplace_back("borderWidth", formatNumber(layer_.borderWidth));
        if (layer_.borderColor) out.emplace_back("borderColor", layer_.borderColor->hex());
    }
    if (!sublayers_.empty()) out.emplace_back("sublayers", std::to_string(sublayers_.size()));
}

}  // namespace platform::ui
