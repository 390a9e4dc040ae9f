#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/LayoutAnchor.h"

namespace platform::ui {

class LayoutItem;
class View;

// A layout constraint kept as data: item.attribute relation other.attribute × multiplier +
// constant.  Nothing solves constraints; tests and renderers read them.  Changing the constant
// marks the owning view as needing layout.
class Constraint : public std::enable_shared_from_this<Constraint> {
public:
    Constraint(const LayoutAnchor& first, LayoutRelation relation, const LayoutAnchor* second, double multiplier,
               double constant);

    // The items, shared (nullptr when gone or still being constructed) or as pointers (nullptr
    // when gone).
    std::shared_ptr<LayoutItem> firstItem() const;
    std::shared_ptr<LayoutItem> secondItem() const;
    LayoutItem* firstItemPointer() const { return firstLife_.expired() ? nullptr : first_; }
    LayoutItem* secondItemPointer() const { return secondLife_.expired() ? nullptr : second_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority) { priority_ = priority; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // Active constraints are held by the nearest common ancestor of their items.
    bool isActive() const { return holder_ && !holderLife_.expired(); }
    void setActive(bool active);
    static void activateConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<Constraint>>& constraints);

    // "view.top == other.bottom + 8", for dumps and tests.
    std::string description() const;

private:
    friend class View;
    LayoutItem* first_;
    std::weak_ptr<char> firstLife_;
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    LayoutItem* second_;
    std::weak_ptr<char> secondLife_;
    LayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_;
    float priority_ = 1000;
    std::string identifier_;
    View* holder_ = nullptr;
    std::weak_ptr<char> holderLife_;
};

}  // namespace platform::ui
