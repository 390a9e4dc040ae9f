#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch {

// A dispatch group: counts outstanding work; waiters and notifications run when it drains.
class Group : public std::enable_shared_from_this<Group> {
public:
    static std::shared_ptr<Group> make() { return std::make_shared<Group>(); }

    void enter();
    // Leaving more often than entering is a programming error (asserted in debug builds).
    void leave();
    // Runs `task` on `queue` inside the group.
    void async(const std::shared_ptr<Queue>& queue, Task task);
    void wait();
    // Returns true when the group drained, false when the time ran out (platform clock).
    [[nodiscard]] bool waitFor(Clock::Duration timeout);
    // Runs `task` on `queue` once the group is empty (at once when it is empty now).
    void notify(const std::shared_ptr<Queue>& queue, Task task);

private:
    std::mutex m_;
    std::condition_variable cv_;
    long outstanding_ = 0;
    std::vector<std::pair<std::shared_ptr<Queue>, Task>> notifications_;
};

}  // namespace platform::dispatch
