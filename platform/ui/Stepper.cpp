/*
 * Keeps the value within its range: the setters clamp it silently, while increment and decrement
 * go through moveBy, which wraps or refuses at a bound and sends ValueChanged.
 */
#include "platform/ui/Stepper.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void Stepper::setValue(double value) {
    PLATFORM_UI_MAIN_ONLY("Stepper::setValue");
    value_ = std::clamp(value, minimum_, maximum_);
}

void Stepper::setMinimumValue(double v) {
    PLATFORM_UI_MAIN_ONLY("Stepper::setMinimumValue");
    minimum_ = v;
    // The bound set last wins: a minimum of 120 on 0...100 lifts the maximum to 120, as std::clamp
    // needs ordered bounds.
    if (maximum_ < minimum_) maximum_ = minimum_;
    value_ = std::clamp(value_, minimum_, maximum_);
}

void Stepper::setMaximumValue(double v) {
    PLATFORM_UI_MAIN_ONLY("Stepper::setMaximumValue");
    maximum_ = v;
    if (minimum_ > maximum_) minimum_ = maximum_;
    value_ = std::clamp(value_, minimum_, maximum_);
}

bool Stepper::moveBy(double delta) {
    PLATFORM_UI_MAIN_ONLY("Stepper step");
    double next = value_ + delta;
    // The slack absorbs rounding: three steps of 0.1 give 0.30000000000000004, which still reaches
    // a maximum of 0.3.
    if (next > maximum_ + 1e-9) {
        if (!wraps_) return false;
        // The overshoot is dropped: 98 plus 5 in 0...100 gives 0.
        next = minimum_;
    } else if (next < minimum_ - 1e-9) {
        if (!wraps_) return false;
        next = maximum_;
    }
    value_ = std::clamp(next, minimum_, maximum_);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

bool Stepper::increment() { return moveBy(step_); }
bool Stepper::decrement() { return moveBy(-step_); }

void Stepper::describeProperties(Properties& out) const {
    out.emplace_back("value", formatNumber(value_));
    out.emplace_back("range", formatNumber(minimum_) + "..." + formatNumber(maximum_));
    Control::describeProperties(out);
}

}  // namespace platform::ui
