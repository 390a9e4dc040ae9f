#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/Outcome.h"

namespace testsupport {

// Runs `fn` on the main queue and returns once it ran: posted to the loop when another thread runs
// it (a MainQueueThread), else the calling thread pumps the main queue, which also runs what is
// already queued there.  Gives up after `limit` of real time with a test failure naming `what`.
bool runOnMainQueue(const std::function<void()>& fn, const std::string& what,
                    std::chrono::milliseconds limit = kWaitLimit);

// Puts every process-wide object back as a fresh process has it: runs the registered test resets
// (platform/foundation/ProcessWide.h) newest first, the toolkit's on the main queue.  The test
// main runs this before the first test and after each one; a test may call it too.
void runRegisteredTestResets();

}  // namespace testsupport
