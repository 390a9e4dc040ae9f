#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// A press held for at least minimumPressDuration: Began, then Ended on release.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "LongPressGestureRecognizer"; }
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }

private:
    double minimumPressDuration_ = 0.5;
};

}  // namespace platform::ui
