#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::webui {

// The web front end's TCP connections on 127.0.0.1.  One thread reads every request while it
// arrives, all connections at once, so that a slow client holds no thread: a request's head and
// body must arrive within one deadline from the connection (on a kept-alive connection, from the
// first byte of the request), else it is answered 408 and closed.  Only complete requests reach
// the workers, which answer them and hand kept-alive connections back.  When more requests than
// a bound are arriving at once, the one that has been arriving longest is answered 503, so a
// request that arrives whole (a ping, a page opening its event stream) is always read.  What
// RequestReader refuses is answered here too.
class Connections {
public:
    struct Options {
        uint16_t port = 0;  // 0: any free port
        std::chrono::milliseconds requestDeadline{5000};
        // A kept-alive connection with no new request this long is closed.
        std::chrono::milliseconds keepAlive{1000};
        std::size_t maxArriving = 128;
        std::size_t workers = 16;
        std::size_t maxRequestsPerConnection = 5;
        // Sent with every answer given here.
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // Answers one complete request on `fd` (non-blocking; wait for room before writing).  With
    // `last` the connection closes after it.  Returns whether the connection may carry another.
    // Runs on a worker.
    using Serve = std::function<bool(const std::string& request, int fd, bool last)>;

    static foundation::Result<std::unique_ptr<Connections>> open(Options options, Serve serve);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    uint16_t port() const;
    // Stops listening, closes the connections whose request is still arriving and waits for the
    // workers to finish what they answer.  Idempotent; not from a worker.
    void close();

    struct Impl;

private:
    explicit Connections(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::webui
