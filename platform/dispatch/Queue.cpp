/*
 * Hands out the queues and implements the calls that all kinds of queue share. sync() posts and
 * blocks only as a last resort: it first runs the task inline if the caller already holds the
 * serial queue, then tries the calling thread if the queue is idle or concurrent. Blocking
 * stretches are bracketed by BlockingScope, which reports them to the worker pool when the thread
 * belongs to it.
 */
#include "platform/dispatch/Queue.h"

#include <array>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Activity.h"
#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerService.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::dispatch {

std::shared_ptr<Queue> Queue::main() { return detail::MainQueue::shared(); }

std::shared_ptr<Queue> Queue::global(Priority priority) {
    using detail::GlobalQueue;
    using Queues = std::array<std::shared_ptr<Queue>, 4>;
    static foundation::ProcessWide<Queues> queues([] {
        // Must follow the order of the Priority enumerators, whose values index the array:
        // Priority::Low is 2 and picks "global.low".
        return Queues{
            std::make_shared<GlobalQueue>("global.high", Priority::High),
            std::make_shared<GlobalQueue>("global.default", Priority::Default),
            std::make_shared<GlobalQueue>("global.low", Priority::Low),
            std::make_shared<GlobalQueue>("global.background", Priority::Background),
        };
    });
    return (*queues)[static_cast<std::size_t>(priority)];
}

std::shared_ptr<Queue> Queue::serial(std::string label) {
    return std::make_shared<detail::SerialQueue>(std::move(label));
}

std::shared_ptr<Queue> Queue::current() {
    Queue* q = detail::CurrentQueueScope::current();
    return q != nullptr ? q->shared_from_this() : nullptr;
}

void Queue::asyncHere(Task task) {
    if (!drainHereIfIdle(task)) async(std::move(task));
}

void Queue::sync(const Task& task) {
    using detail::CurrentQueueScope;
    // The loop's thread can be between tasks, as when runUntil() calls its condition; holds() is
    // then false, yet waiting here would stall the only thread that drains the main queue.
    const bool mainFromLoopThread =
        this == detail::MainQueue::shared().get() && detail::MainQueue::runningOnThisThread();
    if (serial_ && (CurrentQueueScope::holds(this) || mainFromLoopThread)) {
        PLATFORM_DEBUG_ASSERT(false, "Queue::sync onto '" + label_ + "' from code that queue runs would deadlock");
        CurrentQueueScope scope(this, CurrentQueueScope::chain());
        detail::runTask(task);
        return;
    }
    if (!mainFromLoopThread && !detail::MainQueue::runningOnThisThread() && runNowIfIdle(task)) return;
    if (!serial_) {
        // A concurrent queue may run the task on the caller's thread.
        CurrentQueueScope scope(this, CurrentQueueScope::chain());
        detail::runTask(task);
        return;
    }
    struct Completion {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } completion;
    // Taken on the caller's thread, since inside the lambda chain() would describe the thread
    // running it. It lets holds() see through nested syncs: if a task of A syncs onto B and that
    // task syncs onto A, A is found through the parent link.
    const detail::QueueChain* callerChain = CurrentQueueScope::chain();
    async([this, &task, &completion, callerChain] {
        {
            // This scope closes before `done` is set, because its parent nodes may lie on the
            // caller's stack, which unwinds once the wait ends. The references captured by the
            // lambda rely on the same wait.
            CurrentQueueScope scope(this, callerChain);
            detail::runTask(task);
        }
        std::lock_guard lock(completion.m);
        completion.done = true;
        completion.cv.notify_all();  // under the lock: the caller may return as soon as it sees done
    });
    BlockingScope blocking(/*allowOnMain=*/true);
    std::unique_lock lock(completion.m);
    detail::Activity::blockingWait(*currentClock(), completion.cv, lock, Clock::forever(),
                                   [&completion] { return completion.done; });
}

void Queue::after(Clock::Duration delay, Task task) {
    detail::TimerService::instance().after(delay, shared_from_this(), std::move(task));
}

BlockingScope::BlockingScope(bool allowOnMain) {
    if (detail::WorkerPool::onWorkerThread()) {
        detail::WorkerPool::instance().blockingBegin();
        // Remembered so that the destructor calls blockingEnd() only where blockingBegin() was
        // called.
        counted_ = true;
        return;
    }
    if (!allowOnMain) detail::checkNotOnMainQueue("a blocking wait");
}

BlockingScope::~BlockingScope() {
    if (counted_) detail::WorkerPool::instance().blockingEnd();
}

}  // namespace platform::dispatch
