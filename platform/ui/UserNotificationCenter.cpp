/*
 * Passes a notification to the delegate and hands its answer back through a callback.
 */
#include "platform/ui/UserNotificationCenter.h"

#include "platform/foundation/ProcessWide.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

UserNotificationCenter& UserNotificationCenter::current() {
    // One instance for the process, whose reset action, tied to the main queue, drops the
    // delegate.
    static foundation::ProcessWide<UserNotificationCenter> center(
        "ui notification centre", [](UserNotificationCenter& c) { c.delegate_.reset(); }, foundation::ResetOn::MainQueue);
    return *center;
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void UserNotificationCenter::deliver(const UserNotification& notification,
                                     const std::function<void(std::uint64_t)>& presented) {
    PLATFORM_UI_MAIN_ONLY("UserNotificationCenter::deliver");
    // The locked pointer keeps the delegate alive for the whole call.
    auto delegate = delegate_.lock();
    if (!delegate) {
        if (presented) presented(0);
        return;
    }
    // `presented` is captured by value, so a delegate may keep the completion and answer after
    // deliver() has returned.
    delegate->userNotificationCenterWillPresentNotification(*this, notification, [presented](std::uint64_t options) {
        if (presented) presented(options);
    });
}

}  // namespace platform::ui
