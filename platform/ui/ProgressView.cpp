/*
 * Stores progress clamped to 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0, and reports it among the
 * view's properties.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void ProgressView::setProgress(double progress, bool) {
    PLATFORM_UI_MAIN_ONLY("ProgressView::setProgress");
    progress_ = std::clamp(progress, 0.0, 1.0);
}

void ProgressView::describeProperties(Properties& out) const {
    out.emplace_back("progress", formatNumber(progress_));
    View::describeProperties(out);
}

}  // namespace platform::ui
