#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/WorkerPool.h"

namespace platform::dispatch::detail {

namespace {
// Tasks one drain job runs before it hands its thread back to the pool, for fairness.
constexpr int kBatch = 128;
}  // namespace

SerialQueue::SerialQueue(std::string label) : Queue(std::move(label), true) {}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
        if (draining_) return;
        draining_ = true;
    }
    scheduleDrain();
}

bool SerialQueue::runNowIfIdle(const Task& task) {
    {
        // Claimed like a drain job claims it: tasks queued meanwhile wait behind this one.
        std::lock_guard lock(m_);
        if (draining_ || !tasks_.empty()) return false;
        draining_ = true;
    }
    {
        CurrentQueueScope scope(this, CurrentQueueScope::chain());
        runTask(task);
    }
    {
        std::lock_guard lock(m_);
        if (tasks_.empty()) {
            draining_ = false;
            return true;
        }
    }
    scheduleDrain();
    return true;
}

bool SerialQueue::drainHereIfIdle(Task& task) {
    {
        std::lock_guard lock(m_);
        if (draining_ || !tasks_.empty()) return false;
        draining_ = true;
        tasks_.push_back(std::move(task));
    }
    // This thread now does what a drain job would, counted as runnable work as the job would be
    // (a virtual clock sees it), with the queue held alive meanwhile.
    auto self = shared_from_this();
    Activity::queued();
    Activity::TaskScope counted;
    CurrentQueueScope scope(this, CurrentQueueScope::chain());
    drain();
    return true;
}

void SerialQueue::scheduleDrain() {
    // The job holds the queue: a queue with tasks lives until they have run.
    auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    WorkerPool::instance().submit(
        Priority::Default, [self] { self->drain(); }, this);
}

void SerialQueue::drain() {
    for (int i = 0; i < kBatch; ++i) {
        Task task;
        {
            std::lock_guard lock(m_);
            if (tasks_.empty()) {
                draining_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The drain job's token stands for the queue: a task blocked here blocks the queue.
        runTask(task);
        task = nullptr;
    }
    {
        std::lock_guard lock(m_);
        if (tasks_.empty()) {
            draining_ = false;
            return;
        }
    }
    scheduleDrain();
}

}  // namespace platform::dispatch::detail
