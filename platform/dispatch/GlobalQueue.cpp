/*
 * Hands each task to the shared worker pool with its priority and this queue, keeping no list of
 * its own.
 */
#include "platform/dispatch/GlobalQueue.h"

#include "platform/dispatch/WorkerPool.h"

namespace platform::dispatch::detail {

GlobalQueue::GlobalQueue(std::string label, Priority priority) : Queue(std::move(label), false), priority_(priority) {}

void GlobalQueue::async(Task task) { WorkerPool::instance().submit(priority_, std::move(task), this); }

}  // namespace platform::dispatch::detail
