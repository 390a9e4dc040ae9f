/*
 * Holds how many taps and touches a tap asks for, both 1 until changed, on top of what
 * GestureRecognizer provides; the setters store the number as given.
 */
#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// A tap: recognised at once (state Ended).
class TapGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "TapGestureRecognizer"; }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int touches) { touches_ = touches; }

private:
    int taps_ = 1;
    int touches_ = 1;
};

}  // namespace platform::ui
