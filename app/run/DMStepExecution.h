#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/run/DMTestManager.h"
#include "platform/foundation/Value.h"

namespace trelmo {
class API;
class Test;
class TestHeader;
class TestResult;
}  // namespace trelmo

namespace vetrix {

// Step execution of DMTestManager: one API step cleared to run by the walk, all its iterations.
// Each iteration adds its record, calls the step's operation by name (DMTestInvocation), records
// and verifies the answer on that record (DMResultRecording), decides the iteration's outcome and
// appends a per-test-case result record to the manager's results.  Around the iterations the
// step reports its start, finish and (appType 2) submission to the metrics service and hands its
// start and end records to the upload.
//
// A step none of whose iterations ran (no iterations, or a stop before the first) ends 13 (no
// status): it has passed nothing.  The step's currentTestCounter advances once per completed
// iteration, as stored tests expect, but the operations always act on the running iteration's own
// record, which skip records added earlier never displace.
class DMStepExecution {
public:
    using HeaderPtr = DMTestManager::HeaderPtr;
    using ResultPtr = std::shared_ptr<trelmo::TestResult>;

    static constexpr const char* kApiMissingText = "API does not exist.";
    static constexpr const char* kProgressTitleFormat = "Iter:%d Step:%d (%d Pass, %d Fail/Warn, %d Skip). %d/%d Rem";

    // Performs the step on the run thread; returns when its iterations are done or a stop ended
    // them.
    static void executeAPIInTest(DMTestManager& manager, const HeaderPtr& step);

    // The progress hook before each iteration: notes the time when more than a second has passed
    // since the last noted one.  The texts go to no screen.
    static void notifyProgressWithMessage(DMTestManager& manager, const std::string& message, const std::string& title,
                                          std::int32_t updateCount);

    // How many step iterations a root asks for: each API step's iterations times those of its
    // enclosing groups and of the root.  `nodes` is the tree, root first.
    // The run's counters are 32-bit: a count clamped to their range.
    static std::int32_t saturatedCount(std::int64_t count);
    static std::int64_t stepIterationsOfTree(const DMTestManager::HeaderList& nodes);

    // The per-test-case result record of an executed iteration; `parent` (the step's group) names
    // the test case.
    static platform::foundation::Value resultEntry(const HeaderPtr& step, const ResultPtr& record,
                                                   const HeaderPtr& parent);

private:
    // The step's parent: the walk's innermost open group when it is that, else fetched.
    static HeaderPtr parentOf(DMTestManager& manager, const HeaderPtr& step);
    // The step's API record: from those the walk fetched for the root, else fetched.
    static std::shared_ptr<trelmo::API> apiOf(DMTestManager& manager, const std::shared_ptr<trelmo::Test>& test);
};

}  // namespace vetrix
