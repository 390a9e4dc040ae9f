/*
 * Moves a recogniser through its states and sends its actions synchronously, on the main thread.
 * drive and setEnabled share the state, and an action may call back into either, so both update
 * their fields before sending. The recogniser must be owned by a shared_ptr, since both pass one
 * to the actions.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/Identity.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace platform::ui {

GestureRecognizer::GestureRecognizer() : identity_(nextIdentity()) {}
GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
    PLATFORM_UI_MAIN_ONLY("GestureRecognizer::setEnabled");
    if (enabled_ == enabled) return;
    const bool inProgress = state_ == GestureState::Began || state_ == GestureState::Changed;
    // Already off when the Cancelled actions run, so a drive call made from them returns false.
    enabled_ = enabled;
    if (!enabled && inProgress) {
        state_ = GestureState::Cancelled;
        actions_.send(1, shared_from_this());
        state_ = GestureState::Possible;
    }
}

std::shared_ptr<View> GestureRecognizer::view() const {
    // The raw pointer is followed only while the view's life token exists.
    if (!view_ || viewLife_.expired()) return nullptr;
    return view_->selfOrNull();
}

Point GestureRecognizer::locationInView(const View* view) const {
    auto own = this->view();
    if (!view || !own || view == own.get()) return location_;
    // Offsets between two views of one tree, from their frames.
    auto origin = [](const View* v) {
        Point p;
        for (const View* cur = v; cur; cur = cur->superviewPointer()) {
            p.x += cur->frame().origin.x;
            p.y += cur->frame().origin.y;
        }
        return p;
    };
    const Point a = origin(own.get());
    const Point b = origin(view);
    // With the own view at (10, 20), the other at (0, 5) and location (3, 4), the result is (13,
    // 19).
    return Point{location_.x + a.x - b.x, location_.y + a.y - b.y};
}

bool GestureRecognizer::drive(GestureState state) {
    PLATFORM_UI_MAIN_ONLY("GestureRecognizer::drive");
    if (!enabled_ || !view()) return false;
    auto self = shared_from_this();
    state_ = state;
    actions_.send(1, self);
    // Reads the field, not the argument: an action that disabled the recogniser has already left
    // it at Possible.
    if (state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed)
        state_ = GestureState::Possible;
    return true;
}

}  // namespace platform::ui
