/*
 * Changes who belongs to the test home, or what a guest may do there, and then looks at the home's
 * users to see whether the change arrived. Inviting and removing share one pattern: note the user
 * count, let the tester work on the manage-users screen, pause for the sync and compare the
 * counts. One semaphore serves the screen, the prompt and the pause, which works because each
 * signal is consumed by its own wait before the next step starts. Granting a right needs neither
 * screen nor prompt and goes through the engine.
 */
#include "app/testcases/functional/HomeUsers.h"

#include <mutex>

#include "app/engine/EngineLog.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXUser.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using trelmo::Response;

namespace {

constexpr const char* kHomeNotFound = "Failed to find home.";

// Failures built here all carry the same domain and code; only the text under "desc" tells one
// from another.
Error homeUsersError(const std::string& text) {
    return Error{VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed,
                 platform::foundation::Dictionary{{"desc", Value(text)}}};
}

// A text and the ERROR verdict, answered as the failure of that text.
Response errorVerdict(VTDDomora& engine, const std::string& tcName, const std::string& text) {
    engine.displayUserLog(text, VTDDomora::kLogHeading);
    engine.displayUserLog(tcName + " ERROR", VTDDomora::kLogVerdict);
    return VTDDomora::errorResponseWithMessage(text);
}

std::string syncAnnouncement(const char* lead) {
    return std::string(lead) + " " + std::to_string(HomeUsers::kSyncSeconds) + " seconds for changes to be synced over";
}

// The one-button prompt on the caller's semaphore `s`, waited for without limit.  Nothing once the
// tester tapped "OK"; the operation's failure when no test screen showed it.
std::optional<Response> prompt(VTDDomora& engine, const std::string& tcName, const std::string& title,
                               const std::string& message, const std::shared_ptr<Semaphore>& s) {
    auto slot = std::make_shared<VTDDomora::SemaphoreSlot>(s);
    const auto outcome = engine.showPopup(title, message, slot);
    // The popup signals the slot's semaphore, here `s` itself, whether it was tapped or could not
    // be shown; shown() is read only afterwards because the outcome is not settled earlier.
    s->wait();
    if (outcome->shown()) return std::nullopt;
    engine.displayUserLog(VTDDomora::kUserNotAskedText, VTDDomora::kLogHeading);
    engine.displayUserLog(tcName + " FAIL", VTDDomora::kLogVerdict);
    return VTDDomora::handleVerificationFailure(VTDDomora::kUserNotAskedText);
}

// Shows the manage-users screen and waits, without limit, until it is closed.  Its error is logged
// as a heading and kept as the DomoraCert failure `desc`; the completion may come on any thread and
// only queues the signal of `s` on the main queue.
std::optional<Error> manageUsers(VTDDomora& engine, const HomeUsers::HomeRef& home, const std::string& desc,
                                 const std::shared_ptr<Semaphore>& s) {
    struct Kept {
        std::mutex m;
        std::optional<Error> error;
    };
    // Shared with the completion, which may run on another thread: the mutex guards the error, and
    // shared ownership keeps the struct alive until both sides have let go of it.
    auto kept = std::make_shared<Kept>();
    std::weak_ptr<VTDDomora> weak = engine.shared_from_this();
    home->manageUsersWithCompletionHandler([weak, kept, desc, s](std::optional<Error> error) {
        if (error) {
            if (auto e = weak.lock()) e->displayUserLog(error->localizedDescription(), VTDDomora::kLogHeading);
            std::lock_guard lock(kept->m);
            kept->error = homeUsersError(desc);
        }
        // Queued only after the error is stored, so the worker that wakes below finds it in
        // `kept`.
        platform::dispatch::Queue::main()->async([s] { s->signal(); });
    });
    s->wait();
    std::lock_guard lock(kept->m);
    return kept->error;
}

}  // namespace

std::optional<Response> HomeUsers::inviteUserToHome(VTDDomora& engine, const HomeRef& home, const std::string& tcName,
                                                    bool expectSuccess) {
    // Without a home no screen would ever close.
    if (!home) return errorVerdict(engine, tcName, kHomeNotFound);
    engine.logCreateCheckpoint("Verifying adding user", expectSuccess ? "SUCCESS" : "FAILURE");
    auto s = Semaphore::make(0);
    // Counted before the screen opens: the invitation may be accepted at any time after that, and
    // a later count could already include the new user.
    const std::size_t before = home->users().size();
    if (auto error = manageUsers(engine, home, "Add user failed", s)) {
        // With expectSuccess false, an error on the screen is the expected outcome and passes the
        // checkpoint, yet the error is still answered: the caller has to judge the answer against
        // its own expectation.
        engine.logPassCheckpoint(!expectSuccess, "FAILURE", expectSuccess, tcName);
        return Response(Value("Error adding user"), error);
    }
    if (auto notAsked = prompt(engine, tcName, "Accept Invitation",
                               "Please accept the invitation to the home on the secondary controller. Make sure the "
                               "accessory is reachable from the secondary controller prior to proceeding.",
                               s))
        return notAsked;
    engine.displayUserLog(syncAnnouncement("Wait"), VTDDomora::kLogHeading);
    // Both earlier signals, the screen's and the prompt's, have been consumed, so nothing ends
    // this wait early and it serves as a 120 s pause; its result carries no information.
    static_cast<void>(s->waitFor(std::chrono::seconds(kSyncSeconds)));
    if (home->users().size() == before + 1) {
        engine.logPassCheckpoint(expectSuccess, "SUCCESS", !expectSuccess, tcName);
        return std::nullopt;
    }
    engine.logPassCheckpoint(false, "User not added", true, tcName);
    return Response(Value(), homeUsersError("Home is not shared."));
}

std::optional<Response> HomeUsers::inviteUserToHomeWithUUID(VTDDomora& engine,
                                                            const std::optional<std::string>& homeUUID,
                                                            const std::string& tcName, bool expectSuccess) {
    auto home = engine.findHomeWithUUID(homeUUID);
    if (!home) return errorVerdict(engine, tcName, kHomeNotFound);
    return inviteUserToHome(engine, home, tcName, expectSuccess);
}

std::optional<Response> HomeUsers::removeUserFromHome(VTDDomora& engine, const HomeRef& home,
                                                      const std::string& tcName, bool expectSuccess) {
    if (!home) return errorVerdict(engine, tcName, kHomeNotFound);
    engine.logCreateCheckpoint("Verifying removing user", expectSuccess ? "SUCCESS" : "FAILURE");
    auto s = Semaphore::make(0);
    if (auto notAsked = prompt(engine, tcName, "Remove user", "Please remove the secondary user from the next window.", s))
        return notAsked;
    const std::size_t before = home->users().size();
    if (auto error = manageUsers(engine, home, "Failed to remove user", s)) {
        engine.logPassCheckpoint(!expectSuccess, "FAILURE", expectSuccess, tcName);
        return Response(Value("Error removing user"), error);
    }
    engine.displayUserLog(syncAnnouncement("Waiting"), VTDDomora::kLogHeading);
    static_cast<void>(s->waitFor(std::chrono::seconds(kSyncSeconds)));
    // The test for 0 comes first because the count is unsigned: 0 - 1 would wrap round to a huge
    // number. From 2 users the home must be down to 1.
    if (before > 0 && home->users().size() == before - 1) {
        engine.logPassCheckpoint(expectSuccess, "SUCCESS", !expectSuccess, tcName);
        return std::nullopt;
    }
    engine.logPassCheckpoint(false, "User not removed", true, tcName);
    return Response(Value(), homeUsersError("User not removed."));
}

std::optional<Response> HomeUsers::grantUserPrivilege(VTDDomora& engine, const HomeRef& home,
                                                      const std::string& tcName, bool isToGrantAdmin) {
    const std::string privilege = isToGrantAdmin ? "Admin" : "Non Admin";
    // Stays false when there is no home, when nobody but the current user is in it, and when the
    // engine does not report the change as made; all three end in the same error.
    bool updated = false;
    if (home) {
        const auto current = home->currentUser();
        for (const auto& user : home->users()) {
            if (user == current) continue;
            // Only this one user is changed.
            updated = engine.updateAdministratorAccess(user, home, Value(isToGrantAdmin));
            break;
        }
    }
    if (!updated) return errorVerdict(engine, tcName, "Unable to grant " + privilege + " to guest user");

    engine.displayUserLog(syncAnnouncement("Waiting"), VTDDomora::kLogHeading);
    static_cast<void>(Semaphore::make(0)->waitFor(std::chrono::seconds(kSyncSeconds)));

    engine.logCreateCheckpoint("Verifying secondary user's privilege", privilege);
    const auto current = home->currentUser();
    for (const auto& user : home->users()) {
        if (user == current) continue;
        // A user without an access object counts as a non-administrator, which fails a grant but
        // satisfies a revocation.
        auto access = home->homeAccessControlForUser(user);
        const bool administrator = access && access->isAdministrator();
        // Each guest is checked though only the first was changed: when Admin is granted in a home
        // with two guests, the second must already be an administrator or the operation fails.
        if (administrator == isToGrantAdmin) continue;
        const std::string text = administrator ? "Secondary user is admin after being set."
                                               : "Secondary user is not an admin after being set.";
        engine.logPassCheckpoint(false, administrator ? "Admin" : "Non Admin", true, tcName);
        enginelog::general(text);
        return VTDDomora::errorResponseWithMessage(text);
    }
    engine.logPassCheckpoint(true, privilege, false, tcName);
    return std::nullopt;
}

}  // namespace vetrix
