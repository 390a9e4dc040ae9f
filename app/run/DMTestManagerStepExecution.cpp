#include "app/run/DMRunStatus.h"
#include "app/run/DMTestManager.h"
#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"

namespace vetrix {

// Until step execution is built here, a step the walk clears to run cannot be performed: it
// ends failed, so that a run never reports a step it did not perform as passed.
void DMTestManager::performStep(const HeaderPtr& step) {
    if (!step) return;
    trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Error,
                             "No step execution: step " + step->name().value_or("") + " was not performed");
    if (auto test = step->test()) test->setResult(run_status::kFailed);
    step->setStopDate(platform::foundation::Date::now());
}

}  // namespace vetrix
