#include "app/run/DMStepExecution.h"
#include "app/run/DMTestManager.h"

namespace vetrix {

// Step execution proper lives in DMStepExecution.
void DMTestManager::performStep(const HeaderPtr& step) { DMStepExecution::executeAPIInTest(*this, step); }

}  // namespace vetrix
