/*
 * Decides which test tree is walked next and lets other threads stop, pause or inspect a walk in
 * progress. A root whose stored status is scheduled either claims the running slot and is walked,
 * or joins the queue. Stop and pause requests reach the walk through the stop flag, the semaphore
 * and the statuses of the open groups. Methods that need more than a field change copy what they
 * need under the lock, then save, log or call the delegate after releasing it.
 */
#include "app/run/DMTestManager.h"

#include "app/engine/VTDDomora.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMTestManagerDelegate.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using platform::foundation::Date;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestHeader;

namespace {

using run_status::setStatus;
using run_status::statusOf;

// Saves the context the records belong to (the run thread's), waiting for it; a failure goes to
// the log as DataManager::save reports it.
void saveContextOf(const DMTestManager::HeaderPtr& header) {
    // The context comes from the record because a pause request may arrive on a thread other than
    // the walk's. performAndWait runs the check and the save where the context belongs, and since
    // it waits, the lambda may capture locals by reference.
    auto context = header ? header->managedObjectContext() : nullptr;
    if (!context) return;
    context->performAndWait([&] {
        if (!context->hasChanges()) return;
        auto saved = context->save();
        if (!saved)
            trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Error,
                                     "Unresolved error:" + saved.error().localizedDescription());
    });
}

}  // namespace

// The constructor is private, which rules out make_shared. The manager has to be owned by a
// shared_ptr from the start, because scheduling on a worker calls shared_from_this.
std::shared_ptr<DMTestManager> DMTestManager::make(const std::shared_ptr<TestScreen>& viewController) {
    std::shared_ptr<DMTestManager> manager(new DMTestManager());
    manager->groupTestNodes_.reserve(1);
    manager->lastUpdatedProgress_ = Date::now();
    manager->service_ = VTDDomora::sharedPointer();
    manager->testVC_ = viewController;
    manager->service_->setTestVC(viewController);
    manager->queue_ = platform::dispatch::Queue::serial(kQueueLabel);
    return manager;
}

DMTestManager::~DMTestManager() = default;

// A failed parse or fetch gives nullopt, while a fetch that matches nothing can give an empty
// list, so callers test for both. They take front() as the root, which relies on the sort by
// index.
std::optional<DMTestManager::HeaderList> DMTestManager::fetchTree(const std::string& rootIdentifier) {
    auto predicate = platform::persistence::Predicate::parse("rootIdentifier = %@", {Value(rootIdentifier)});
    if (!predicate) return std::nullopt;
    bool existing = false;
    auto list = DataManager::sharedInstance().addOrFetchEntity(TestHeader::kEntityName, predicate.value(),
                                                               std::string(TestHeader::kIndex), &existing, false);
    if (!list) return std::nullopt;
    return trelmo::record_values::asList<TestHeader>(*list);
}

Value DMTestManager::testCaseResultEntry(const std::string& name, const std::string& result, const std::string& reason,
                                         const std::string& testCaseId) {
    return Value::dictionary({{"name", Value(name)},
                              {"result", Value(result)},
                              {"reason", Value(reason)},
                              {"testCaseId", Value(testCaseId)}});
}

// --- Scheduling ---------------------------------------------------------------------------------

void DMTestManager::scheduleTestWithIdentifier(const std::string& rootIdentifier,
                                               const std::string& encryptionPassword) {
    {
        // Stored before a walk can start, and under the lock because another root may be running
        // on a worker meanwhile.
        std::lock_guard lock(m_);
        encryptionPassword_ = encryptionPassword;
    }
    // On this path even the fetch and the status check happen on the worker, so the records belong
    // to the thread that walks them. The identifier is captured by copy since the caller's string
    // may be gone by then.
    if (trelmo::DMGlobalData::sharedInstance().appType() == 2) {
        // The worker keeps the manager alive until its walk ends.
        platform::dispatch::Queue::global(platform::dispatch::Priority::High)
            ->async([self = shared_from_this(), rootIdentifier] { self->scheduleIfScheduled(rootIdentifier); });
        return;
    }
    scheduleIfScheduled(rootIdentifier);
}

void DMTestManager::scheduleIfScheduled(const std::string& rootIdentifier) {
    auto tree = fetchTree(rootIdentifier);
    if (!tree || tree->empty()) return;
    if (statusOf(tree->front()) != run_status::kScheduled) return;
    {
        std::lock_guard lock(m_);
        // Testing the queue as well as the running root keeps the order: if A has ended while B
        // still waits, a newly scheduled C goes behind B instead of overtaking it.
        if (!scheduledRootIdentifiers_.empty() || runningRootIdentifier_) {
            scheduledRootIdentifiers_.push_back(rootIdentifier);
            return;
        }
        // Claimed under the lock: a scheduling call on another thread now queues its root.
        runningRootIdentifier_ = rootIdentifier;
    }
    // Called without the lock, since the walk can last long and stop or pause requests from other
    // threads need that lock.
    runTestWithIdentifier(rootIdentifier);
}

void DMTestManager::unscheduleTestWithIdentifier(const std::string& rootIdentifier) {
    {
        std::lock_guard lock(m_);
        // Removes every occurrence, so a root queued twice is gone altogether.
        std::erase(scheduledRootIdentifiers_, rootIdentifier);
    }
    auto tree = fetchTree(rootIdentifier);
    if (!tree || tree->empty()) return;
    // Set whether or not the root was queued. scheduleIfScheduled ignores this status, so the root
    // must be marked scheduled again before it can be walked.
    setStatus(tree->front(), run_status::kNoStatus);
    DataManager::sharedInstance().save();
}

// --- Stop and pause -----------------------------------------------------------------------------

void DMTestManager::stopCurrentlyRunningTest() {
    {
        // Set under the lock, so that a walk about to wait on a pause either sees the flag or is
        // released by this signal.
        std::lock_guard lock(m_);
        setStopTest(true);
        // A dispatch semaphore counts the signal, so a walk that reaches its wait only afterwards
        // passes it at once.
        if (pauseSemaphore_) pauseSemaphore_->signal();
    }
    service_->displayUserLog(kStopInitiatedText, VTDDomora::kLogDetail);
}

void DMTestManager::pauseTestWithIdentifier(const std::string& /*rootIdentifier*/) {
    HeaderList groups;
    {
        // The groups are marked before a paused walk is released, so that its end sees the 17.
        std::lock_guard lock(m_);
        setStopTest(true);
        if (!groupTestNodes_.empty()) {  // else no walk, or its end already decided: the flag alone
            // The copy keeps the records at hand for the save, which runs after the lock is
            // released.
            groups = groupTestNodes_;
            // Entry 0 is set directly because propagateTestStatus starts at entry 1. That call
            // takes the same lock again, which works because the mutex is recursive.
            setStatus(groups.front(), run_status::kStopping);
            propagateTestStatus(static_cast<std::int32_t>(run_status::kStopping), groups, true);
        }
        if (pauseSemaphore_) pauseSemaphore_->signal();
    }
    if (!groups.empty()) saveContextOf(groups.back());
}

void DMTestManager::resumePausedTestWithIdentifier(const std::string& /*rootIdentifier*/) {
    resumeCurrentlyPausedTest();
}

void DMTestManager::pauseCurrentlyRunningTest() {
    HeaderList groups;
    {
        std::lock_guard lock(m_);
        if (groupTestNodes_.empty()) return;
        if (statusOf(groupTestNodes_.front()) == run_status::kPaused) return;
        // A semaphore that already exists is kept, since a walk may be waiting on it and would
        // miss signals sent to a new one. The count of 0 makes the first wait block until a signal
        // comes.
        if (!pauseSemaphore_) pauseSemaphore_ = platform::dispatch::Semaphore::make(0);
        groups = groupTestNodes_;
        setStatus(groups.front(), run_status::kPaused);
        propagateTestStatus(static_cast<std::int32_t>(run_status::kPaused), groups, true);
    }
    saveContextOf(groups.back());
}

void DMTestManager::resumeCurrentlyPausedTest() {
    std::lock_guard lock(m_);
    // Only signals: the statuses and the semaphore pointer are left alone here, so isPausePending
    // does not turn false through this call.
    if (pauseSemaphore_) pauseSemaphore_->signal();
}

void DMTestManager::propagateTestStatus(std::int32_t status, const HeaderList& parents, bool includeRoot) {
    std::lock_guard lock(m_);
    // With an innermost group, a middle group and the root, n is 3 and entries 1 and 2 are set;
    // without the root n is 2 and only entry 1 is. An empty list or a single entry leaves nothing
    // to do.
    std::size_t n = parents.size();
    if (!includeRoot && n > 0) --n;
    for (std::size_t i = 1; i < n; ++i) {
        const auto& entry = parents[i];
        if (!entry) continue;
        // Starts afresh from `status` for each entry, so a warning does not travel upwards: if the
        // middle group turns a failure into 16, a root without that setting still gets 1.
        std::int64_t value = status;
        if (status == run_status::kFailed) {
            if (entry->handleFailureAs() == std::optional<std::string>(kHandleFailureAsWarning))
                value = run_status::kWarning;
            else if (entry->handleFailureAs() == std::optional<std::string>(kHandleFailureAsFailure))
                value = run_status::kFailed;
        }
        setStatus(entry, value);
    }
}

void DMTestManager::reportStop() {
    service_->displayUserLog(kStoppedManuallyText, VTDDomora::kLogDetail);
    // delegate() returns a strong pointer and has released the lock by then, so the delegate stays
    // alive during the call and is absent, not dangling, once its owner has dropped it.
    if (auto d = delegate()) d->testStopped();
}

// --- Step execution -------------------------------------------------------------------------------

void DMTestManager::executeAPIInTest(const HeaderPtr& step) {
    StepExecutor executor;
    {
        std::lock_guard lock(m_);
        // Copied so that the step runs without the lock, and so that a setStepExecutor call during
        // the step cannot destroy the function being run; the replacement applies from the next
        // step.
        executor = stepExecutor_;
    }
    if (executor) {
        executor(*this, step);
        return;
    }
    performStep(step);
}

void DMTestManager::setStepExecutor(StepExecutor executor) {
    std::lock_guard lock(m_);
    stepExecutor_ = std::move(executor);
}

// --- Properties ---------------------------------------------------------------------------------

std::shared_ptr<DMTestManagerDelegate> DMTestManager::delegate() const {
    std::lock_guard lock(m_);
    // The weak pointer is promoted under the lock because setDelegate may assign it from another
    // thread; the result is null when the delegate no longer exists.
    return delegate_.lock();
}

void DMTestManager::setDelegate(const std::shared_ptr<DMTestManagerDelegate>& delegate) {
    std::lock_guard lock(m_);
    delegate_ = delegate;
}

std::vector<std::string> DMTestManager::scheduledRootIdentifiers() const {
    std::lock_guard lock(m_);
    // A snapshot in queue order, next root first; the root being walked is held in
    // runningRootIdentifier_ instead.
    return {scheduledRootIdentifiers_.begin(), scheduledRootIdentifiers_.end()};
}

std::optional<std::string> DMTestManager::runningRootIdentifier() const {
    std::lock_guard lock(m_);
    return runningRootIdentifier_;
}

std::optional<Date> DMTestManager::runningTestStartDate() const {
    std::lock_guard lock(m_);
    return runningTestStartDate_;
}

DMTestManager::HeaderList DMTestManager::groupTestNodes() const {
    std::lock_guard lock(m_);
    // The list is a copy but its entries point to the live records, so their statuses can still
    // change after the call.
    return groupTestNodes_;
}

bool DMTestManager::isPausePending() const {
    std::lock_guard lock(m_);
    return pauseSemaphore_ != nullptr;
}

platform::foundation::Array DMTestManager::testCaseResults() const {
    std::lock_guard lock(m_);
    return testCaseResults_;
}

void DMTestManager::addTestCaseResult(Value entry) {
    // The run thread appends while a screen may be reading; testCaseResults() hands out a copy, so
    // no reader holds a reference into the growing array.
    std::lock_guard lock(m_);
    testCaseResults_.push_back(std::move(entry));
}

std::string DMTestManager::testProgressTitle() const {
    std::lock_guard lock(m_);
    return testProgressTitle_;
}

void DMTestManager::setTestProgressTitle(std::string title) {
    std::lock_guard lock(m_);
    testProgressTitle_ = std::move(title);
}

std::optional<Date> DMTestManager::lastLogDump() const {
    std::lock_guard lock(m_);
    return lastLogDump_;
}

Date DMTestManager::lastUpdatedProgress() const {
    std::lock_guard lock(m_);
    return lastUpdatedProgress_;
}

void DMTestManager::setLastUpdatedProgress(Date date) {
    std::lock_guard lock(m_);
    lastUpdatedProgress_ = date;
}

}  // namespace vetrix
