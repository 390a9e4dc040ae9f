// The run walk of DMTestManager: one root of the test database, all its iterations, and the roots
// queued behind it.
//
// A tree is stored flattened: every node carries its root's identifier, its parent's identifier
// and an index.  The walk reads the tree once per root, sorted by index (equal indexes in the
// order the records were stored), and keeps each node's position in that list; a group repeats
// from its own position, never from its stored index, so trees whose indexes are not positions
// are walked soundly.  After each node every open group whose children have ended is closed, so
// the next node is always judged in its own group (a group whose last child is a group, and a
// group without children, included).

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMRunApis.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMStepExecution.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/ui/Application.h"

namespace vetrix {

using platform::foundation::Date;
using platform::foundation::Value;
using trelmo::DataManager;
using HeaderPtr = DMTestManager::HeaderPtr;

namespace {

using run_status::setStatus;
using run_status::statusOf;

// A missing status reads as 0.
std::int64_t overallStatus(const HeaderPtr& header) { return statusOf(header).value_or(run_status::kPass); }

// The status of the node's last result record; a node without records reads as 0.
std::int64_t lastRecordStatus(const HeaderPtr& header) {
    auto test = header ? header->test() : nullptr;
    if (!test) return run_status::kPass;
    auto results = test->results();
    if (results.empty() || !results.back()) return run_status::kPass;
    return results.back()->result().value_or(run_status::kPass);
}

// A stored count of iterations; absent or negative counts as none.
std::int64_t iterationsOf(const HeaderPtr& header) {
    return std::max<std::int64_t>(0, header->iterations().value_or(0));
}

void countDown(const HeaderPtr& header) {
    header->setRemainingIterations(std::max<std::int64_t>(0, header->remainingIterations().value_or(0) - 1));
}

bool isOneOf(std::int64_t status, std::initializer_list<std::int64_t> set) {
    return std::find(set.begin(), set.end(), status) != set.end();
}

bool handlesFailureAs(const HeaderPtr& header, const char* handling) {
    return header->handleFailureAs() == std::optional<std::string>(handling);
}

std::string describe(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "(null)"; }
std::string describe(const std::optional<bool>& b) { return b ? (*b ? "1" : "0") : "(null)"; }
std::string describe(const std::optional<std::string>& s) { return s.value_or("(null)"); }

void setIdleTimerDisabled(bool disabled) {
    platform::dispatch::Queue::main()->async(
        [disabled] { platform::ui::Application::shared().setIdleTimerDisabled(disabled); });
}

}  // namespace

// The state of the walk of one root, kept only while the root is walked.
class DMRunWalk {
public:
    explicit DMRunWalk(DMTestManager& manager) : manager_(manager) {}

    void walk(const std::string& rootIdentifier);

private:
    void startRoot(const std::string& rootIdentifier);
    void walkIteration();
    void groupHeader(const HeaderPtr& group);
    void otherNode(const HeaderPtr& node);
    void failureHandling(const HeaderPtr& node);
    void closeEndedGroups(const HeaderPtr& node);
    // Holds the walk while a pause is pending; false when a stop ended the pause.
    bool waitForPendingPause(const HeaderPtr& step);
    void addSkipRecord(const HeaderPtr& node);
    void endRoot();

    // manager_.m_ held by the callers of these two.
    bool skippedGroupIsOpen() const;
    std::size_t positionOf(const HeaderPtr& node) const;

    void save() { DataManager::sharedInstance().save(); }
    // Saves what the walk changed, the end of a step whose save was put off included, then tells
    // the delegate of the nodes started since that step ended.
    void flush();
    void announce(const HeaderPtr& node);

    DMTestManager& manager_;
    DMTestManager::HeaderList nodes_;
    std::unordered_map<const trelmo::TestHeader*, std::size_t> positions_;
    HeaderPtr root_;
    HeaderPtr previous_;  // the node the run-if rules look at
    HeaderPtr skipped_;  // the group whose remaining descendants are passed over
    std::int64_t runStatus_ = run_status::kRunning;
    std::size_t position_ = 1;
    // The end of the last step that ran is not saved yet: the next save stores it (the next
    // step's start, in one transaction with it), and the nodes started meanwhile are announced
    // after that save, so that the screens never see a node start before the step ahead of it is
    // stored.
    bool endPutOff_ = false;
    bool startSaved_ = false;  // the node being walked saved its step's start
    std::vector<HeaderPtr> unannounced_;
};

void DMRunWalk::flush() {
    save();
    endPutOff_ = false;
    auto nodes = std::move(unannounced_);
    unannounced_.clear();
    for (const auto& node : nodes) announce(node);
}

void DMRunWalk::announce(const HeaderPtr& node) {
    if (auto delegate = manager_.delegate()) delegate->testStartedNextStepNamed(node->name().value_or(""));
}

void DMRunWalk::walk(const std::string& rootIdentifier) {
    startRoot(rootIdentifier);
    if (!root_) return;  // no node: no status, no completion
    // Step execution runs on this thread: its start save goes through the walk.
    manager_.saveAtStepStart_ = [this] {
        startSaved_ = true;
        flush();
    };

    const auto iterations = iterationsOf(root_);
    for (std::int64_t k = 0; k < iterations; ++k) {
        manager_.testIterationCount_.store(DMStepExecution::saturatedCount(k));
        if (manager_.stopTest()) {
            manager_.reportStop();
            break;
        }
        walkIteration();
        countDown(root_);
        flush();
        previous_.reset();
        skipped_.reset();
    }
    endRoot();
}

void DMRunWalk::startRoot(const std::string& rootIdentifier) {
    setIdleTimerDisabled(true);
    {
        std::lock_guard lock(manager_.m_);
        manager_.testCaseResults_.clear();
        manager_.runningRootIdentifier_ = rootIdentifier;
        manager_.runningTestStartDate_ = Date::now();
        manager_.lastLogDump_.reset();
    }
    for (auto* counter : {&manager_.totalStepsCompleted_, &manager_.totalStepsPassed_, &manager_.totalStepsFailed_,
                          &manager_.totalStepsSkipped_, &manager_.executingStepCount_})
        counter->store(0);

    auto tree = DMTestManager::fetchTree(rootIdentifier);
    runStatus_ = run_status::kRunning;
    manager_.service()->setIsFirstParing(true);
    if (!tree || tree->empty() || !tree->front()) return;
    nodes_ = std::move(*tree);
    for (std::size_t i = 0; i < nodes_.size(); ++i) positions_[nodes_[i].get()] = i;
    // The progress title's total: the step iterations this root asks for.
    manager_.setTotalSteps(DMStepExecution::saturatedCount(DMStepExecution::stepIterationsOfTree(nodes_)));
    root_ = nodes_.front();
    {
        auto apis = std::make_shared<const DMRunApis>(DMRunApis::fetchForTree(nodes_));
        std::lock_guard lock(manager_.m_);
        manager_.runApis_ = std::move(apis);
    }

    {
        std::lock_guard lock(manager_.m_);
        setStatus(root_, run_status::kRunning);
    }
    root_->setRemainingIterations(iterationsOf(root_));
    save();
    root_->setStartDate(Date::now());
    {
        std::lock_guard lock(manager_.m_);
        manager_.groupTestNodes_.insert(manager_.groupTestNodes_.begin(), root_);
    }

    enginelog::general("Running Test: " + describe(root_->name()));
    enginelog::general("Settings: ");
    enginelog::general(" - Repeat: " + describe(root_->iterations()));
    enginelog::general(" - Stop on Fail: " + describe(root_->stopOnFail()));
    enginelog::general(" - Automatic Logging: " + describe(root_->autoLogging()));
    enginelog::general(" - Dump Logs on Fail: " + describe(root_->dumpLogOnFail()));
    enginelog::general(" - Log Dump Frequency: " + describe(root_->dumpLogFrequency()));
    enginelog::general(" ");
}

void DMRunWalk::walkIteration() {
    previous_.reset();
    skipped_.reset();
    position_ = 1;
    while (position_ < nodes_.size()) {
        if (manager_.stopTest()) {
            flush();
            manager_.reportStop();
            break;
        }
        const auto node = nodes_[position_];
        if (endPutOff_)
            unannounced_.push_back(node);
        else
            announce(node);
        startSaved_ = false;
        manager_.executingStepCount_.store(DMStepExecution::saturatedCount(static_cast<std::int64_t>(position_)));
        if (!node->startDate()) node->setStartDate(Date::now());

        if (node->isGroup()) {
            groupHeader(node);
        } else {
            otherNode(node);
            failureHandling(node);
        }
        closeEndedGroups(node);
        // Everything a step changed (its result, its status, its groups') is saved before the
        // next step starts; nothing changed, no transaction.  A step that ran saved its start:
        // its end goes with the next save, which is the next step's start when nothing reads the
        // store in between (a group header's status waits for that save as well).  A step that
        // did not run is saved here.
        if (!node->isGroup()) {
            if (startSaved_)
                endPutOff_ = true;
            else
                flush();
        }
        ++position_;
    }
}

void DMRunWalk::groupHeader(const HeaderPtr& group) {
    {
        std::lock_guard lock(manager_.m_);
        manager_.groupTestNodes_.insert(manager_.groupTestNodes_.begin(), group);
        const auto iterations = iterationsOf(group);
        group->setRemainingIterations(iterations);
        auto status = group->isDisabled() ? run_status::kSkip : run_status::kRunning;

        bool passedOver = false;
        const auto runIf = group->runIf();
        if (runIf == std::optional<std::string>(kRunIfPreviousFailOrSkip)) {
            passedOver = previous_ && !isOneOf(overallStatus(previous_), {run_status::kFailed, run_status::kSkip,
                                                                          run_status::kVerificationFailed});
        } else if (runIf == std::optional<std::string>(kRunIfPreviousPassOrWarning)) {
            passedOver = previous_ && !isOneOf(overallStatus(previous_), {run_status::kPass, run_status::kWarning});
        }
        // A group with no passes to make is passed over like one whose condition failed.
        if (iterations == 0) passedOver = true;
        if (passedOver) {
            status = run_status::kSkip;
            // Inside a group already passed over, that group stays the one whose end clears it.
            if (!skippedGroupIsOpen()) skipped_ = group;
        }
        setStatus(group, status);
    }
    // Saved by the next save of the walk: the first step's start, or the end of this node.
}

void DMRunWalk::otherNode(const HeaderPtr& node) {
    bool skippedOpen = false;
    {
        std::lock_guard lock(manager_.m_);
        skippedOpen = skippedGroupIsOpen();
    }
    const auto addSkipped = [&] {
        manager_.totalStepsSkipped_.store(
            DMStepExecution::saturatedCount(manager_.totalStepsSkipped_.load() + iterationsOf(node)));
    };

    if (node->isStep() && !node->isDisabled() && !skippedOpen) {
        bool skip = false;
        bool cleared = false;
        const auto runIf = node->runIf();
        const bool previousIsBareGroup = previous_ && previous_->isGroup() && !previous_->hasResults();
        if (runIf == std::optional<std::string>(kRunIfAlways)) {
            cleared = true;
        } else if (runIf == std::optional<std::string>(kRunIfPreviousFailOrSkip)) {
            if (previousIsBareGroup) {
                skip = statusOf(previous_) && !isOneOf(*statusOf(previous_), {run_status::kFailed, run_status::kSkip});
            } else if (previous_) {
                skip = !isOneOf(lastRecordStatus(previous_),
                                {run_status::kFailed, run_status::kSkip, run_status::kVerificationFailed});
                cleared = !skip;
            }
        } else {
            if (previousIsBareGroup) {
                skip = statusOf(previous_) && !isOneOf(*statusOf(previous_), {run_status::kPass, run_status::kWarning});
            } else if (previous_) {
                skip = !isOneOf(lastRecordStatus(previous_), {run_status::kPass, run_status::kWarning});
                cleared = !skip;
            }
        }
        if (skip) {
            setStatus(node, run_status::kSkip);
            addSkipped();
        } else if (cleared) {
            setStatus(node, run_status::kNotScheduled);
        }

        if (statusOf(node) == run_status::kSkip) {
            addSkipRecord(node);
            return;
        }
        if (!waitForPendingPause(node)) return;  // stopped while paused: the step does not run
        manager_.executeAPIInTest(node);
        const auto stepStatus = overallStatus(node);
        if (runStatus_ != run_status::kFailed && isOneOf(stepStatus, {run_status::kWarning, run_status::kFailed}))
            runStatus_ = stepStatus;
        return;
    }

    if ((node->isStep() && node->isDisabled()) || skippedOpen) {
        setStatus(node, run_status::kSkip);
        addSkipped();
        if (!node->isDisabled()) addSkipRecord(node);
    }
}

void DMRunWalk::failureHandling(const HeaderPtr& node) {
    if (overallStatus(node) != run_status::kFailed) return;
    std::lock_guard lock(manager_.m_);
    const auto group = manager_.groupTestNodes_.front();
    if (!statusOf(group) || !isOneOf(*statusOf(group), {run_status::kPass, run_status::kFailed, run_status::kRunning,
                                                        run_status::kPaused, run_status::kWarning}))
        return;
    if (handlesFailureAs(group, kHandleFailureAsWarning)) {
        setStatus(group, run_status::kWarning);
    } else if (handlesFailureAs(group, kHandleFailureAsFailure)) {
        setStatus(group, run_status::kFailed);
        const auto failCount = node->failCount().value_or(0);
        const auto stopOnFailCount = node->stopOnFailCount().value_or(0);
        if (group->stopOnFail().value_or(false) && failCount > 0) {
            if (group == root_)
                manager_.setStopTest(true);
            else if (!skippedGroupIsOpen())
                skipped_ = group;
        } else if (failCount > 0 && stopOnFailCount > 0 && failCount >= stopOnFailCount) {
            setStatus(root_, run_status::kStopped);
            manager_.setStopTest(true);
        }
    }
}

void DMRunWalk::closeEndedGroups(const HeaderPtr& node) {
    const HeaderPtr next = position_ + 1 < nodes_.size() ? nodes_[position_ + 1] : nullptr;
    bool closed = false;
    bool repeated = false;
    {
        std::lock_guard lock(manager_.m_);
        auto& groups = manager_.groupTestNodes_;
        while (!groups.empty() && groups.front() != root_) {
            const auto group = groups.front();
            if (next && next->parentid() && next->parentid() == group->identifier()) break;  // its pass goes on

            // The group's pass over its children is complete.  A group without children has no
            // pass to repeat.
            const bool hasChildren = positionOf(group) < position_;
            if (hasChildren)
                countDown(group);
            else
                group->setRemainingIterations(0);
            const auto status = overallStatus(group);
            std::int64_t passStatus = run_status::kPass;
            if (status == run_status::kFailed && handlesFailureAs(group, kHandleFailureAsWarning))
                passStatus = run_status::kWarning;
            else if (status == run_status::kFailed && handlesFailureAs(group, kHandleFailureAsFailure))
                passStatus = run_status::kFailed;
            else if (status == run_status::kWarning)
                passStatus = run_status::kWarning;
            else if (skippedGroupIsOpen())
                setStatus(group, run_status::kSkip);

            if (passStatus != run_status::kPass)
                manager_.propagateTestStatus(static_cast<std::int32_t>(passStatus), groups, false);
            if (hasChildren && group->remainingIterations().value_or(0) > 0 && !skippedGroupIsOpen()) {
                position_ = positionOf(group);  // on with its first child
                repeated = true;
                break;
            }

            groups.erase(groups.begin());
            if (group == skipped_) skipped_.reset();
            group->setStopDate(Date::now());
            if (isOneOf(overallStatus(group), {run_status::kRunning, run_status::kPaused}))
                setStatus(group, run_status::kPass);
            previous_ = group;
            closed = true;
            const auto rootIdentifier = root_->identifier();
            if (next && group->parentid() == rootIdentifier && next->parentid() == rootIdentifier &&
                root_->stopOnFail().value_or(false) && overallStatus(group) == run_status::kFailed)
                manager_.setStopTest(true);
        }
        // A step whose group goes on (or a top-level step) becomes the node the next one is judged
        // by, unless it lies in a group passed over.
        if (!closed && !repeated && !node->isGroup() && (groups.front() == root_ || !skipped_)) previous_ = node;
    }
}

bool DMRunWalk::waitForPendingPause(const HeaderPtr& step) {
    std::shared_ptr<platform::dispatch::Semaphore> semaphore;
    {
        std::lock_guard lock(manager_.m_);
        semaphore = manager_.pauseSemaphore_;
        if (semaphore && manager_.stopTest()) {
            // A stop already came: the pause is over before it began.
            manager_.pauseSemaphore_.reset();
            return false;
        }
    }
    if (!semaphore) return true;
    const auto before = statusOf(step);
    setStatus(step, run_status::kPaused);
    flush();
    semaphore->wait();  // a resume signals it, and so does a stop
    bool stopped = false;
    {
        std::lock_guard lock(manager_.m_);
        manager_.pauseSemaphore_.reset();
        stopped = manager_.stopTest();
        auto& groups = manager_.groupTestNodes_;
        if (!groups.empty() && statusOf(groups.front()) == run_status::kPaused) {
            setStatus(groups.front(), run_status::kRunning);
            manager_.propagateTestStatus(static_cast<std::int32_t>(run_status::kRunning), groups, true);
        }
    }
    // A step the stop kept from running keeps the status it had before the pause.
    if (stopped) setStatus(step, before.value_or(run_status::kNotScheduled));
    flush();
    return !stopped;
}

void DMRunWalk::addSkipRecord(const HeaderPtr& node) {
    auto record = trelmo::TestUtilities::addResultToTest(node);
    if (record) {
        const auto now = Date::now();
        record->setCurrentIterationStartDate(now);
        record->setCurrentIterationStopDate(now);
        const auto bytes = platform::foundation::archive(Value(kStepSkippedText));
        record->setActual(platform::foundation::Data(bytes.begin(), bytes.end()));
        record->setResult(run_status::kSkip);
    }
}

void DMRunWalk::endRoot() {
    root_->setStopDate(Date::now());
    platform::foundation::Array results;
    {
        // The end is decided in one hold of the lock with the open groups, the stop flag and a
        // pending pause cleared: a stop or pause request that comes after it finds no walk to act
        // on and cannot turn the finished root into a stopping one.
        std::lock_guard lock(manager_.m_);
        if (manager_.stopTest() && statusOf(root_) == run_status::kStopping) runStatus_ = run_status::kStopped;
        results = manager_.testCaseResults_;
        auto finalStatus = runStatus_;
        // A root that executed no step iteration has passed nothing.
        if (runStatus_ == run_status::kRunning)
            finalStatus = results.empty() ? run_status::kNoStatus : run_status::kPass;
        setStatus(root_, finalStatus);
        manager_.groupTestNodes_.clear();
        manager_.runApis_.reset();
        manager_.setStopTest(false);
        manager_.pauseSemaphore_.reset();
    }
    manager_.saveAtStepStart_ = nullptr;
    flush();
    DataManager::sharedInstance().checkpointStore();
    platform::dispatch::Queue::main()->async([manager = manager_.shared_from_this(), results = std::move(results)] {
        if (auto delegate = manager->delegate()) delegate->testCompletedWithResults(results);
    });
}

bool DMRunWalk::skippedGroupIsOpen() const {
    if (!skipped_) return false;
    const auto& groups = manager_.groupTestNodes_;
    return std::find(groups.begin(), groups.end(), skipped_) != groups.end();
}

std::size_t DMRunWalk::positionOf(const HeaderPtr& node) const {
    auto it = positions_.find(node.get());
    return it == positions_.end() ? 0 : it->second;
}

// --- The manager's side --------------------------------------------------------------------------

void DMTestManager::runTestWithIdentifier(const std::string& rootIdentifier) {
    std::string next = rootIdentifier;
    for (bool more = true; more;) {
        DMRunWalk(*this).walk(next);
        {
            std::lock_guard lock(m_);
            runningRootIdentifier_.reset();
            runningTestStartDate_.reset();
            runApis_.reset();
            setStopTest(false);
            more = !scheduledRootIdentifiers_.empty();
            if (more) {
                // Claimed under the lock, so that no scheduling call starts a walk beside this one.
                next = scheduledRootIdentifiers_.front();
                scheduledRootIdentifiers_.pop_front();
                runningRootIdentifier_ = next;
            }
        }
        setIdleTimerDisabled(false);
    }
}

}  // namespace vetrix
