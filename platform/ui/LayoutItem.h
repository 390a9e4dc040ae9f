#pragma once

#include <memory>
#include <string>

#include "platform/ui/LayoutAnchor.h"

namespace platform::ui {

class View;

// What a constraint can relate: a view or a layout guide.
class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    // The view the item belongs to (the view itself, or the guide's owner).
    virtual std::shared_ptr<View> owningView() const = 0;
    virtual std::string layoutItemName() const = 0;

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

protected:
    virtual std::weak_ptr<LayoutItem> weakLayoutItem() = 0;

private:
    LayoutAnchor anchor(LayoutAttribute a) { return LayoutAnchor(weakLayoutItem(), a); }
};

}  // namespace platform::ui
