#pragma once

#include <string>

#include "platform/foundation/Assert.h"

namespace platform::ui {

// True on the main queue: inside one of its tasks, or on the thread that runs the main run loop.
bool isOnMainQueue();

// The toolkit's objects are touched on the main queue only.  In debug builds touching one from
// another thread is reported through the platform's assertion handler.
void checkMainQueue(const char* what);

// Objects that the platform lets code build before they are shown (an alert and its text
// fields, made on a worker and handed to the main queue) are configured inside this scope, which
// lifts the check for the calling thread.
class OffMainConstructionScope {
public:
    OffMainConstructionScope();
    ~OffMainConstructionScope();
    OffMainConstructionScope(const OffMainConstructionScope&) = delete;
    OffMainConstructionScope& operator=(const OffMainConstructionScope&) = delete;
};

}  // namespace platform::ui

#ifndef NDEBUG
#define PLATFORM_UI_MAIN_ONLY(what) ::platform::ui::checkMainQueue(what)
#else
#define PLATFORM_UI_MAIN_ONLY(what) \
    do {                            \
    } while (0)
#endif
