/*
 * Collects blocks and runs them in two rounds, with phase_ deciding whether a new block is queued
 * or called at once.
 */
#include "platform/ui/TransitionCoordinator.h"

namespace platform::ui {

bool TransitionCoordinator::animateAlongsideTransition(const Block& animation, const Block& completion) {
    switch (phase_) {
        case Phase::Collecting:
        case Phase::Alongside:
            if (animation) alongside_.push_back(animation);
            if (completion) completions_.push_back(completion);
            break;
        case Phase::Completing:
            // The alongside round is over and its list cleared, so a queued animation would not
            // run; the completion can still join the list being walked.
            if (animation) animation(*this);
            if (completion) completions_.push_back(completion);
            break;
        case Phase::Done:
            if (animation) animation(*this);
            if (completion) completion(*this);
            break;
    }
    return true;
}

void TransitionCoordinator::runTransition() {
    // Makes a coordinator good for one run; a second or nested call does nothing.
    if (phase_ != Phase::Collecting) return;
    phase_ = Phase::Alongside;
    // Index loops: a block may add blocks.
    for (std::size_t i = 0; i < alongside_.size(); ++i) {
        // A copy, because a block that adds another may reallocate the vector while it is running.
        const Block block = alongside_[i];
        block(*this);
    }
    alongside_.clear();
    phase_ = Phase::Completing;
    for (std::size_t i = 0; i < completions_.size(); ++i) {
        const Block block = completions_[i];
        block(*this);
    }
    completions_.clear();
    phase_ = Phase::Done;
}

}  // namespace platform::ui
