/*
 * Writes one prefixed line per call and flushes it at once.
 */
#include "platform/ui/Log.h"

#include <cstdio>

namespace platform::ui {

void logError(const std::string& message) {
    std::fprintf(stderr, "[ui] %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace platform::ui
