#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/Outcome.h"

namespace testsupport {

// Keeps a serial queue (the main queue, the home framework's queue) busy from construction until
// release() or destruction: work queued on it meanwhile waits.  The task that holds it is blocked
// the way the dispatch layer's own waits are, so a virtual clock sees the queue as waiting and
// moves time while it is held.
class QueueHold {
public:
    explicit QueueHold(const std::shared_ptr<platform::dispatch::Queue>& queue) {
        queue->async([held = held_, gate = gate_] {
            held->set();
            std::unique_lock lock(gate->m);
            // Allowed on the main queue: holding it is the point.
            platform::dispatch::detail::Activity::blockingWait(*platform::dispatch::currentClock(), gate->cv, lock,
                                                               platform::dispatch::Clock::forever(),
                                                               [&] { return gate->open; });
        });
        if (!held_->wait()) ADD_FAILURE() << "the queue '" << queue->label() << "' did not take the hold";
    }
    ~QueueHold() { release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

    void release() {
        {
            std::lock_guard lock(gate_->m);
            gate_->open = true;
        }
        gate_->cv.notify_all();
    }

private:
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<Outcome<void>> held_ = Outcome<void>::make();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace testsupport
