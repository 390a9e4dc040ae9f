/*
 * Tracks whether a spinner runs and ties its visibility to that. Starting and stopping touch the
 * hidden flag only while hidesWhenStopped_ is set.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

// Starts hidden because a new spinner is stopped and hidesWhenStopped_ defaults to true.
ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) { initialHidden(true); }

void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    PLATFORM_UI_MAIN_ONLY("ActivityIndicatorView::setHidesWhenStopped");
    hidesWhenStopped_ = on;
    // A running spinner stays visible here; stopAnimating hides it later.
    if (on && !animating_) setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    PLATFORM_UI_MAIN_ONLY("ActivityIndicatorView::startAnimating");
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    PLATFORM_UI_MAIN_ONLY("ActivityIndicatorView::stopAnimating");
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

// The offered size is ignored: Large and WhiteLarge give 37 by 37, the other styles 20 by 20.
Size ActivityIndicatorView::sizeThatFits(Size) const {
    const bool large = style_ == ActivityIndicatorStyle::Large || style_ == ActivityIndicatorStyle::WhiteLarge;
    return large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::describeProperties(Properties& out) const {
    out.emplace_back("animating", animating_ ? "yes" : "no");
    View::describeProperties(out);
}

}  // namespace platform::ui
