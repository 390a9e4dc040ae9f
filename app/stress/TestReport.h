#pragma once

#include <string>

#include "app/stress/StressIterationRecord.h"

namespace vetrix {

// How a stress test tells its run controller of the problems of an iteration.  Every record
// handed over is a snapshot taken when the call was made.  Calls come from the run's worker
// (time-outs, threshold checks) and from the home framework's queue (failures, mismatches found
// in completion handlers), so an adopter is safe for both.
class TestReport {
public:
    virtual ~TestReport() = default;
    // An operation ended with an error, a stream stopped unexpectedly or the accessory was not
    // found; `forKey` is the operation's name.
    virtual void recordFailureWithDict(const StressIterationRecord& dict, const std::string& forKey) = 0;
    // The value read back differs from the value written.
    virtual void recordMismatchWithDict(const StressIterationRecord& dict) = 0;
    // The wait for the operation `name` ran out.
    virtual void recordTimeoutOn(const std::string& name, const StressIterationRecord& withDict) = 0;
    // The time of the operation `onType` reached `threshold` seconds.
    virtual void recordThreshold(double threshold, const std::string& onType,
                                 const StressIterationRecord& withDict) = 0;
};

}  // namespace vetrix
