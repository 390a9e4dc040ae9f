/*
 * Models a row of segments as a vector of title and enabled flag, with the selection held beside
 * it as a plain position. Code that inserts or removes segments has to keep both in step.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace platform::ui {

// A row of titled segments, one of which (or none, -1) is selected.
class SegmentedControl : public Control {
public:
    SegmentedControl() = default;
    explicit SegmentedControl(std::vector<std::string> titles);
    std::string className() const override { return "SegmentedControl"; }

    // Signed, so that -1 can stand beside real positions; numberOfSegments returns the same type,
    // so comparing the two mixes no signedness.
    static constexpr int64_t kNoSegment = -1;
    int64_t numberOfSegments() const { return static_cast<int64_t>(segments_.size()); }
    std::string titleForSegment(int64_t index) const;
    void setTitle(std::string title, int64_t index);
    void insertSegment(std::string title, int64_t index, bool animated = false);
    void removeSegment(int64_t index, bool animated = false);
    void removeAllSegments();
    bool isEnabledForSegment(int64_t index) const;
    void setEnabledForSegment(bool enabled, int64_t index);
    int64_t selectedSegmentIndex() const { return selected_; }
    // In code: no action is sent.
    void setSelectedSegmentIndex(int64_t index);

    void describeProperties(Properties& out) const override;

private:
    struct Segment {
        std::string title;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    // A position, not a link to a segment: it doesn't follow a segment when others shift.
    int64_t selected_ = kNoSegment;
};

}  // namespace platform::ui
