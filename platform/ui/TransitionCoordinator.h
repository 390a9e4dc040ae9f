#pragma once

#include <functional>
#include <vector>

namespace platform::ui {

// Handed to viewWillTransitionToSize: blocks to run alongside the size change and after it.
// The window collects them while it tells its screens, changes its size, then runs every
// alongside block (the views already have their new size) and after them every completion, in
// the order they were added.  A block added once the change is under way runs in the phase that
// is running, or at once when the transition has finished.
class TransitionCoordinator {
public:
    using Block = std::function<void(TransitionCoordinator&)>;
    bool animateAlongsideTransition(const Block& animation, const Block& completion);
    bool isAnimated() const { return false; }
    double transitionDuration() const { return 0; }

    // For the window: after the screens were told and the views resized.
    void runTransition();

private:
    enum class Phase { Collecting, Alongside, Completing, Done };
    Phase phase_ = Phase::Collecting;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

}  // namespace platform::ui
