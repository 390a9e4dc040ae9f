#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Value.h"

namespace trelmo {
class TestHeader;
}

namespace vetrix {

class DMRunApis;
class DMRunWalk;
class DMStepExecution;
class DMTestManagerDelegate;
class TestScreen;
class VTDDomora;

// Runs the stored tests of the test database.  The service-test screen makes a manager for each
// run, becomes its delegate and schedules the root of a test tree by its root identifier.  A
// manager walks one root at a time (the run walk, DMTestManagerWalk.cpp) and keeps roots
// scheduled meanwhile in a first-in, first-out queue; each API step the walk clears to run goes to
// step execution (executeAPIInTest).  Its operations return nothing and throw nothing: every
// outcome is a run status stored on the test tree and a result record in testCaseResults().
//
// Threads.  With DMGlobalData appType 2 a scheduled root is walked on a worker of the global
// high-priority queue, which then also walks every root queued behind it; with any other appType
// the scheduling call walks it on the caller's thread and returns when the run is over.  The
// delegate hears of each node and of each stop on that run thread and of a root's completion on
// the main queue.  The stop flag is atomic; the manager's recursive lock guards the queue of
// roots, the running fields, the open groups, the pause semaphore, the delegate and the result
// records, and is held while the walk, a stop request or a pause change the statuses of the open
// groups, so that neither overwrites the other.  The lock is never held while the manager calls
// out (step execution, the delegate, the engine, a save).  Counters are atomics.
class DMTestManager : public std::enable_shared_from_this<DMTestManager> {
public:
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using HeaderList = std::vector<HeaderPtr>;
    // Performs one API step cleared to run by the walk, on the run thread, and returns when the
    // step's iterations are done.  It writes the step's status and records, counts the manager's
    // step counters and appends one result record per executed iteration to testCaseResults().
    using StepExecutor = std::function<void(DMTestManager& manager, const HeaderPtr& step)>;

    // The label of the manager's serial queue: this prefix and the class name.
    static constexpr const char* kQueueLabel = "com.norvale.DomoraCert.DMTestManager";
    static constexpr const char* kStopInitiatedText = "Stop Test Initiated by User";
    static constexpr const char* kStoppedManuallyText = "Test Stopped Manually";

    // A new manager for the screen that runs tests (held weakly); the engine's test screen
    // becomes that screen, so its console lines and alerts go there from now on.
    static std::shared_ptr<DMTestManager> make(const std::shared_ptr<TestScreen>& viewController);

    // A per-test-case result record: a dictionary of the four texts "name", "result" ("pass",
    // "fail" or "N/A"), "reason" and "testCaseId".
    static platform::foundation::Value testCaseResultEntry(const std::string& name, const std::string& result,
                                                           const std::string& reason, const std::string& testCaseId);

    DMTestManager(const DMTestManager&) = delete;
    DMTestManager& operator=(const DMTestManager&) = delete;
    ~DMTestManager();

    // --- Called by the screens ------------------------------------------------------------------
    // Walks the root when its test shows status 3 (scheduled): at once when the manager is idle,
    // else after the roots queued before it.  A root in another status, and an identifier that
    // matches no record, are ignored without a message.  The password is kept in memory only and
    // never logged.
    void scheduleTestWithIdentifier(const std::string& rootIdentifier, const std::string& encryptionPassword);
    // Takes the root out of the queue and sets its status to 13 (no status).
    void unscheduleTestWithIdentifier(const std::string& rootIdentifier);
    // The screen's stop: sets the stop flag and writes "Stop Test Initiated by User" to the console.
    // A running test case goes on until it returns; a paused walk is released and ends stopped.
    void stopCurrentlyRunningTest();
    // The run control's stop request: sets the stop flag and marks the innermost open group, every
    // enclosing group and the root stopping (17), then saves.  With no open group it only sets the
    // flag.  The root, which then carries 17, ends stopped (9).  The identifier is not used.
    void pauseTestWithIdentifier(const std::string& rootIdentifier);
    // resumeCurrentlyPausedTest; the identifier is not used.
    void resumePausedTestWithIdentifier(const std::string& rootIdentifier);
    // Holds the walk before the next step it would run: the innermost open group and those above
    // it show 5 (paused) until resumeCurrentlyPausedTest.  Nothing when no group is open or the
    // innermost one already shows 5.
    void pauseCurrentlyRunningTest();
    // Releases a pending pause; nothing when none is pending.
    void resumeCurrentlyPausedTest();

    // Passes `status` from entry 0 of `parents` (the open groups, innermost first, the root last)
    // to the entries above it, the root only with `includeRoot`: status 1 becomes 16 for an entry
    // that handles failure as a warning; every other status is copied.  Saves nothing.
    void propagateTestStatus(std::int32_t status, const HeaderList& parents, bool includeRoot);

    // --- The walk -------------------------------------------------------------------------------
    // Walks the root, all its iterations and then every root queued behind it, on this thread.
    void runTestWithIdentifier(const std::string& rootIdentifier);
    // Hands the step to the step executor when one is set, else to step execution.
    void executeAPIInTest(const HeaderPtr& step);
    // Replaces step execution (tests); an empty function restores it.
    void setStepExecutor(StepExecutor executor);

    // --- Properties ------------------------------------------------------------------------------
    std::shared_ptr<DMTestManagerDelegate> delegate() const;
    // Held weakly.
    void setDelegate(const std::shared_ptr<DMTestManagerDelegate>& delegate);
    std::shared_ptr<TestScreen> testVC() const { return testVC_.lock(); }
    // The engine on which test cases are called.
    const std::shared_ptr<VTDDomora>& service() const { return service_; }
    // Made at creation; no work is submitted to it.
    const std::shared_ptr<platform::dispatch::Queue>& queue() const { return queue_; }

    bool stopTest() const { return stopTest_.load(); }
    void setStopTest(bool stop) { stopTest_.store(stop); }

    std::vector<std::string> scheduledRootIdentifiers() const;
    std::optional<std::string> runningRootIdentifier() const;
    std::optional<platform::foundation::Date> runningTestStartDate() const;
    // The open groups of the walk, innermost first, the root last (a copy).
    HeaderList groupTestNodes() const;
    bool isPausePending() const;

    // The result records of the root being walked (a copy); step execution appends to them.
    platform::foundation::Array testCaseResults() const;
    void addTestCaseResult(platform::foundation::Value entry);

    // Step counters, reset at the start of every root; step execution counts them.
    std::int32_t totalSteps() const { return totalSteps_.load(); }
    void setTotalSteps(std::int32_t n) { totalSteps_.store(n); }
    std::int32_t totalStepsCompleted() const { return totalStepsCompleted_.load(); }
    void setTotalStepsCompleted(std::int32_t n) { totalStepsCompleted_.store(n); }
    std::int32_t totalStepsRemaining() const { return totalStepsRemaining_.load(); }
    void setTotalStepsRemaining(std::int32_t n) { totalStepsRemaining_.store(n); }
    std::int32_t totalStepsPassed() const { return totalStepsPassed_.load(); }
    void setTotalStepsPassed(std::int32_t n) { totalStepsPassed_.store(n); }
    std::int32_t totalStepsFailed() const { return totalStepsFailed_.load(); }
    void setTotalStepsFailed(std::int32_t n) { totalStepsFailed_.store(n); }
    std::int32_t totalStepsSkipped() const { return totalStepsSkipped_.load(); }
    void setTotalStepsSkipped(std::int32_t n) { totalStepsSkipped_.store(n); }
    // Zero-based number of the root iteration being walked.
    std::int32_t testIterationCount() const { return testIterationCount_.load(); }
    // List position of the node being handled.
    std::int32_t executingStepCount() const { return executingStepCount_.load(); }

    std::string testProgressTitle() const;
    void setTestProgressTitle(std::string title);
    std::optional<platform::foundation::Date> lastLogDump() const;
    platform::foundation::Date lastUpdatedProgress() const;
    void setLastUpdatedProgress(platform::foundation::Date date);

private:
    friend class DMRunWalk;
    friend class DMStepExecution;

    DMTestManager() = default;
    // The scheduling check: walks or queues a root in status 3.
    void scheduleIfScheduled(const std::string& rootIdentifier);
    // Reports a stop the walk honours: the console line and the delegate's testStopped.
    void reportStop();
    // The placeholder of step execution: the step fails, since nothing can perform it.
    void performStep(const HeaderPtr& step);
    // The records of a root's tree by ascending index (equal indexes in the order the records
    // were stored), in the calling thread's context; nothing when the fetch fails.
    static std::optional<HeaderList> fetchTree(const std::string& rootIdentifier);

    mutable std::recursive_mutex m_;
    std::vector<HeaderPtr> groupTestNodes_;
    std::shared_ptr<platform::dispatch::Semaphore> pauseSemaphore_;
    std::string encryptionPassword_;
    std::atomic<std::int32_t> totalSteps_{0};
    std::atomic<std::int32_t> totalStepsCompleted_{0};
    std::atomic<std::int32_t> totalStepsRemaining_{0};
    std::atomic<std::int32_t> totalStepsPassed_{0};
    std::atomic<std::int32_t> totalStepsFailed_{0};
    std::atomic<std::int32_t> totalStepsSkipped_{0};
    std::atomic<std::int32_t> testIterationCount_{0};
    std::atomic<std::int32_t> executingStepCount_{0};
    std::string testProgressTitle_;
    std::atomic<bool> stopTest_{false};
    std::weak_ptr<DMTestManagerDelegate> delegate_;
    std::deque<std::string> scheduledRootIdentifiers_;
    std::optional<std::string> runningRootIdentifier_;
    std::optional<platform::foundation::Date> runningTestStartDate_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::weak_ptr<TestScreen> testVC_;
    std::optional<platform::foundation::Date> lastLogDump_;
    platform::foundation::Date lastUpdatedProgress_;
    std::shared_ptr<VTDDomora> service_;
    platform::foundation::Array testCaseResults_;
    StepExecutor stepExecutor_;
    // The API records of the root being walked, fetched when its walk starts (DMRunApis).
    std::shared_ptr<const DMRunApis> runApis_;
    // The save at a step's start, set by the walk while it walks a root (used on the walk's thread
    // only): it also stores the end of the step before and tells the delegate of the nodes started
    // since.  Without a walk, step execution saves the store itself.
    std::function<void()> saveAtStepStart_;
};

}  // namespace vetrix
