/*
 * Keeps one user's administrator and remote access flags for one home, both read under the
 * framework mutex. A requested change of the administrator flag is queued, checked against the
 * home's current state and saved under one hold of that mutex. The caller's completion then runs,
 * followed on success by the delegates of every manager's object for the home.
 */
#include "platform/home/DXHomeAccessControl.h"

#include <algorithm>
#include <vector>

#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXUser.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

DXHomeAccessControl::DXHomeAccessControl(std::weak_ptr<DXHome> home, std::shared_ptr<DXUser> user, bool administrator,
                                         bool remoteAccess)
    : home_(std::move(home)), user_(std::move(user)), administrator_(administrator), remoteAccess_(remoteAccess) {}

bool DXHomeAccessControl::isAdministrator() const {
    std::lock_guard lock(frameworkMutex());
    return administrator_;
}

bool DXHomeAccessControl::isRemoteAccessAllowed() const {
    std::lock_guard lock(frameworkMutex());
    return remoteAccess_;
}

// Sets the flag alone: no permission check, save or delegate call, unlike
// updateAdministratorAccess.
void DXHomeAccessControl::setAdministratorInternal(bool administrator) {
    std::lock_guard lock(frameworkMutex());
    administrator_ = administrator;
}

void DXHomeAccessControl::updateAdministratorAccess(bool administrator, DXErrorCompletion completionHandler) {
    // The captured pointer keeps this object alive until the queued block has run, so the object
    // must already be owned by a shared_ptr.
    auto self = shared_from_this();
    frameworkQueue()->async([self, administrator, completionHandler] {
        std::optional<Error> error;
        auto home = self->home_.lock();
        {
            std::lock_guard lock(frameworkMutex());
            auto users = home ? home->users() : std::vector<std::shared_ptr<DXUser>>{};
            if (!home) {
                error = makeHomeError(DXErrorNotFound, "The home is gone.");
            } else if (std::find(users.begin(), users.end(), self->user_) == users.end()) {
                // Membership is tested by pointer, so another object with the same identifier does
                // not count.
                error = makeHomeError(DXErrorNotFound, "The user is no longer in the home.");
            } else if (!home->currentUserIsAdministrator()) {
                error = makeHomeError(DXErrorInsufficientPrivileges, "Only an administrator of the home may do that.");
            } else if (self->user_->userID() == home->stateLocked().owner) {
                // Tested before the current-user case, so owners changing themselves get this
                // message.
                error = makeHomeError(DXErrorInsufficientPrivileges, "The owner's own rights cannot change.");
            } else if (home->currentUser() == self->user_) {
                error = makeHomeError(DXErrorInsufficientPrivileges, "A user cannot change their own rights.");
            } else {
                self->administrator_ = administrator;
                // The flag must be set first, since saving turns this object's state into the
                // home's record.
                home->save();
            }
        }
        // Runs after the lock's scope has ended, so the handler is not called with this block's
        // lock held.
        if (completionHandler) completionHandler(error);
        // Setting the value already held also counts as success, so it is saved and announced too.
        if (!error) {
            // Every manager hears of it, with its own object for the user.
            home->tellEveryDelegate(
                [id = self->user_->uniqueIdentifier()](DXHomeDelegate& d, const std::shared_ptr<DXHome>& h) {
                    for (const auto& u : h->users()) {
                        if (u->uniqueIdentifier() == id) d.homeDidUpdateAccessControlForUser(h, u);
                    }
                });
        }
    });
}

}  // namespace platform::home
