#include "platform/ui/TransitionCoordinator.h"

namespace platform::ui {

bool TransitionCoordinator::animateAlongsideTransition(const Block& animation, const Block& completion) {
    if (animation) animation(*this);
    if (completion) completion(*this);
    return true;
}

}  // namespace platform::ui
