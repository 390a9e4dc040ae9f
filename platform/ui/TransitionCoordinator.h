#pragma once

#include <functional>

namespace platform::ui {

// Handed to viewWillTransitionToSize: blocks to run alongside the size change and after it.
// Both run at once here, alongside first.
class TransitionCoordinator {
public:
    using Block = std::function<void(TransitionCoordinator&)>;
    bool animateAlongsideTransition(const Block& animation, const Block& completion);
    bool isAnimated() const { return false; }
    double transitionDuration() const { return 0; }
};

}  // namespace platform::ui
