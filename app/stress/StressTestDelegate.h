#pragma once

namespace vetrix {

// What a stress run controller tells the screen that follows its run.  Both calls arrive on the
// run's worker, never on the main queue: the receiver moves its screen work there itself.
class StressTestDelegate {
public:
    virtual ~StressTestDelegate() = default;
    // An iteration has ended and been counted, also one whose reply did not come in time.
    virtual void testFinished() = 0;
    // The run has reached its count or its duration; once per run, before its analysis and its
    // closing lines, and never for a pause.
    virtual void testsCompleted() = 0;
};

}  // namespace vetrix
