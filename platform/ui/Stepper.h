#pragma once

#include "platform/ui/Control.h"

namespace platform::ui {

// A plus/minus control over a bounded value.  increment/decrement are what the user's taps do:
// they move by stepValue (wrapping or stopping at the bounds) and send ValueChanged.
class Stepper : public Control {
public:
    std::string className() const override { return "Stepper"; }
    double value() const { return value_; }
    void setValue(double value);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double v);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double v);
    double stepValue() const { return step_; }
    void setStepValue(double v) {
        if (v > 0) step_ = v;
    }
    bool wraps() const { return wraps_; }
    void setWraps(bool on) { wraps_ = on; }

    bool increment();
    bool decrement();
    Size sizeThatFits(Size) const override { return Size{94, 32}; }
    void describeProperties(Properties& out) const override;

private:
    bool moveBy(double delta);
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 100;
    double step_ = 1;
    bool wraps_ = false;
};

}  // namespace platform::ui
