#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class BarButtonItem;
class View;

// Where a popover (an action sheet or share sheet on a tablet) points: a view and a rectangle
// in it, or a bar item.
class PopoverPresentationController {
public:
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    std::optional<Rect> sourceRect() const { return sourceRect_; }
    void setSourceRect(Rect rect) { sourceRect_ = rect; }
    std::shared_ptr<BarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<BarButtonItem>& item) { barButtonItem_ = item; }
    uint32_t permittedArrowDirections() const { return arrows_; }
    void setPermittedArrowDirections(uint32_t directions) { arrows_ = directions; }
    bool hasAnchor() const { return !sourceView_.expired() || !barButtonItem_.expired(); }

private:
    std::weak_ptr<View> sourceView_;
    std::optional<Rect> sourceRect_;
    std::weak_ptr<BarButtonItem> barButtonItem_;
    uint32_t arrows_ = 0xF;
};

}  // namespace platform::ui
