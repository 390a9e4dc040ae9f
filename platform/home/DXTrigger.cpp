/*
 * Guards a trigger's enabled flag and action sets with frameworkMutex(). The public changes run
 * later on the framework queue, save the home and report through a completion handler; the
 * Internal setters act at once and neither save nor report.
 */
#include "platform/home/DXTrigger.h"

#include <algorithm>

#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

bool DXTrigger::isEnabled() const {
    std::lock_guard lock(frameworkMutex());
    return enabled_;
}

// A copy, so the caller can iterate while another thread changes the list.
std::vector<std::shared_ptr<DXActionSet>> DXTrigger::actionSets() const {
    std::lock_guard lock(frameworkMutex());
    return actionSets_;
}

void DXTrigger::setEnabledInternal(bool enabled) {
    std::lock_guard lock(frameworkMutex());
    enabled_ = enabled;
}

// Appends without the null and duplicate checks that addActionSet makes, so the caller has to hand
// in a suitable pointer.
void DXTrigger::addActionSetInternal(std::shared_ptr<DXActionSet> actionSet) {
    std::lock_guard lock(frameworkMutex());
    actionSets_.push_back(std::move(actionSet));
}

void DXTrigger::setActionSetsInternal(std::vector<std::shared_ptr<DXActionSet>> actionSets) {
    std::lock_guard lock(frameworkMutex());
    actionSets_ = std::move(actionSets);
}

void DXTrigger::enable(bool enabled, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    frameworkQueue()->async([self, enabled, completionHandler] {
        {
            std::lock_guard lock(frameworkMutex());
            self->enabled_ = enabled;
            // A trigger whose home is gone, or was never set, still changes in memory; there is
            // just nothing to save. The handler then gets no error either.
            if (auto home = self->home_.lock()) home->save();
        }
        if (completionHandler) completionHandler(std::nullopt);
    });
}

void DXTrigger::addActionSet(std::shared_ptr<DXActionSet> actionSet, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    frameworkQueue()->async([self, actionSet, completionHandler] {
        std::optional<Error> error;
        {
            std::lock_guard lock(frameworkMutex());
            if (!actionSet) {
                error = makeHomeError(DXErrorNilParameter, "No action set was given.");
            } else if (std::find(self->actionSets_.begin(), self->actionSets_.end(), actionSet) !=
                       self->actionSets_.end()) {
                error = makeHomeError(DXErrorAlreadyExists, "The action set is in the trigger already.");
            } else {
                self->actionSets_.push_back(actionSet);
                if (auto home = self->home_.lock()) home->save();
            }
        }
        // Called after the inner block has released the mutex, so the handler may call back into
        // the trigger.
        if (completionHandler) completionHandler(error);
    });
}

}  // namespace platform::home
