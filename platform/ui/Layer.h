#pragma once

#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// The styling a view's backing layer carries: corners, border, shadow.  Plain data.
struct Layer {
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    std::optional<Color> borderColor;
    double shadowOpacity = 0;
    std::optional<Color> shadowColor;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
    bool opaque = false;
};

}  // namespace platform::ui
