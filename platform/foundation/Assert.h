#pragma once

#include <functional>
#include <string>

namespace platform::foundation {

// Programming errors that the platform checks in debug builds (a UI object touched off the main
// queue, a blocking wait on the main queue, a group left more often than entered, a table update
// that does not match its data source).  The default handler prints the message and aborts;
// tests install their own to observe the check instead of dying.
using AssertionHandler = std::function<void(const std::string& message, const char* file, int line)>;
// Installs `handler` (nullptr restores the default) and returns the previous one.
AssertionHandler setAssertionHandler(AssertionHandler handler);
void assertionFailed(const std::string& message, const char* file, int line);

#ifndef NDEBUG
inline constexpr bool kDebugChecks = true;
#else
inline constexpr bool kDebugChecks = false;
#endif

}  // namespace platform::foundation

// Checked in debug builds only; `message` is evaluated only when the check fails.
#ifndef NDEBUG
#define PLATFORM_DEBUG_ASSERT(condition, message)                                                 \
    do {                                                                                          \
        if (!(condition)) ::platform::foundation::assertionFailed((message), __FILE__, __LINE__); \
    } while (0)
#else
#define PLATFORM_DEBUG_ASSERT(condition, message) \
    do {                                          \
    } while (0)
#endif
