#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutItem.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

class Constraint;
class GestureRecognizer;
class LayoutGuide;
class ShapeLayer;
class ViewController;
class Window;

// Key/value lines that describe a view's state, in a fixed order: what dumps print and what a
// renderer reads besides the tree itself.
using Properties = std::vector<std::pair<std::string, std::string>>;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

namespace AutoresizingMask {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t FlexibleLeftMargin = 1 << 0;
inline constexpr uint32_t FlexibleWidth = 1 << 1;
inline constexpr uint32_t FlexibleRightMargin = 1 << 2;
inline constexpr uint32_t FlexibleTopMargin = 1 << 3;
inline constexpr uint32_t FlexibleHeight = 1 << 4;
inline constexpr uint32_t FlexibleBottomMargin = 1 << 5;
}  // namespace AutoresizingMask

// Animation options are accepted and ignored: animations are applied at once.
using AnimationOptions = uint32_t;

// A rectangle of the screen model: geometry, visibility, colours, layer styling, constraints kept
// as data, gesture recognisers and subviews in z-order (the last is on top).  Nothing is drawn.
// Every mutator must run on the main queue (checked in debug builds).
class View : public Responder, public LayoutItem {
public:
    View();
    explicit View(Rect frame);
    ~View() override;

    std::string className() const override { return "View"; }
    std::string layoutItemName() const override;
    View* owningViewPointer() const override { return const_cast<View*>(this); }
    std::shared_ptr<LayoutItem> sharedLayoutItem() override { return selfOrNull(); }
    std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }
    // This view shared, or nullptr while it is being constructed.
    std::shared_ptr<View> selfOrNull() const {
        return std::static_pointer_cast<View>(std::const_pointer_cast<Responder>(weak_from_this().lock()));
    }

    // Geometry.  bounds has a zero origin and the frame's size.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const { return Rect(Point{0, 0}, frame_.size); }
    void setBounds(Rect bounds);
    Point center() const { return Point{frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);

    // Visibility and appearance.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // The tint: this view's own, else the nearest ancestor's, else the system tint.
    Color tintColor() const;
    std::optional<Color> ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return layer_.opaque; }
    void setOpaque(bool opaque);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    const Layer& layer() const { return layer_; }
    // Layer styling is changed through this reference (on the main queue).
    Layer& mutableLayer();
    // Shape layers drawn above the view's own content, in order.
    const std::vector<std::shared_ptr<ShapeLayer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<ShapeLayer>& layer);
    void removeSublayer(const std::shared_ptr<ShapeLayer>& layer);

    // Identification and interaction.
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag);
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    // Not hidden, not transparent, and so for every ancestor.
    bool isEffectivelyVisible() const;
    // Takes touches: effectively visible and interaction enabled here and in every ancestor.
    bool acceptsTouches() const;

    // Hierarchy.  A view may build its subviews (and constraints) in its constructor.
    std::shared_ptr<View> superview() const { return superview_ ? superview_->selfOrNull() : nullptr; }
    View* superviewPointer() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with `tag`.
    std::shared_ptr<View> viewWithTag(int64_t tag);
    std::shared_ptr<Window> window() const;
    static std::shared_ptr<View> nearestCommonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b);
    static View* commonAncestor(View* a, View* b);

    // The view controller whose root view this is, if any.
    std::shared_ptr<ViewController> owningViewController() const { return viewController_.lock(); }
    std::shared_ptr<Responder> nextResponder() const override;

    // Layout margins and guides.
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets margins);
    std::shared_ptr<LayoutGuide> layoutMarginsGuide();
    std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();
    EdgeInsets safeAreaInsets() const;
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on);
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask);
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on);

    // Constraints held by this view.
    const std::vector<std::shared_ptr<Constraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<Constraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints);
    void removeConstraint(const std::shared_ptr<Constraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints);
    // Every active constraint whose first or second item is this view, wherever it is held.
    std::vector<std::shared_ptr<Constraint>> constraintsAffectingThisView() const;

    // Gesture recognisers.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    // Replaces the whole list; an empty list removes them all.
    void setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers);

    // Layout passes.  layoutIfNeeded runs layoutSubviews on this view and its subviews that need it.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    void setNeedsUpdateConstraints() { needsUpdateConstraints_ = true; }
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void updateConstraintsIfNeeded();
    virtual void updateConstraints() {}
    void setNeedsDisplay() { ++displayRequests_; }
    int displayRequests() const { return displayRequests_; }
    virtual Size sizeThatFits(Size size) const { return Size{size.width, frame_.size.height}; }
    Size intrinsicContentSize() const { return sizeThatFits(Size{0, 0}); }
    void sizeToFit();

    // Called once after an interface description has built the view and connected its outlets.
    virtual void awakeFromNib() {}
    // Makes the first responder in this view's subtree resign; with `force` its delegate is asked but
    // cannot refuse.  Returns whether one did.
    bool endEditing(bool force);

    // Animations are applied at once: `animations` runs now, then `completion(true)`.
    static void animate(double duration, const std::function<void()>& animations,
                        const std::function<void(bool)>& completion = nullptr);
    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& animations, const std::function<void(bool)>& completion);
    static void animateWithSpring(double duration, double delay, double damping, double initialVelocity,
                                  AnimationOptions options, const std::function<void()>& animations,
                                  const std::function<void(bool)>& completion);
    static void performWithoutAnimation(const std::function<void()>& actions);

    // State for dumps and renderers: geometry, visibility and the kind's own properties.
    virtual void describeProperties(Properties& out) const;

protected:
    friend class ViewController;
    friend class Constraint;
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    void notifyWindowChange();
    // For constructors: sets state without the main-queue check (nothing else sees the object yet).
    void initialHidden(bool hidden) { hidden_ = hidden; }
    void initialFrame(Rect frame) { frame_ = frame; }

private:
    void attach(const std::shared_ptr<View>& view, std::size_t index);

    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Layer layer_;
    std::vector<std::shared_ptr<ShapeLayer>> sublayers_;
    int64_t tag_ = 0;
    std::string accessibilityIdentifier_;
    bool userInteractionEnabled_ = true;
    View* superview_ = nullptr;  // cleared by the superview's destructor
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<ViewController> viewController_;
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    std::shared_ptr<LayoutGuide> marginsGuide_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_;
    bool translatesAutoresizing_ = true;
    uint32_t autoresizingMask_ = AutoresizingMask::None;
    bool autoresizesSubviews_ = true;
    std::vector<std::shared_ptr<Constraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    bool needsLayout_ = true;
    bool needsUpdateConstraints_ = false;
    int displayRequests_ = 0;
};

}  // namespace platform::ui
