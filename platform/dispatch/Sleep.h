#pragma once

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

// `seconds` as a duration of whole nanoseconds: the product with 1 000 000 000 with its fraction
// dropped, held to the range of a duration (so a huge time-out waits for ever rather than
// wrapping round); NaN gives zero.
Clock::Duration durationFromSeconds(double seconds);

// Pauses the calling thread for `duration` on the platform clock: a blocking wait that nothing
// ends early, so under a manual or virtual clock it ends when that clock reaches its deadline and
// the virtual clock sees the thread as blocked meanwhile.  Zero or less returns at once.  Not on
// the main queue (a debug check).
void sleepFor(Clock::Duration duration);

}  // namespace platform::dispatch
