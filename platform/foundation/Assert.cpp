/*
 * Keeps one process-wide handler behind a mutex and routes failed checks to it, or prints and
 * aborts when none is set.
 */
#include "platform/foundation/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::foundation {

namespace {
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
AssertionHandler& handlerSlot() {
    static AssertionHandler h;
    return h;
}
}  // namespace

AssertionHandler setAssertionHandler(AssertionHandler handler) {
    std::lock_guard lock(handlerMutex());
    AssertionHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void assertionFailed(const std::string& message, const char* file, int line) {
    // The handler is copied and then called with the lock released, so it may itself call
    // setAssertionHandler without deadlocking. If it returns, so does this function, and the
    // caller carries on.
    AssertionHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        handler(message, file, line);
        return;
    }
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform::foundation
