#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// A drag: Began, Changed..., Ended, with the translation since the start (resettable by the
// handler) and the velocity in points per second.
class PanGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "PanGestureRecognizer"; }
    Point translationInView(const View*) const { return translation_; }
    void setTranslation(Point translation, const View*) { translation_ = translation; }
    Point velocityInView(const View*) const { return velocity_; }
    // For the driver: the movement reported with the next state change.
    void setMovement(Point translation, Point velocity) {
        translation_ = translation;
        velocity_ = velocity;
    }

private:
    Point translation_;
    Point velocity_;
};

}  // namespace platform::ui
