/*
 * A plain view with a list of items and a style. It shares ownership of the items and does no
 * layout of them here.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class BarStyle { Default, Black };

// A bar of items (above the keyboard, or at the bottom of a screen).
class Toolbar : public View {
public:
    std::string className() const override { return "Toolbar"; }
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // Replaces the whole list. `animated` is accepted but has no effect.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    // Takes whatever width is offered and answers a fixed height of 44, ignoring the offered
    // height.
    Size sizeThatFits(Size size) const override { return Size{size.width, 44}; }
    void describeProperties(Properties& out) const override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    BarStyle barStyle_ = BarStyle::Default;
};

}  // namespace platform::ui
