#pragma once

#include <cstdint>

namespace platform::ui {

// Every view, view controller, bar item, alert action and gesture recogniser gets a number at
// creation that no other object of the process shares: a renderer and a log can name it.
uint64_t nextIdentity();

}  // namespace platform::ui
