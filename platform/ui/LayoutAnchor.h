#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class Constraint;
class LayoutItem;

enum class LayoutAttribute { NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };
enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

const char* attributeName(LayoutAttribute attribute);

// One edge, centre or dimension of a view or layout guide, from which constraints are made.
class LayoutAnchor {
public:
    LayoutAnchor(std::weak_ptr<LayoutItem> item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

    std::shared_ptr<LayoutItem> item() const { return item_.lock(); }
    LayoutAttribute attribute() const { return attribute_; }

    std::shared_ptr<Constraint> constraintEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<Constraint> constraintGreaterThanOrEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<Constraint> constraintLessThanOrEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
    // Dimensions only.
    std::shared_ptr<Constraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<Constraint> constraintEqualToAnchorMultiplier(const LayoutAnchor& other, double multiplier, double constant = 0) const;

private:
    std::weak_ptr<LayoutItem> item_;
    LayoutAttribute attribute_;
};

}  // namespace platform::ui
