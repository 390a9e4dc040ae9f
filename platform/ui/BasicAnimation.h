#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AnimationDelegate.h"

namespace platform::ui {

// A keyed animation of one layer property ("strokeEnd", "opacity", ...) from one value to
// another.  Unlike view animations, a layer animation takes its duration on the platform clock:
// its delegate hears that it stopped once the time has passed (or at once when it is removed).
// The layer's own property keeps its value; the animation is what shows meanwhile.
class BasicAnimation {
public:
    explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    static std::shared_ptr<BasicAnimation> withKeyPath(std::string keyPath) {
        return std::make_shared<BasicAnimation>(std::move(keyPath));
    }

    const std::string& keyPath() const { return keyPath_; }
    std::optional<double> fromValue() const { return from_; }
    void setFromValue(double v) { from_ = v; }
    std::optional<double> toValue() const { return to_; }
    void setToValue(double v) { to_ = v; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double beginTimeOffset() const { return begin_; }
    void setBeginTimeOffset(double seconds) { begin_ = seconds; }
    // Keeps showing the end value after it ends (with removedOnCompletion false).
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }
    std::shared_ptr<AnimationDelegate> delegate() const { return delegate_; }
    // The animation keeps its delegate, as the platform's does.
    void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::string keyPath_;
    std::optional<double> from_;
    std::optional<double> to_;
    double duration_ = 0.25;
    double begin_ = 0;
    bool removedOnCompletion_ = true;
    std::shared_ptr<AnimationDelegate> delegate_;
};

}  // namespace platform::ui
