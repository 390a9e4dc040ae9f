/*
 * Runs one step of a test tree and turns its iterations into records, totals and a single status.
 * A run finds the step's API record and parent, then invokes the operation once per iteration,
 * writing the answer, error and verification into that iteration's own record. Outcomes gather in
 * three flags, from which the step's status is derived after the loop. Totals, progress and the
 * result list live in the shared manager, whose mutex is held here while its open groups or API
 * list are read. The step's final state is left unsaved, so the caller must save it. A separate
 * count works out how many step iterations a whole tree asks for.
 */
#include "app/run/DMStepExecution.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMResultRecording.h"
#include "app/run/DMRunApis.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMTestInvocation.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/ZRTService.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/UploadManager.h"

namespace vetrix {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;

namespace {

void save() { trelmo::DataManager::sharedInstance().save(); }

void submitMetric(std::uint32_t type, Dictionary info) {
    // The service's answer is not looked at: a failed submission is the service's business.
    (void)trelmo::ZRTService::getInstance()->submitMetricForType(type, std::move(info));
}

std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

// Appends a record marked as a skipped iteration.
void addSkipRecord(const DMStepExecution::HeaderPtr& step) {
    // The test's currentTestCounter is left alone here, so after skip records are added the list
    // holds more records than the counter tells.
    auto record = trelmo::TestUtilities::addResultToTest(step);
    if (!record) return;
    // One time serves as both start and stop, so a skipped iteration has no duration.
    const auto now = Date::now();
    record->setCurrentIterationStartDate(now);
    record->setCurrentIterationStopDate(now);
    record->setActual(DMResultRecording::archiveForRecord(Value(kStepSkippedText)));
    record->setResult(run_status::kSkip);
}

// An absent counter counts as 0, so the first completed iteration makes it 1.
void advanceCounter(const std::shared_ptr<trelmo::Test>& test) {
    test->setCurrentTestCounter(test->currentTestCounter().value_or(0) + 1);
}

}  // namespace

// Reduces a record's status to three words: 0 gives "pass", 12 gives "N/A", and everything else
// gives "fail", including a warning (16), a failed verification (7) and a missing record or
// status. Call it once the record's result is final, since the entry does not follow later
// changes.
Value DMStepExecution::resultEntry(const HeaderPtr& step, const ResultPtr& record, const HeaderPtr& parent) {
    const auto status = record ? record->result().value_or(run_status::kNoStatus) : run_status::kNoStatus;
    const char* result = status == run_status::kPass ? "pass" : status == run_status::kNotApplicable ? "N/A" : "fail";
    return DMTestManager::testCaseResultEntry(textOrEmpty(step->name()), result,
                                              record ? textOrEmpty(record->errorDescription()) : std::string(),
                                              parent ? textOrEmpty(parent->name()) : std::string("Unknown"));
}

void DMStepExecution::notifyProgressWithMessage(DMTestManager& manager, const std::string&, const std::string&,
                                                std::int32_t) {
    const auto now = Date::now();
    // The time moves on when more than one second has passed since the last update: with 100.0
    // stored, a call at 101.0 changes nothing and one at 101.5 stores 101.5.
    if (manager.lastUpdatedProgress().secondsSince1970 + 1.0 < now.secondsSince1970)
        manager.setLastUpdatedProgress(now);
}

// Sums are made in 64 bits and narrowed here, so a large count stops at the limit instead of
// wrapping to a negative one: 2147483640 + 100 becomes 2147483647.
std::int32_t DMStepExecution::saturatedCount(std::int64_t count) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Multiplies iterations down the tree and adds up the steps. A root of 2 holding a group of 3 with
// a step of 4 gives 2 * 3 * 4 = 24. The first node must be the root and each group must come
// before its children, or their factor is not yet known. An absent or negative count is 0 and
// empties everything below it.
std::int64_t DMStepExecution::stepIterationsOfTree(const DMTestManager::HeaderList& nodes) {
    if (nodes.empty() || !nodes.front()) return 0;
    auto iterationsOf = [](const HeaderPtr& h) { return std::max<std::int64_t>(0, h->iterations().value_or(0)); };
    // Each group's factor: its own iterations times its parent's factor (parents come first).
    std::unordered_map<std::string, std::int64_t> factor;
    const auto& root = nodes.front();
    factor[root->identifier().value_or("")] = iterationsOf(root);
    std::int64_t total = 0;
    // Starts after the root, which gives its factor but is not itself counted.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        if (!node) continue;
        auto parent = factor.find(node->parentid().value_or(""));
        // A node whose parent is not among the groups seen so far is counted as if it stood
        // directly under the root.
        const std::int64_t above = parent == factor.end() ? iterationsOf(root) : parent->second;
        const std::int64_t mine =
            std::min<std::int64_t>(above * iterationsOf(node), std::numeric_limits<std::int32_t>::max());
        // Groups pass their product on to their children and add nothing to the total themselves;
        // steps add theirs and are not entered as parents.
        if (node->isGroup())
            factor[node->identifier().value_or("")] = mine;
        else if (node->isStep())
            total = std::min<std::int64_t>(total + mine, std::numeric_limits<std::int32_t>::max());
    }
    return total;
}

DMStepExecution::HeaderPtr DMStepExecution::parentOf(DMTestManager& manager, const HeaderPtr& step) {
    const auto parentId = step->parentid();
    if (!parentId) return nullptr;  // a root
    {
        // The walk's innermost open group is the step's parent: no fetch needed.
        std::lock_guard lock(manager.m_);
        const auto& groups = manager.groupTestNodes_;
        if (!groups.empty() && groups.front() && groups.front()->identifier() == parentId) return groups.front();
    }
    // Reached when the step's parent is not the innermost open group. The lock is already
    // released, so the store is not queried while the manager's mutex is held.
    return trelmo::TestUtilities::fetchParentForChild(step);
}

std::shared_ptr<trelmo::API> DMStepExecution::apiOf(DMTestManager& manager, const std::shared_ptr<trelmo::Test>& test) {
    const auto name = test->apiName();
    if (!name) return nullptr;
    const auto apiClass = test->apiClass().value_or("");
    const auto identifier = test->apiIdentifier().value_or("");
    std::shared_ptr<const DMRunApis> apis;
    {
        std::lock_guard lock(manager.m_);
        // Copying the shared pointer under the lock keeps this list alive for the search below,
        // even if the manager takes up another one meanwhile.
        apis = manager.runApis_;
    }
    if (apis)
        if (auto api = apis->find(*name, apiClass, identifier)) return api;
    // Serves both a call without a prepared list and a record the list does not hold. A null
    // result makes the caller fail the step.
    return trelmo::TestUtilities::fetchTestAPIWithName(*name, apiClass, identifier);
}

// Does nothing without a step or a test. Otherwise the order is fixed: find the API record, mark
// the step running and save, run the iterations, then derive the status and submit the closing
// metrics. The closing metrics read the last iteration's entry and the final status name, so they
// must stay after both.
void DMStepExecution::executeAPIInTest(DMTestManager& manager, const HeaderPtr& step) {
    if (!step) return;
    auto test = step->test();
    if (!test) return;
    // With an absent or negative count the loop below does not run, and the step ends without a
    // status, or as skipped when it is disabled.
    const std::int64_t iterations = std::max<std::int64_t>(0, step->iterations().value_or(0));
    enginelog::general("Test step iterations = " + std::to_string(iterations));

    if (step->name() && step->rootIdentifier())
        submitMetric(trelmo::kZRTMetricTestStart,
                     Dictionary{{"test-name", Value(*step->name())}, {"test-uuid", Value(*step->rootIdentifier())}});

    const auto api = apiOf(manager, test);
    // Without an API record there is nothing to invoke: the step fails at once, and one record
    // carries the reason as its actual value. This happens before the running status is set, so
    // the step does not pass through it.
    if (!api) {
        test->setResult(run_status::kFailed);
        step->setStopDate(Date::now());
        if (auto record = trelmo::TestUtilities::addResultToTest(step)) {
            const auto now = Date::now();
            record->setCurrentIterationStartDate(now);
            record->setCurrentIterationStopDate(now);
            record->setActual(DMResultRecording::archiveForRecord(Value(kApiMissingText)));
        }
        return;  // saved by the walk before the next node
    }

    // Must precede the save below, or the stored step would still show its earlier status while
    // its operations run.
    test->setResult(run_status::kRunning);
    // The screens show the step running while its operations run.  In a walk this one save also
    // stores the end of the step before, which nothing read in between.
    if (manager.saveAtStepStart_)
        manager.saveAtStepStart_();
    else
        save();
    // Starts the countdown afresh for this call; stopping at a fail count reads it to learn how
    // many iterations are skipped.
    step->setRemainingIterations(iterations);
    trelmo::UploadManager::uploadDomoraTestStartMetricForTestHeader(step);

    bool notApplicable = false, failed = false, warning = false;
    std::int64_t executed = 0;
    Value lastEntry;
    const auto expectedAllowedValues = api->expectedAllowedValues();
    // Verification needs an expected type on the API record, and an absent verificationDisabled
    // counts as enabled.
    const bool verify = api->expectedType().has_value() && test->verificationDisabled() != true;
    const auto parent = parentOf(manager, step);

    for (std::int64_t k = 0; k < iterations; ++k) {
        // A stop takes effect between iterations: the one already running is finished and
        // recorded, and the status below is drawn from those that ran.
        if (manager.stopTest()) break;

        // 1. Progress.
        manager.setTotalStepsCompleted(manager.totalStepsPassed() + manager.totalStepsFailed() +
                                       manager.totalStepsSkipped());
        // Relies on the completed total set just before, so the two assignments cannot be swapped.
        // With 10 steps in all, 4 passed, 1 failed and 2 skipped, 7 are completed and 3 remain.
        manager.setTotalStepsRemaining(manager.totalSteps() - manager.totalStepsCompleted());
        char title[160];
        // The iteration count is shown from 1, hence the + 1. A title longer than 159 characters
        // is cut to fit the buffer.
        std::snprintf(title, sizeof title, kProgressTitleFormat, manager.testIterationCount() + 1,
                      manager.executingStepCount(), manager.totalStepsPassed(), manager.totalStepsFailed(),
                      manager.totalStepsSkipped(), manager.totalStepsRemaining(), manager.totalSteps());
        manager.setTestProgressTitle(title);
        notifyProgressWithMessage(manager, "Executing Step: " + textOrEmpty(step->name()), title,
                                  manager.totalStepsCompleted());

        // 2. The running iteration's own record: every operation below writes to it.
        test->setResult(run_status::kRunning);
        auto record = trelmo::TestUtilities::addResultToTest(step);
        // Without a record the iteration has nowhere to put its result, so the loop ends before
        // the operation is called and before it counts as executed.
        if (!record) break;
        record->setCurrentIterationStartDate(Date::now());

        // 3 to 5. Call, record, verify.
        const auto response = DMTestInvocation::invokeTest(step, api->objectID(), manager.service());
        // The actual value must be in the record before verification, which compares the record's
        // value and not the Response. The error is written next because the console message below
        // takes its text from the record.
        if (response) DMResultRecording::updateActualValueInTestResult(record, *response, expectedAllowedValues);
        if (response && response->didFail())
            DMResultRecording::updateErrorStatusForTest(record, *response);
        // An operation that did not run wrote nothing to the console: its reason goes there, as the
        // record keeps it.
        if (response && response->didFail() && response->error()->code == DMTestInvocation::kNotInvokedCode &&
            response->error()->domain == trelmo::kResponseTrelmoDomain && manager.service())
            manager.service()->displayUserLog(textOrEmpty(record->errorDescription()), VTDDomora::kLogHeading);
        else if (verify)
            DMResultRecording::handleVerificationForTest(step, record, response, api);
        ++executed;

        // 6. The iteration's outcome.
        bool failCountReached = false;
        // Tested before failure, so a Response that is both counts as not applicable. Neither the
        // passed nor the failed total changes for it.
        if (response && response->isNotApplicable()) {
            notApplicable = true;
            record->setResult(run_status::kNotApplicable);
        } else if (response && response->didFail()) {
            manager.setTotalStepsFailed(manager.totalStepsFailed() + 1);
            // The count is kept on the step, so failures it already holds at the start of this
            // call also count towards the stop limit.
            const std::int64_t failCount = step->failCount().value_or(0) + 1;
            step->setFailCount(failCount);
            const std::int64_t stopOnFailCount = step->stopOnFailCount().value_or(0);
            // Any setting other than failure, including none at all, turns the failure into a
            // warning. The stop limit is not consulted then, so such a step goes on to its next
            // iteration.
            if (step->handleFailureAs() != std::optional<std::string>(kHandleFailureAsFailure)) {
                warning = true;
                // Replaces the result the error wrote; the error's description and other details
                // stay in the record.
                record->setResult(run_status::kWarning);
            } else if (failCount > 0 && stopOnFailCount > 0 && failCount >= stopOnFailCount) {
                // Leaving the loop early bypasses step 8, so the stop date and the counter are set
                // here instead.
                failCountReached = true;
                record->setCurrentIterationStopDate(Date::now());
                failed = true;
                const std::int64_t remaining = step->remainingIterations().value_or(0);
                // The running iteration has not been taken off the countdown yet, hence the - 1.
                // With 5 iterations, a limit of 2 and the first two failing, the countdown stands
                // at 4: 3 are added to the skipped total and 3 skip records follow.
                manager.setTotalStepsSkipped(DMStepExecution::saturatedCount(manager.totalStepsSkipped() +
                                                                             std::max<std::int64_t>(0, remaining - 1)));
                advanceCounter(test);
                for (std::int64_t later = k + 1; later < iterations; ++later) addSkipRecord(step);
            } else {
                failed = true;  // the record keeps what the error gave it: 8 for a time-out, else 1
            }
        } else {
            manager.setTotalStepsPassed(manager.totalStepsPassed() + 1);
            // A verification that failed has already written 7 into the record, which a pass must
            // not overwrite.
            if (record->result() != run_status::kVerificationFailed) record->setResult(run_status::kPass);
        }

        // 7. Result records: the iteration's own, then the dictionaries of a list it answered.
        lastEntry = resultEntry(step, record, parent);
        // Added after the outcome is settled, because the entry takes its word from the record's
        // final result. The closing metric reuses the last entry.
        manager.addTestCaseResult(lastEntry);
        const Value actual = DMResultRecording::decodeStoredValue(record->actual());
        if (const auto* list = actual.array())
            for (const auto& element : *list)
                if (element.dictionary()) manager.addTestCaseResult(element);
        // The whole list, one debug line an entry, is only built when a debug line would be kept:
        // it grows with every step, so building it for nothing would make a run quadratic.
        auto handle = trelmo::OSLogFromFacility(trelmo::logFacilityFromString("GENERAL"));
        if (handle && handle->isEnabled(trelmo::LogType::Debug)) {
            const auto results = manager.testCaseResults();
            for (std::size_t i = 0; i < results.size(); ++i)
                handle->write(trelmo::LogType::Debug, "Count = " + std::to_string(results.size()) +
                                                          " self.testCaseResults[" + std::to_string(i) +
                                                          "] = " + results[i].description() + " ");
        }

        // Leaves only now, so that the iteration that reached the limit still gets its entry in
        // the result list.
        if (failCountReached) break;

        // 8. The iteration is complete.
        record->setCurrentIterationStopDate(Date::now());
        advanceCounter(test);
        enginelog::general("testHeader.test.currentTestCounter = " +
                           std::to_string(test->currentTestCounter().value_or(0)));
        // Kept at 0 or above, even if the stored count is absent.
        step->setRemainingIterations(std::max<std::int64_t>(0, step->remainingIterations().value_or(0) - 1));
        enginelog::general("testHeader.remainingIterations = " +
                           std::to_string(step->remainingIterations().value_or(0)));
        // The iteration's record is stored before the next iteration calls the operation again;
        // after the last one the walk's save after the step serves.
        if (k + 1 < iterations) save();
    }

    // The step's status, from every iteration of this call.
    std::int64_t status = run_status::kPass;
    // The first match wins, so one iteration can decide for all: three iterations that pass, fail
    // and are not applicable make the step not applicable. Being disabled matters only when none
    // of the three flags is set.
    if (notApplicable)
        status = run_status::kNotApplicable;
    else if (failed)
        status = run_status::kFailed;
    else if (warning)
        status = run_status::kWarning;
    else if (step->isDisabled())
        status = run_status::kSkip;
    else if (executed == 0)
        status = run_status::kNoStatus;  // nothing ran: nothing passed
    step->setStopDate(Date::now());
    const auto statusName = trelmo::TestUtilities::uppercaseStringFromTestStatus(static_cast<std::int32_t>(status));
    enginelog::general("testStepStatus = " + statusName);
    test->setResult(status);

    auto& engine = *manager.service();
    const std::string manufacturer = textOrEmpty(engine.accessoryManufacturer());
    const std::string accessory = textOrEmpty(engine.accessoryName());
    // The last entry is filled in every executed iteration and is still null when none ran, so
    // there would be no name, result or reason to submit.
    if (executed > 0) {
        submitMetric(trelmo::kZRTMetricTestFinish, Dictionary{{"test-name", lastEntry["name"]},
                                                              {"testResult", lastEntry["result"]},
                                                              {"testErrorDescription", lastEntry["reason"]},
                                                              {"test-uuid", Value(textOrEmpty(step->identifier()))},
                                                              {"accessoryManufacturer", Value(manufacturer)},
                                                              {"accessoryName", Value(accessory)},
                                                              {"testStatus", Value(statusName)},
                                                              {"testIterations", Value(iterations)}});
    }
    trelmo::UploadManager::uploadDomoraTestEndMetricForTestHeader(step);
    if (trelmo::DMGlobalData::sharedInstance().appType() == 2) {
        submitMetric(trelmo::kZRTMetricTestSubmission, Dictionary{{"test-name", Value(textOrEmpty(test->apiName()))},
                                                                  {"test-uuid", Value(textOrEmpty(step->identifier()))},
                                                                  {"accessoryManufacturer", Value(manufacturer)},
                                                                  {"accessoryName", Value(accessory)}});
    }
    // The step's status and last record are saved by the walk, with its group's, before the next
    // node starts.
    if (auto context = api->managedObjectContext())
        context->performAndWait([&] { context->refreshObject(api, false); });
}

}  // namespace vetrix
