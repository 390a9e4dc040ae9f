#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

// A counting semaphore.  Hold it by shared_ptr wherever a late completion may signal it after
// its waiter has given up.
class Semaphore {
public:
    explicit Semaphore(std::int64_t initial = 0) : count_(initial) {}
    static std::shared_ptr<Semaphore> make(std::int64_t initial = 0) { return std::make_shared<Semaphore>(initial); }

    void signal();
    // Waits for ever.
    void wait();
    // Waits up to `timeout` on the platform clock.  Returns true when it took a signal, false
    // when the time ran out.
    [[nodiscard]] bool waitFor(Clock::Duration timeout);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::int64_t count_;
};

}  // namespace platform::dispatch
