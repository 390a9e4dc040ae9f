#pragma once

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// The queues an execution context holds: the queue whose task runs on this thread, then, for a
// task run by sync(), the queues its blocked caller holds.  Nodes live on the stacks of the
// threads involved; a sync caller stays blocked while its node is reachable from another thread.
struct QueueChain {
    const Queue* queue;
    const QueueChain* parent;
};

// Marks the calling thread as running a task of `queue` for the object's lifetime; restores the
// previous state afterwards, so nested runs (sync, nested run loops) unwind correctly.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(Queue* queue, const QueueChain* parent = nullptr);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

    static Queue* current();
    static const QueueChain* chain();
    // True when the calling context holds `queue` (runs one of its tasks, or was synced from one).
    static bool holds(const Queue* queue);

private:
    QueueChain node_;
    Queue* previousQueue_;
    const QueueChain* previousChain_;
};

// Debug check: a wait that may block (`what` names it) must not run on the main queue.
void checkNotOnMainQueue(const char* what);

// Runs a queued task.  A task that throws is a programming error: reported in debug builds,
// written to stderr in release builds; the queue goes on with its next task either way.
void runTask(const Task& task) noexcept;

}  // namespace platform::dispatch::detail
