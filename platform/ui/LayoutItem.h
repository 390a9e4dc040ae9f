#pragma once

#include <memory>
#include <string>

#include "platform/ui/LayoutAnchor.h"

namespace platform::ui {

class View;

// What a constraint can relate: a view or a layout guide.  Anchors and constraints refer to
// items without owning them, and may be made while the item is still being built (in a view's
// constructor); a token that dies with the item tells them when it is gone.
class LayoutItem {
public:
    LayoutItem() = default;
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;
    virtual ~LayoutItem() = default;

    // The view the item belongs to (the view itself, or the guide's owner); nullptr when gone.
    virtual View* owningViewPointer() const = 0;
    // The same, shared; nullptr also while the view is being constructed.
    std::shared_ptr<View> owningView() const;
    virtual std::string layoutItemName() const = 0;
    // A shared pointer to the item; nullptr while it is being constructed.
    virtual std::shared_ptr<LayoutItem> sharedLayoutItem() = 0;
    std::weak_ptr<char> lifeToken() const { return life_; }

    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::Left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::Right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::Width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::Height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }

private:
    LayoutAnchor anchor(LayoutAttribute a) { return LayoutAnchor(this, life_, a); }
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace platform::ui
