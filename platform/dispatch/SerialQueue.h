#pragma once

#include <deque>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// A serial queue other than the main one: FIFO, one task at a time, on a borrowed pool thread.
// While it has tasks, exactly one drain job for it is queued on or running in the pool.
class SerialQueue : public Queue {
public:
    explicit SerialQueue(std::string label);
    void async(Task task) override;

protected:
    bool runNowIfIdle(const Task& task) override;
    bool drainHereIfIdle(Task& task) override;

private:
    void scheduleDrain();
    // Runs the queued tasks in order, up to a batch, on the calling thread, which has claimed
    // the queue; the queue is released when they are done, or handed to a new drain job.
    void drain();

    std::mutex m_;
    std::deque<Task> tasks_;
    bool draining_ = false;
};

}  // namespace platform::dispatch::detail
