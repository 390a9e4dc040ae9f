#pragma once

#include <optional>

#include "platform/ui/Control.h"

namespace platform::ui {

// An on/off switch.  Setting `on` in code sends nothing; the driver's toggle sends ValueChanged.
class Switch : public Control {
public:
    std::string className() const override { return "Switch"; }
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color) { onTint_ = color; }
    Size sizeThatFits(Size) const override { return Size{51, 31}; }
    void describeProperties(Properties& out) const override;

private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

}  // namespace platform::ui
