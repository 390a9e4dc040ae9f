/*
 * Keeps a row of titled segments and at most one selected index. Inserting or removing segments
 * adjusts the index so that the selection stays with the same segment. An index out of range is
 * ignored by the title, enable and remove calls, clamped on insertion, and clears the selection
 * when selecting.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/MainThread.h"

namespace platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    for (auto& t : titles) segments_.push_back(Segment{std::move(t), true});
}

std::string SegmentedControl::titleForSegment(int64_t index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    return segments_[static_cast<std::size_t>(index)].title;
}

void SegmentedControl::setTitle(std::string title, int64_t index) {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::setTitle");
    if (index >= 0 && index < numberOfSegments()) segments_[static_cast<std::size_t>(index)].title = std::move(title);
}

void SegmentedControl::insertSegment(std::string title, int64_t index, bool) {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::insertSegment");
    // With 3 segments, index 9 becomes 3 and appends, while -2 becomes 0.
    index = std::clamp<int64_t>(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{std::move(title), true});
    // With segment 1 selected, inserting at 1 moves the selection to 2, and inserting at 2 leaves
    // it. This relies on kNoSegment being below every valid index.
    if (selected_ >= index) ++selected_;
}

void SegmentedControl::removeSegment(int64_t index, bool) {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::removeSegment");
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection instead of passing it to a neighbour.
    // With 2 selected, removing 0 makes it 1.
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        --selected_;
}

void SegmentedControl::removeAllSegments() {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::removeAllSegments");
    segments_.clear();
    selected_ = kNoSegment;
}

bool SegmentedControl::isEnabledForSegment(int64_t index) const {
    return index >= 0 && index < numberOfSegments() && segments_[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setEnabledForSegment(bool enabled, int64_t index) {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::setEnabledForSegment");
    if (index >= 0 && index < numberOfSegments()) segments_[static_cast<std::size_t>(index)].enabled = enabled;
}

// Whether the segment is enabled is not checked here, so code can select a disabled one.
void SegmentedControl::setSelectedSegmentIndex(int64_t index) {
    PLATFORM_UI_MAIN_ONLY("SegmentedControl::setSelectedSegmentIndex");
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
}

void SegmentedControl::describeProperties(Properties& out) const {
    std::string titles;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (i) titles += " | ";
        // The star marks the selected segment, as in "Day | *Week | Month".
        titles += (static_cast<int64_t>(i) == selected_ ? "*" : "") + segments_[i].title;
    }
    out.emplace_back("segments", titles);
    Control::describeProperties(out);
}

}  // namespace platform::ui
