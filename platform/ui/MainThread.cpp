/*
 * Decides whether the calling thread may touch the toolkit, and asserts it in checkMainQueue.
 */
#include "platform/ui/MainThread.h"

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace platform::ui {

namespace {
// A count, so that nested scopes work, and one per thread, so that a scope on a worker lifts the
// check nowhere else.
thread_local int constructionDepth = 0;
}  // namespace

bool isOnMainQueue() { return dispatch::Queue::isMainQueue() || dispatch::RunLoop::isRunningOnThisThread(); }

void checkMainQueue([[maybe_unused]] const char* what) {
    PLATFORM_DEBUG_ASSERT(constructionDepth > 0 || isOnMainQueue(),
                          std::string("UI toolkit used off the main queue: ") + what);
}

OffMainConstructionScope::OffMainConstructionScope() { ++constructionDepth; }
OffMainConstructionScope::~OffMainConstructionScope() { --constructionDepth; }

}  // namespace platform::ui
