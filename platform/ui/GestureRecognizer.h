#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/TargetActions.h"

namespace platform::ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// A gesture recogniser attached to a view.  Nothing recognises touches here: tests and the test
// driver move it through its states with `drive`, and each change sends its actions.  Disabling
// a recogniser in the middle of a gesture cancels the gesture.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    GestureRecognizer();
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    uint64_t identity() const { return identity_; }
    virtual std::string className() const { return "GestureRecognizer"; }

    template <class T, class A>
    void addTarget(const std::shared_ptr<T>& target, A action) {
        actions_.add(target, action, 1);
    }
    void addAction(const std::string& name, std::function<void(const std::shared_ptr<GestureRecognizer>&)> block) {
        actions_.add(name, std::move(block), 1);
    }
    template <class T, class A>
    void removeTarget(const std::shared_ptr<T>& target, A action) {
        actions_.remove(target, action, 1);
    }

    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::shared_ptr<View> view() const;
    Point locationInView(const View* view) const;
    void setLocation(Point location) { location_ = location; }

    // Moves to `state` and sends the actions, as a recognised touch would.  Ignored while disabled
    // or when the recogniser is not on a view.  Ended, Cancelled and Failed return it to Possible
    // after the actions ran.  Returns whether the actions were sent.
    bool drive(GestureState state);

private:
    friend class View;
    uint64_t identity_;
    TargetActions<GestureRecognizer> actions_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    View* view_ = nullptr;
    std::weak_ptr<char> viewLife_;
    Point location_;
};

}  // namespace platform::ui
