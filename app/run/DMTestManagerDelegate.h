#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace vetrix {

// What the test-run manager reports to the screen that started a run.  Every operation is
// optional: the defaults do nothing.
class DMTestManagerDelegate {
public:
    virtual ~DMTestManagerDelegate() = default;

    // Once when the walk of a root ends, after the root's final status has been saved, on the
    // main queue, with the per-test-case result records of that root.
    virtual void testCompletedWithResults(const platform::foundation::Array& /*results*/) {}
    // On the run thread, before each node of the walk is handled (groups and skipped steps too).
    virtual void testStartedNextStepNamed(const std::string& /*name*/) {}
    // On the run thread, each time the walk honours the stop flag.
    virtual void testStopped() {}
};

}  // namespace vetrix
