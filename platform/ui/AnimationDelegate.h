#pragma once

#include <memory>

namespace platform::ui {

class BasicAnimation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const std::shared_ptr<BasicAnimation>&) {}
    // `finished`: it ran its course; false when it was removed before.
    virtual void animationDidStop(const std::shared_ptr<BasicAnimation>&, bool /*finished*/) {}
};

}  // namespace platform::ui
