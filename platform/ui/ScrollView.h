/*
 * Declares a view that carries scrolling state: where its content is scrolled to, how large that
 * content is, its insets and a set of switches. The setters store what they are given and do not
 * adjust one another's fields. scrollRectToVisible is the one method that computes an offset, and
 * it hands the result to setContentOffset.
 */
#pragma once

#include "platform/ui/View.h"

namespace platform::ui {

enum class ContentInsetAdjustment { Automatic, ScrollableAxes, Never, Always };

// A view whose content is larger than its bounds.  Scrolling is the content offset only.
class ScrollView : public View {
public:
    using View::View;
    std::string className() const override { return "ScrollView"; }

    Point contentOffset() const { return contentOffset_; }
    // The offset has its new value when the call returns, whether or not `animated` is set. It is
    // not limited to the content size.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    // Leaves the current offset alone, even if the content is now shorter than that.
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    // setContentOffset does not consult this flag, so code can still move the content while it is
    // false.
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    ContentInsetAdjustment contentInsetAdjustmentBehavior() const { return insetAdjustment_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustment b) { insetAdjustment_ = b; }
    // Moves the offset so that `rect` (in content coordinates) is inside the bounds.
    void scrollRectToVisible(Rect rect, bool animated = false);

private:
    Point contentOffset_;
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool showsVertical_ = true;
    ContentInsetAdjustment insetAdjustment_ = ContentInsetAdjustment::Automatic;
};

}  // namespace platform::ui
