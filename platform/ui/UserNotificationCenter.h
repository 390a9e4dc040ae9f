#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// How a notification that arrives while the program is in front is shown (a bit set).
enum NotificationPresentationOption : std::uint64_t {
    NotificationPresentationBadge = 1,
    NotificationPresentationSound = 2,
    NotificationPresentationAlert = 4,
};

struct UserNotification {
    std::string identifier;
    std::string title;
    std::string body;
};

class UserNotificationCenter;

// The centre's delegate decides how a notification arriving in front is shown.  Without an
// answer from a delegate it is not shown (options 0).
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void userNotificationCenterWillPresentNotification(
        UserNotificationCenter& /*center*/, const UserNotification& /*notification*/,
        const std::function<void(std::uint64_t options)>& completion) {
        completion(0);
    }
};

// The program's notification centre.  Nothing posts real notifications on this platform; a
// notification delivered here (on the main queue) is offered to the delegate, and what it
// answers is what the person would see.  Tests start without a delegate.
class UserNotificationCenter {
public:
    static UserNotificationCenter& current();
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return delegate_.lock(); }
    // Offers `notification` to the delegate; `presented` gets the options it answered (0 without
    // a delegate).
    void deliver(const UserNotification& notification, const std::function<void(std::uint64_t)>& presented);
private:
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
};

}  // namespace platform::ui
