/*
 * Declares a small, copyable handle that names one attribute of a layout item and makes
 * constraints from it. It does not own the item: it pairs a raw pointer with a weak token that
 * expires when the item is destroyed. That works even in the item's constructor, where no shared
 * pointer to it can be had yet.
 */
#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class Constraint;
class LayoutItem;

enum class LayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY
};
enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

const char* attributeName(LayoutAttribute attribute);

// One edge, centre or dimension of a view or layout guide, from which constraints are made.
class LayoutAnchor {
public:
    // The token must be that of the same item, as LayoutItem passes it; otherwise itemPointer
    // would judge the wrong lifetime.
    LayoutAnchor(LayoutItem* item, std::weak_ptr<char> life, LayoutAttribute attribute)
        : item_(item), life_(std::move(life)), attribute_(attribute) {}

    // The item, or nullptr once it is gone.
    LayoutItem* itemPointer() const { return life_.expired() ? nullptr : item_; }
    // Lets a holder of the raw pointer make the same check after the anchor itself is gone.
    std::weak_ptr<char> lifeToken() const { return life_; }
    LayoutAttribute attribute() const { return attribute_; }

    std::shared_ptr<Constraint> constraintEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<Constraint> constraintGreaterThanOrEqualToAnchor(const LayoutAnchor& other,
                                                                     double constant = 0) const;
    std::shared_ptr<Constraint> constraintLessThanOrEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
    // Dimensions only.
    std::shared_ptr<Constraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<Constraint> constraintEqualToAnchorMultiplier(const LayoutAnchor& other, double multiplier,
                                                                  double constant = 0) const;

private:
    // Read it through itemPointer, which checks the token first. The check does not keep the item
    // alive afterwards.
    LayoutItem* item_;
    std::weak_ptr<char> life_;
    LayoutAttribute attribute_;
};

}  // namespace platform::ui
