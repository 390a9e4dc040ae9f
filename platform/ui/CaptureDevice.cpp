/*
 * Simulates the capture permissions of a device, with one record for video and one for audio,
 * shared by the whole process. A request settles an undetermined status from the preset user
 * answer, and later requests read the settled status. One mutex guards both records, and handlers
 * run on a global queue after it is released.
 */
#include "platform/ui/CaptureDevice.h"

#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::ui {

namespace {

struct Permission {
    CaptureAuthorizationStatus status = CaptureAuthorizationStatus::NotDetermined;
    bool userGrants = true;
    int asked = 0;
};

// The caller must hold mutex while using the reference that of() returns.
struct Permissions {
    std::mutex mutex;
    Permission video;
    Permission audio;
    Permission& of(CaptureMediaType type) { return type == CaptureMediaType::Audio ? audio : video; }
};

Permissions& permissions() {
    static foundation::ProcessWide<Permissions> p(
        "ui capture permissions", [](Permissions&) { CaptureDevice::reset(); }, foundation::ResetOn::MainQueue);
    return *p;
}

}  // namespace

CaptureAuthorizationStatus CaptureDevice::authorizationStatusForMediaType(CaptureMediaType mediaType) {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    return p.of(mediaType).status;
}

// With userGrants false, the first request counts one question and settles on Denied; a second
// request answers false without counting again, even if setUserAnswer has since changed to true.
// Restricted also answers false without a question.
void CaptureDevice::requestAccessForMediaType(CaptureMediaType mediaType, std::function<void(bool granted)> handler) {
    bool granted = false;
    {
        auto& p = permissions();
        std::lock_guard lock(p.mutex);
        auto& permission = p.of(mediaType);
        if (permission.status == CaptureAuthorizationStatus::NotDetermined) {
            ++permission.asked;
            permission.status =
                permission.userGrants ? CaptureAuthorizationStatus::Authorized : CaptureAuthorizationStatus::Denied;
        }
        granted = permission.status == CaptureAuthorizationStatus::Authorized;
    }
    // Checked only now, so a request without a handler still asks and records the answer.
    if (!handler) return;
    dispatch::Queue::global()->async([handler = std::move(handler), granted] { handler(granted); });
}

void CaptureDevice::setUserAnswer(CaptureMediaType mediaType, bool grants) {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    p.of(mediaType).userGrants = grants;
}

// Setting NotDetermined makes the next request ask again; the count of questions carries on.
void CaptureDevice::setAuthorizationStatus(CaptureMediaType mediaType, CaptureAuthorizationStatus status) {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    p.of(mediaType).status = status;
}

int CaptureDevice::timesUserWasAsked(CaptureMediaType mediaType) {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    return p.of(mediaType).asked;
}

// Replaces the two records rather than the whole struct, because a std::mutex cannot be assigned.
// The user's answer goes back to granting and the counts to zero.
void CaptureDevice::reset() {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    p.video = Permission{};
    p.audio = Permission{};
}

}  // namespace platform::ui
