#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::foundation {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // identity of the posting object, or nullptr
    Dictionary userInfo;
};

// Observers by name and optional sender.  Posts are delivered synchronously on the posting
// thread, in the order observers were added.  An observer may add or remove observers (itself
// included) while it is being notified: a removed observer gets no later call, even within the
// same post.  Removal does not wait for a call already running on another posting thread.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `name` empty observes every name; `sender` nullptr observes every sender.
    Token addObserver(std::string name, const void* sender, Handler handler);
    void removeObserver(Token token);
    void post(const Notification& notification);
    void post(std::string name, const void* sender = nullptr, Dictionary userInfo = {});

private:
    struct Observer {
        Token token;
        std::string name;
        const void* sender;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> removed;
    };
    std::mutex m_;
    std::vector<Observer> observers_;
    Token next_ = 1;
};

// Removes its observer when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(NotificationCenter& center, NotificationCenter::Token token) : center_(&center), token_(token) {}
    ObserverToken(ObserverToken&& o) noexcept : center_(o.center_), token_(o.token_) { o.center_ = nullptr; }
    ObserverToken& operator=(ObserverToken&& o) noexcept;
    ~ObserverToken() { reset(); }
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace platform::foundation
