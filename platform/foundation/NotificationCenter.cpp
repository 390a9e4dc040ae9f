#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender, Handler handler) {
    std::lock_guard lock(m_);
    const Token token = next_++;
    observers_.push_back(Observer{token, std::move(name), sender, std::make_shared<Handler>(std::move(handler)),
                                  std::make_shared<bool>(false)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(m_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.token == token; });
    if (it == observers_.end()) return;
    *it->removed = true;  // a post in progress that already picked it up skips it
    observers_.erase(it);
}

void NotificationCenter::post(const Notification& notification) {
    // Deliver to a snapshot taken under the lock, so observers can add and remove observers
    // freely; the shared "removed" flag is read under the lock right before each call.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(m_);
        for (const auto& o : observers_) {
            if ((o.name.empty() || o.name == notification.name) && (!o.sender || o.sender == notification.sender)) {
                matching.push_back(o);
            }
        }
    }
    for (const auto& o : matching) {
        {
            std::lock_guard lock(m_);
            if (*o.removed) continue;
        }
        (*o.handler)(notification);
    }
}

void NotificationCenter::post(std::string name, const void* sender, Dictionary userInfo) {
    post(Notification{std::move(name), sender, std::move(userInfo)});
}

ObserverToken& ObserverToken::operator=(ObserverToken&& o) noexcept {
    if (this != &o) {
        reset();
        center_ = o.center_;
        token_ = o.token_;
        o.center_ = nullptr;
    }
    return *this;
}

void ObserverToken::reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
}

}  // namespace platform::foundation
