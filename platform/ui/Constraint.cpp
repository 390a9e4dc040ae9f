/*
 * Builds constraints from anchors, switches them on and off, and prints them. An anchor method
 * passes through make() to the constructor, which copies the item pointers and life tokens out of
 * the anchors; nothing is held by a view until setActive(true) picks one. From then on the holding
 * view owns the active state, and a changed constant asks that view for layout.
 */
#include "platform/ui/Constraint.h"

#include <cstdio>

#include "platform/ui/LayoutGuide.h"
#include "platform/ui/LayoutItem.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace platform::ui {

const char* attributeName(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::NotAnAttribute:
            return "none";
        case LayoutAttribute::Left:
            return "left";
        case LayoutAttribute::Right:
            return "right";
        case LayoutAttribute::Top:
            return "top";
        case LayoutAttribute::Bottom:
            return "bottom";
        case LayoutAttribute::Leading:
            return "leading";
        case LayoutAttribute::Trailing:
            return "trailing";
        case LayoutAttribute::Width:
            return "width";
        case LayoutAttribute::Height:
            return "height";
        case LayoutAttribute::CenterX:
            return "centerX";
        case LayoutAttribute::CenterY:
            return "centerY";
    }
    // With no default label a compiler can warn about a missing enumerator; this line is reached
    // just for a value outside the cases.
    return "?";
}

namespace {
std::shared_ptr<Constraint> make(const LayoutAnchor& a, LayoutRelation r, const LayoutAnchor* b, double m, double c) {
    return std::make_shared<Constraint>(a, r, b, m, c);
}
}  // namespace

std::shared_ptr<Constraint> LayoutAnchor::constraintEqualToAnchor(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::Equal, &o, 1, c);
}
std::shared_ptr<Constraint> LayoutAnchor::constraintGreaterThanOrEqualToAnchor(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::GreaterThanOrEqual, &o, 1, c);
}
std::shared_ptr<Constraint> LayoutAnchor::constraintLessThanOrEqualToAnchor(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::LessThanOrEqual, &o, 1, c);
}
// With no second item the constant alone is the right-hand side, as in "view.width == 100".
std::shared_ptr<Constraint> LayoutAnchor::constraintEqualToConstant(double c) const {
    return make(*this, LayoutRelation::Equal, nullptr, 1, c);
}
std::shared_ptr<Constraint> LayoutAnchor::constraintEqualToAnchorMultiplier(const LayoutAnchor& o, double m,
                                                                            double c) const {
    return make(*this, LayoutRelation::Equal, &o, m, c);
}

std::string LayoutGuide::layoutItemName() const {
    // A guide not attached to a view prints as "?." and its identifier.
    auto v = owningViewPointer();
    return (v ? v->layoutItemName() : std::string("?")) + "." + identifier_;
}

std::shared_ptr<View> LayoutItem::owningView() const {
    View* v = owningViewPointer();
    // The lock yields null when no shared_ptr owns the view, for example while its constructor is
    // still running.
    return v ? std::static_pointer_cast<View>(v->weak_from_this().lock()) : nullptr;
}

// Keeps raw item pointers beside weak life tokens, so a constraint does not keep its items alive.
// Read the pointers through firstItemPointer() and secondItemPointer(), which check the token
// first. Without a second anchor the token is an empty weak_ptr, which counts as expired, so the
// second item reads as null.
Constraint::Constraint(const LayoutAnchor& first, LayoutRelation relation, const LayoutAnchor* second,
                       double multiplier, double constant)
    : first_(first.itemPointer()),
      firstLife_(first.lifeToken()),
      firstAttribute_(first.attribute()),
      relation_(relation),
      second_(second ? second->itemPointer() : nullptr),
      secondLife_(second ? second->lifeToken() : std::weak_ptr<char>()),
      secondAttribute_(second ? second->attribute() : LayoutAttribute::NotAnAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<LayoutItem> Constraint::firstItem() const {
    auto p = firstItemPointer();
    return p ? p->sharedLayoutItem() : nullptr;
}

std::shared_ptr<LayoutItem> Constraint::secondItem() const {
    auto p = secondItemPointer();
    return p ? p->sharedLayoutItem() : nullptr;
}

void Constraint::setConstant(double constant) {
    PLATFORM_UI_MAIN_ONLY("Constraint::setConstant");
    constant_ = constant;
    // An inactive constraint has no holder to notify, so the new constant is just stored.
    if (isActive()) holder_->setNeedsLayout();
}

void Constraint::setActive(bool active) {
    PLATFORM_UI_MAIN_ONLY("Constraint::setActive");
    if (active == isActive()) return;
    if (!active) {
        // holder_ is private and no method of this class writes it, so the active state changes
        // through View, its friend. shared_from_this() needs the constraint to be owned by a
        // shared_ptr.
        holder_->removeConstraint(shared_from_this());
        return;
    }
    auto first = firstItemPointer();
    auto second = secondItemPointer();
    View* a = first ? first->owningViewPointer() : nullptr;
    View* b = second ? second->owningViewPointer() : nullptr;
    // Two items use their common ancestor; a lone one uses its own view, so a fixed width is held
    // by the view it sizes.
    View* holder = a && b ? View::commonAncestor(a, b) : (a ? a : b);
    // Without a common ancestor the first item's view holds it. If neither item has a view, holder
    // stays null and the constraint stays inactive.
    if (!holder) holder = a;
    if (holder) holder->addConstraint(shared_from_this());
}

void Constraint::activateConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    // Null entries are skipped, and setActive returns early for a constraint that is active
    // already.
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void Constraint::deactivateConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

std::string Constraint::description() const {
    auto name = [](const LayoutItem* i) { return i ? i->layoutItemName() : std::string("nil"); };
    // Indexed by the numeric value of the relation, so the order here must follow the enumerators.
    static const char* rel[] = {"<=", "==", ">="};
    std::string s =
        name(firstItemPointer()) + "." + attributeName(firstAttribute_) + " " + rel[static_cast<int>(relation_)] + " ";
    char num[32];
    // Tests the attribute, not the item: once the second item is gone the text still reads
    // "nil.bottom" instead of looking like a plain constant.
    if (secondAttribute_ != LayoutAttribute::NotAnAttribute) {
        s += name(secondItemPointer()) + "." + attributeName(secondAttribute_);
        if (multiplier_ != 1) {
            std::snprintf(num, sizeof num, " * %g", multiplier_);
            s += num;
        }
        if (constant_ != 0) {
            // The sign is printed apart from the magnitude, so -8 gives " - 8" and not " + -8".
            std::snprintf(num, sizeof num, " %c %g", constant_ < 0 ? '-' : '+', constant_ < 0 ? -constant_ : constant_);
            s += num;
        }
    } else {
        std::snprintf(num, sizeof num, "%g", constant_);
        s += num;
    }
    return s;
}

}  // namespace platform::ui
