#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/Value.h"

namespace platform::home {

// One connected Unix-domain socket between a world's host and an instance that joined it: a
// reader thread hands each message to `onMessage`, a writer thread sends what `send` queued, so
// that a sender never blocks on the socket (senders hold the framework's lock).  `onClosed` runs
// once, on the reader thread, when the peer goes, a frame is malformed or stop() is called.
class WorldConnection : public std::enable_shared_from_this<WorldConnection> {
public:
    struct Handlers {
        std::function<void(const foundation::Value& message)> onMessage;
        std::function<void(const std::string& why)> onClosed;
    };
    // Takes `fd` (a connected stream socket) and starts its threads.
    static std::shared_ptr<WorldConnection> start(int fd, Handlers handlers);
    ~WorldConnection();

    // Queues a message; false once the connection is closed.
    bool send(const foundation::Value& message);
    // Closes the socket and waits for both threads (unless called on one of them).
    void stop();
    bool open() const;

private:
    WorldConnection() = default;
    void readLoop();
    void writeLoop();
    void closeLocked();

    int fd_ = -1;
    Handlers handlers_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::deque<std::string> outgoing_;
    bool closed_ = false;
    std::thread reader_, writer_;
};

}  // namespace platform::home
