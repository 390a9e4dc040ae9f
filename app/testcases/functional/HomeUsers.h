#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"

namespace vetrix {

// Who may use the test home: inviting the second controller's user, removing it again, and granting
// or revoking its administrator right.  Invitation and removal go through the platform's
// manage-users screen and the tester; each operation then leaves the change 120 s of platform time
// to reach the other controller before it checks the home's users.  All four run on the test-run
// worker and block it (without limit while the screen or a prompt is open).  Nothing answered means
// the change was seen; a prompt that no test screen showed fails the operation with the engine's
// kUserNotAskedText.
class HomeUsers {
public:
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    static constexpr int kSyncSeconds = 120;

    // inviteUserToHome:tcName:expectSuccess: the tester invites the second user and the secondary
    // controller accepts; the home must then have exactly one user more.  The checkpoint compares
    // what happened with `expectSuccess`; the answer tells what happened.
    static std::optional<trelmo::Response> inviteUserToHome(VTDDomora& engine, const HomeRef& home,
                                                            const std::string& tcName, bool expectSuccess);
    // inviteUserToHomeWithUUID:tcName:expectSuccess: the same for the home with that identifier;
    // "Failed to find home." with the ERROR verdict when there is none.
    static std::optional<trelmo::Response> inviteUserToHomeWithUUID(VTDDomora& engine,
                                                                    const std::optional<std::string>& homeUUID,
                                                                    const std::string& tcName, bool expectSuccess);
    // removeUserFromHome:tcName:expectSuccess: the tester removes the second user; the home must then
    // have exactly one user fewer.
    static std::optional<trelmo::Response> removeUserFromHome(VTDDomora& engine, const HomeRef& home,
                                                              const std::string& tcName, bool expectSuccess);
    // grantUserPrivilege:tcName:isToGrantAdmin: sets the right of the first user other than the
    // current one, then checks that every user other than the current one has that right.
    static std::optional<trelmo::Response> grantUserPrivilege(VTDDomora& engine, const HomeRef& home,
                                                              const std::string& tcName, bool isToGrantAdmin);
};

}  // namespace vetrix
