/*
 * Tracks whether a refresh is running; only pull notifies listeners, and a disabled control
 * ignores it.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void RefreshControl::beginRefreshing() {
    PLATFORM_UI_MAIN_ONLY("RefreshControl::beginRefreshing");
    refreshing_ = true;
}

void RefreshControl::endRefreshing() {
    PLATFORM_UI_MAIN_ONLY("RefreshControl::endRefreshing");
    refreshing_ = false;
}

bool RefreshControl::pull() {
    PLATFORM_UI_MAIN_ONLY("RefreshControl::pull");
    if (refreshing_ || !isEnabled()) return false;
    // Set before the actions go out, so a handler may call endRefreshing straight away and have it
    // stick.
    refreshing_ = true;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void RefreshControl::describeProperties(Properties& out) const {
    out.emplace_back("refreshing", refreshing_ ? "yes" : "no");
    Control::describeProperties(out);
}

}  // namespace platform::ui
