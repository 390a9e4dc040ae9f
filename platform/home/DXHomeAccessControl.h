/*
 * Pairs one user with the administrator and remote-access flags that apply in one home, and offers
 * a completion-based call for changing the first of them.
 */
#pragma once

#include <memory>

#include "platform/home/DXForward.h"

namespace platform::home {

// What one user may do in a home.
class DXHomeAccessControl : public std::enable_shared_from_this<DXHomeAccessControl> {
public:
    DXHomeAccessControl(std::weak_ptr<DXHome> home, std::shared_ptr<DXUser> user, bool administrator,
                        bool remoteAccess);
    bool isAdministrator() const;
    bool isRemoteAccessAllowed() const;
    const std::shared_ptr<DXUser>& user() const { return user_; }
    void updateAdministratorAccess(bool administrator, DXErrorCompletion completionHandler);

    // Framework internals.
    void setAdministratorInternal(bool administrator);

private:
    // Weak, since the home's state keeps these objects by shared_ptr; a strong pointer back would
    // form a cycle.
    std::weak_ptr<DXHome> home_;
    std::shared_ptr<DXUser> user_;
    bool administrator_;
    bool remoteAccess_;
};

}  // namespace platform::home
