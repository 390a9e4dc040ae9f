/*
 * Stores the switch's state on the main thread and adds it to the description; the animated flag
 * is ignored.
 */
#include "platform/ui/Switch.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void Switch::setOn(bool on, bool) {
    PLATFORM_UI_MAIN_ONLY("Switch::setOn");
    on_ = on;
}

void Switch::describeProperties(Properties& out) const {
    out.emplace_back("on", on_ ? "yes" : "no");
    Control::describeProperties(out);
}

}  // namespace platform::ui
