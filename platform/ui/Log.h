#pragma once

#include <string>

namespace platform::ui {

// Errors of the toolkit (an inconsistent table update, a presentation that cannot happen) go to
// stderr, one line each, prefixed "[ui] ".
void logError(const std::string& message);

}  // namespace platform::ui
