/*
 * Stores the sizes, gaps, inset and direction a collection view reads to place its items. The
 * setters store a value and nothing else: the layout knows no view, so a change made here does not
 * mark one as needing layout.
 */
#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class ScrollDirection { Vertical, Horizontal };

// The flow layout's settings: items in lines that wrap at the collection view's width.
class CollectionViewFlowLayout {
public:
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size) { itemSize_ = size; }
    Size estimatedItemSize() const { return estimatedItemSize_; }
    void setEstimatedItemSize(Size size) { estimatedItemSize_ = size; }
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double v) { lineSpacing_ = v; }
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double v) { interitemSpacing_ = v; }
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(EdgeInsets insets) { sectionInset_ = insets; }
    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection d) { direction_ = d; }

private:
    // Same size as a cell's default frame, 50 by 50; it applies where the delegate gives no size.
    Size itemSize_{50, 50};
    Size estimatedItemSize_{0, 0};
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    ScrollDirection direction_ = ScrollDirection::Vertical;
};

}  // namespace platform::ui
