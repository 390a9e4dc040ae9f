#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The device's screen: a phone-sized portrait screen unless a test or the front end changes it.
class Screen {
public:
    static Screen& main();
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds) { bounds_ = bounds; }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    // 0 to 1.
    double brightness() const { return brightness_; }
    void setBrightness(double level) { brightness_ = level < 0 ? 0 : (level > 1 ? 1 : level); }

private:
    Rect bounds_{0, 0, 390, 844};
    double scale_ = 3;
    double brightness_ = 0.5;
};

}  // namespace platform::ui
