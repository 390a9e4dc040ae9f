/*
 * Stores the content offset, and works out the vertical move that brings a rectangle into view.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void ScrollView::setContentOffset(Point offset, bool) {
    PLATFORM_UI_MAIN_ONLY("ScrollView::setContentOffset");
    contentOffset_ = offset;
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    const double height = bounds().height();
    double y = contentOffset_.y;
    if (rect.maxY() > y + height) y = rect.maxY() - height;
    // Checked last so the top edge wins: with height 100 and offset 0, a rect from 50 to 250 gives
    // 150, then 50.
    if (rect.minY() < y) y = rect.minY();
    setContentOffset(Point{contentOffset_.x, std::max(0.0, y)}, animated);
}

}  // namespace platform::ui
