/*
 * Keeps, per thread, the queue whose task is running and a linked chain of the queues the calling
 * context holds. CurrentQueueScope installs its own node and puts the saved pair back when it
 * ends, so scopes must end in reverse order on the thread that opened them. runTask() opens no
 * scope itself; it only keeps a task's exception from reaching the queue's loop.
 */
#include "platform/dispatch/CurrentQueue.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Assert.h"

namespace platform::dispatch::detail {

namespace {
thread_local Queue* tlQueue = nullptr;
thread_local const QueueChain* tlChain = nullptr;

void reportThrow(const std::string& what) {
    const std::string message = "dispatch: a queued task threw: " + what;
    if constexpr (foundation::kDebugChecks) {
        foundation::assertionFailed(message, __FILE__, __LINE__);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}
}  // namespace

// The node links to `parent`, not to the chain it replaces: with the default nullptr, holds()
// finds only `queue` until this scope ends.
CurrentQueueScope::CurrentQueueScope(Queue* queue, const QueueChain* parent)
    : node_{queue, parent}, previousQueue_(tlQueue), previousChain_(tlChain) {
    tlQueue = queue;
    tlChain = &node_;
}

CurrentQueueScope::~CurrentQueueScope() {
    tlQueue = previousQueue_;
    tlChain = previousChain_;
}

Queue* CurrentQueueScope::current() { return tlQueue; }

const QueueChain* CurrentQueueScope::chain() { return tlChain; }

bool CurrentQueueScope::holds(const Queue* queue) {
    for (const QueueChain* node = tlChain; node != nullptr; node = node->parent) {
        if (node->queue == queue) return true;
    }
    return false;
}

void checkNotOnMainQueue([[maybe_unused]] const char* what) {
    PLATFORM_DEBUG_ASSERT(tlQueue != MainQueue::shared().get(), std::string(what) + " blocks the main queue");
}

void runTask(const Task& task) noexcept {
    if (!task) return;
    try {
        task();
    } catch (const std::exception& e) {
        reportThrow(e.what());
    } catch (...) {
        reportThrow("unknown exception");
    }
}

}  // namespace platform::dispatch::detail
