/*
 * Holds the actions of one action set and guards them with the framework mutex. Callers add
 * through addAction, which hands the work to the framework queue, checks the action there, stores
 * it, has the home save and then reports to the completion handler. The two internal setters
 * change the same list directly.
 */
#include "platform/home/DXActionSet.h"

#include <algorithm>

#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

// Returns a copy made under the lock, so a caller can iterate it while the set changes.
std::vector<std::shared_ptr<DXAction>> DXActionSet::actions() const {
    std::lock_guard lock(frameworkMutex());
    return actions_;
}

// Unlike addAction, this neither rejects null or duplicate actions nor saves the home.
void DXActionSet::addActionInternal(std::shared_ptr<DXAction> action) {
    std::lock_guard lock(frameworkMutex());
    actions_.push_back(std::move(action));
}

void DXActionSet::setActionsInternal(std::vector<std::shared_ptr<DXAction>> actions) {
    std::lock_guard lock(frameworkMutex());
    actions_ = std::move(actions);
}

void DXActionSet::addAction(std::shared_ptr<DXAction> action, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    frameworkQueue()->async([self, action, completionHandler] {
        std::optional<Error> error;
        {
            std::lock_guard lock(frameworkMutex());
            // Duplicates are found by pointer, so two distinct objects with equal identifiers both
            // get in.
            if (!action) {
                error = makeHomeError(DXErrorNilParameter, "No action was given.");
            } else if (std::find(self->actions_.begin(), self->actions_.end(), action) != self->actions_.end()) {
                error = makeHomeError(DXErrorAlreadyExists, "The action is in the set already.");
            } else {
                self->actions_.push_back(action);
                // If the home is gone, the action is still added and no error is reported.
                if (auto home = self->home_.lock()) home->save();
            }
        }
        // Called after the lock is released, so the handler may call back into the set.
        if (completionHandler) completionHandler(error);
    });
}

}  // namespace platform::home
