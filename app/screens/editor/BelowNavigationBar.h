#pragma once

#include <memory>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace vetrix {

// The height of a navigation container's status area and bar (47 + 44 pt), over which a table
// screen's root table starts.
inline constexpr double kNavigationBarBottom = 91;

// An empty table header as tall as the container's bar, so that a table screen's first rows start
// below the bar instead of under it.
inline std::shared_ptr<platform::ui::View> belowNavigationBar() {
    return std::make_shared<platform::ui::View>(
        platform::ui::Rect(0, 0, platform::ui::Screen::main().bounds().size.width, kNavigationBarBottom));
}

}  // namespace vetrix
