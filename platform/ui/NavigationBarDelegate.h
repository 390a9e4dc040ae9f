/*
 * Lets a navigation bar ask its delegate for a position, with Any as the default answer.
 */
#pragma once

namespace platform::ui {

class NavigationBar;

enum class BarPosition { Any = 0, Bottom = 1, Top = 2, TopAttached = 3 };

class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual BarPosition positionForBar(NavigationBar&) { return BarPosition::Any; }
};

}  // namespace platform::ui
