/*
 * Runs a stress test's iterations one after another on a background worker and keeps the run's
 * counters, log lines and results. start checks the settings, prepares the result store and
 * submits runEngine, which asks testDone before each iteration, gives the member a snapshot of the
 * settings and waits for the reply. Pausing, resuming and resetting steer that loop through flags
 * behind m_, read by testDone and at the end of runEngine. The tests report through the record
 * methods, which file a record and then log it.
 */
#include "app/stress/StressRunController.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/stress/Model.h"
#include "app/stress/StressTestReporter.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Sleep.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"

namespace vetrix {

namespace dispatch = platform::dispatch;
using platform::foundation::Array;
using platform::foundation::Value;

namespace {

void systemLog(const std::string& line) { trelmo::logToFacility("GENERAL", platform::oslog::LogType::Info, line); }

// "%.3f" with a point whatever the locale.
std::string threeDecimals(double value) {
    // NaN and a failed conversion both give "nan"; a value with more than 60 digits before the
    // point does not fit the buffer.
    if (std::isnan(value)) return "nan";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

// --- Settings -----------------------------------------------------------------------------------

double StressRunController::timeout() const {
    std::lock_guard lock(m_);
    return timeout_;
}
void StressRunController::setTimeout(double seconds) {
    std::lock_guard lock(m_);
    timeout_ = seconds;
}
double StressRunController::delay() const {
    std::lock_guard lock(m_);
    return delay_;
}
void StressRunController::setDelay(double seconds) {
    std::lock_guard lock(m_);
    delay_ = seconds;
}
std::optional<std::vector<double>> StressRunController::timeoutThresholds() const {
    std::lock_guard lock(m_);
    if (!thresholds_) return std::nullopt;
    return *thresholds_;
}
// Sorting happens before the lock is taken. The new list replaces the pointer and leaves the
// former vector as it was, so an iteration that took its settings earlier keeps reading an
// unchanged list.
void StressRunController::setTimeoutThresholds(std::vector<double> thresholds) {
    std::sort(thresholds.begin(), thresholds.end());
    auto sorted = std::make_shared<const std::vector<double>>(std::move(thresholds));
    std::lock_guard lock(m_);
    thresholds_ = std::move(sorted);
}
bool StressRunController::durationMode() const {
    std::lock_guard lock(m_);
    return durationMode_;
}
void StressRunController::setDurationMode(bool on) {
    std::lock_guard lock(m_);
    durationMode_ = on;
}
std::int64_t StressRunController::numIterations() const {
    std::lock_guard lock(m_);
    return numIterations_;
}
void StressRunController::setNumIterations(std::int64_t count) {
    std::lock_guard lock(m_);
    numIterations_ = count;
}
std::int64_t StressRunController::timeDuration() const {
    std::lock_guard lock(m_);
    return timeDuration_;
}
void StressRunController::setTimeDuration(std::int64_t seconds) {
    std::lock_guard lock(m_);
    timeDuration_ = seconds;
}
StressRunController::HomeRef StressRunController::home() const {
    std::lock_guard lock(m_);
    return home_;
}
void StressRunController::setHome(HomeRef home) {
    std::lock_guard lock(m_);
    home_ = std::move(home);
}
StressRunController::AccessoryRef StressRunController::acc() const {
    std::lock_guard lock(m_);
    return acc_;
}
void StressRunController::setAcc(AccessoryRef accessory) {
    std::lock_guard lock(m_);
    acc_ = std::move(accessory);
}
void StressRunController::setDelegate(std::weak_ptr<StressTestDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}
// The weak reference becomes an owning one under the lock, so the caller can release m_ and still
// call a delegate that stays alive for the whole call.
std::shared_ptr<StressTestDelegate> StressRunController::delegate() const {
    std::lock_guard lock(m_);
    return delegate_.lock();
}

// --- Start and the loop -------------------------------------------------------------------------

bool StressRunController::start(const std::function<bool()>& hasInputsLocked, const std::function<bool()>& collect) {
    {
        std::lock_guard lock(m_);
        if (loopActive_) return false;
        // Runs with m_ held, and std::mutex is not recursive: the callback must read the fields
        // directly, since a getter such as home() would lock again.
        if (!hasInputsLocked()) return false;
        if (timeout_ == 0) return false;
        if (durationMode_ ? timeDuration_ == 0 : numIterations_ == 0) return false;
    }
    // The lock is released by now, so collect may use the locking getters. loopActive_ is not set
    // until startEngine, which is why starts have to come one at a time from the same queue.
    if (!collect()) return false;
    std::vector<double> thresholds;
    if (auto list = timeoutThresholds()) thresholds = std::move(*list);
    StressTestReporter::shared().setupWithThresholds(thresholds, operationNames(), failureOnlyNames());
    storeState();
    startEngine();
    return true;
}

void StressRunController::startEngine() {
    std::lock_guard lock(m_);
    testCount_ = 0;
    successCount_ = 0;
    // The stop flag is set here rather than by the loop, so that a pause before the worker
    // picks the loop up is not lost.
    shouldContinue_ = true;
    loopActive_ = true;
    leaving_ = pendingReset_ = resumeAfter_ = false;
    // The captured shared_ptr keeps the controller alive until runEngine returns; shared_from_this
    // requires that a shared_ptr already owns it.
    dispatch::Queue::global(dispatch::Priority::Default)->async([self = shared_from_this()] { self->runEngine(); });
}

// Each turn of the outer loop is one stretch of iterations plus its closing lines. A resume that
// arrives during those lines makes it turn again on the same worker instead of submitting a second
// loop.
void StressRunController::runEngine() {
    for (;;) {
        logBoth(startText());
        while (!testDone()) {
            const auto t0 = dispatch::clock().now();
            IterationSettings settings;
            double guard = 0;
            {
                // One lock covers the whole snapshot, so the test and the guard time work from the
                // same time-out and delay; a setting changed later waits for the next iteration.
                // guardTime is called under the lock and must not take it.
                std::lock_guard lock(m_);
                isRunning_ = true;
                // A test counts in 32 bits; the controller in 64.
                settings.testCount = static_cast<std::int32_t>(testCount_);
                settings.timeout = timeout_;
                settings.delay = delay_;
                settings.thresholds = thresholds_;
                guard = guardTime(timeout_, delay_);
            }
            // Each iteration has its own semaphore, shared with its reply. A reply that comes
            // after the wait has ended signals that old semaphore and cannot wake the wait of a
            // later iteration.
            auto signal = dispatch::Semaphore::make();
            std::weak_ptr<StressRunController> weak = shared_from_this();
            runIteration(settings, [weak, signal](const StressIterationRecord& record, std::int32_t number, bool ok) {
                // The success is counted before the signal, because the worker raises testCount_
                // once it wakes and replied would then take the reply for a late one.
                if (auto self = weak.lock()) self->replied(record, number, ok);
                signal->signal();
            });
            if (!signal->waitFor(dispatch::durationFromSeconds(guard)))
                logBoth("Test#" + std::to_string(settings.testCount) + " took too long to respond, skipping test");
            const double took = std::chrono::duration<double>(dispatch::clock().now() - t0).count();
            {
                // An iteration given up on counts as well, together with the time spent waiting.
                // Raising testCount_ is also what makes replied treat its outstanding reply as
                // late.
                std::lock_guard lock(m_);
                ++testCount_;
                completedTime_ += took;
            }
            if (auto d = delegate()) d->testFinished();
        }

        StressTestReporter::shared().analyzeData();
        {
            std::lock_guard lock(m_);
            isRunning_ = false;
        }
        Model::sharedInstance().writeStressLog(stopText());
        Model::sharedInstance().writeStressLog(getStatus().description());
        systemLog(stopText());

        {
            // Reset, resume and end are settled under one lock, so a request falls either before
            // the decision or after it. pendingReset_ and resumeAfter_ are not both set: resetRun
            // clears the second, and resumeRun leaves it alone while a reset is pending.
            std::lock_guard lock(m_);
            if (pendingReset_) {
                pendingReset_ = false;
                resetCountersLocked();
                // The store's lock is a leaf: it calls nothing back.
                StressTestReporter::shared().clearAllResults();
            }
            if (!resumeAfter_) {
                loopActive_ = leaving_ = false;
                return;
            }
            resumeAfter_ = leaving_ = false;
            shouldContinue_ = true;
        }
    }
}

// Records the decision to end in leaving_ under the lock that made it, so that resumeRun can tell
// a pause not yet seen from a loop already closing. A pause is checked first and ends the run
// without telling the delegate. The limit is tested between iterations: with a duration of 60 and
// iterations of 25 seconds, the sums 25 and 50 go on and 75 ends the run.
bool StressRunController::testDone() {
    {
        std::lock_guard lock(m_);
        if (!shouldContinue_) {
            leaving_ = true;
            return true;
        }
        const bool done =
            durationMode_ ? completedTime_ >= static_cast<double>(timeDuration_) : testCount_ >= numIterations_;
        if (!done) return false;
        leaving_ = true;
    }
    if (auto d = delegate()) d->testsCompleted();
    return true;
}

// testCount_ is the number of the iteration being waited for. If iteration 3 answers after the
// count has moved to 4, its success is not added and the record just goes to the log, once the
// lock is released.
void StressRunController::replied(const StressIterationRecord& record, std::int32_t number, bool success) {
    {
        std::lock_guard lock(m_);
        if (number == testCount_) {
            if (success) ++successCount_;
            return;
        }
    }
    logBoth("Test#" + std::to_string(number) + " responded late with report " + record.description());
}

// --- Pause, resume, reset -----------------------------------------------------------------------

void StressRunController::abortRun() {
    // testDone reads the flag between iterations, so the wait for the current reply is not cut
    // short.
    std::lock_guard lock(m_);
    shouldContinue_ = false;
}

// The effect depends on where the loop stands. With no loop it submits one, keeping the counters
// that startEngine would set to 0; with a loop already closing it leaves a request for runEngine;
// with a reset pending it does nothing, so the reset wins.
void StressRunController::resumeRun() {
    std::lock_guard lock(m_);
    if (!loopActive_) {
        shouldContinue_ = true;
        loopActive_ = true;
        leaving_ = pendingReset_ = resumeAfter_ = false;
        dispatch::Queue::global(dispatch::Priority::Default)->async([self = shared_from_this()] { self->runEngine(); });
    } else if (!leaving_ && !pendingReset_) {
        // The iteration in progress has not seen the pause yet: the loop simply goes on.
        shouldContinue_ = true;
    } else if (!pendingReset_) {
        resumeAfter_ = true;
    }
}

void StressRunController::resetRun() {
    {
        std::lock_guard lock(m_);
        // The running loop still adds to the counters, so clearing them now would carry the
        // current iteration into the fresh count. The end of runEngine does it instead, and a
        // resume asked earlier is dropped.
        if (loopActive_) {
            shouldContinue_ = false;
            resumeAfter_ = false;
            pendingReset_ = true;
            return;
        }
        resetCountersLocked();
    }
    StressTestReporter::shared().clearAllResults();
}

// The caller holds m_, which this must not lock again.
void StressRunController::resetCountersLocked() {
    isRunning_ = false;
    testCount_ = 0;
    successCount_ = 0;
    completedTime_ = 0;
}

bool StressRunController::running() const {
    std::lock_guard lock(m_);
    return isRunning_;
}

bool StressRunController::loopActive() const {
    std::lock_guard lock(m_);
    return loopActive_;
}

// --- Records ------------------------------------------------------------------------------------

StressRunStatus StressRunController::getStatus() const {
    std::lock_guard lock(m_);
    return statusLocked();
}

// The caller holds m_, so the counts belong to the same moment. With 2 successes in 3 finished
// iterations, "success" is "66.667".
StressRunStatus StressRunController::statusLocked() const {
    StressRunStatus status;
    // 0 / 0 before the first iteration has finished: not a number.
    status.set("success", Value(testCount_ == 0 ? std::string("nan")
                                                : threeDecimals(100.0 * static_cast<double>(successCount_) /
                                                                static_cast<double>(testCount_))));
    if (durationMode_) {
        status.set("completed", Value(stringForTimeInterval(completedTime_)));
        status.set("total", Value(stringForTimeInterval(static_cast<double>(timeDuration_))));
    } else {
        status.set("completed", Value(std::to_string(testCount_)));
        status.set("total", Value(std::to_string(numIterations_)));
    }
    return status;
}

// Takes out days, hours and minutes in turn and carries the remainder on. 93784.9 is cut to 93784:
// 1 day leaves 7384, 2 hours leave 184, 3 minutes leave 4, giving "1d, 2h, 3m, 4s". 3600 gives
// "1h, 0s".
std::string StressRunController::stringForTimeInterval(double seconds) {
    // Whole seconds in 32 bits, toward zero; held to that range.
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    std::int32_t t = 0;
    // Converting a double outside the target's range is undefined in C++, so the clamp comes
    // before the cast. NaN would pass through the clamp, hence the separate test that leaves t at
    // 0.
    if (!std::isnan(seconds)) t = static_cast<std::int32_t>(std::clamp(std::trunc(seconds), kLow, kHigh));
    const std::int32_t days = t / 86400;
    t %= 86400;
    const std::int32_t hours = t / 3600;
    t %= 3600;
    const std::int32_t minutes = t / 60;
    const std::int32_t secs = t % 60;
    std::string text;
    const auto add = [&text](std::int32_t n, char unit) {
        if (!text.empty()) text += ", ";
        text += std::to_string(n) + unit;
    };
    if (days != 0) add(days, 'd');
    if (hours != 0) add(hours, 'h');
    if (minutes != 0) add(minutes, 'm');
    add(secs, 's');
    return text;
}

void StressRunController::storeState() const {
    StressRunSettings settings;
    // Called before the lock is taken, so that a member can lock m_ to read its targets.
    addTargets(settings);
    {
        std::lock_guard lock(m_);
        if (durationMode_)
            settings.set("duration", Value(timeDuration_));
        else
            settings.set("iterations", Value(numIterations_));
        settings.set("delay", Value(delay_));
        settings.set("timeout", Value(timeout_));
        if (thresholds_) {
            Array list;
            for (const double t : *thresholds_) list.emplace_back(t);
            settings.set("thresholds", Value(std::move(list)));
        }
    }
    Model::sharedInstance().writeStressLog(settings.description());
}

// --- Reports ------------------------------------------------------------------------------------

void StressRunController::recordFailureWithDict(const StressIterationRecord& dict, const std::string& forKey) {
    const std::string text = subject() + " " + failureText();
    StressTestReporter::shared().addFailedResult(dict, forKey);
    report(text, dict);
}

void StressRunController::recordMismatchWithDict(const StressIterationRecord& dict) {
    // Without this the record would reach both the store and the logs for members that do not keep
    // mismatches.
    if (!keepsMismatches()) return;
    const std::string text = subject() + " has mismatched value";
    StressTestReporter::shared().addMismatch(dict);
    report(text, dict);
}

void StressRunController::recordTimeoutOn(const std::string& name, const StressIterationRecord& withDict) {
    const std::string text = subject() + " " + name + " Timed out";
    StressTestReporter::shared().addTimeoutResult(withDict, name);
    report(text, withDict);
}

void StressRunController::recordThreshold(double threshold, const std::string& onType,
                                          const StressIterationRecord& withDict) {
    const std::string text =
        subject() + " " + onType + " Exceeded Time Threshold " + platform::foundation::describe(Value(threshold));
    StressTestReporter::shared().addTimingResult(withDict, threshold, onType);
    report(text, withDict);
}

void StressRunController::report(const std::string& text, const StressIterationRecord& record) {
    StressIterationRecord copy;
    // The store has already been given the full record; the key order is left out of the logged
    // copy alone.
    for (const auto& [key, value] : record.entries()) {
        if (key != StressIterationRecord::kSorted) copy.set(key, value);
    }
    logBoth(text + " - " + copy.description());
}

// --- Helpers ------------------------------------------------------------------------------------

void StressRunController::prepare(StressTest& test, const IterationSettings& settings) {
    test.setTestCount(settings.testCount);
    test.setTimeout(settings.timeout);
    test.setDelay(settings.delay);
    test.setThresholds(settings.thresholds);
    // Makes this controller the receiver of the test's reports, which arrive in the record methods
    // above.
    test.setDelegate(std::static_pointer_cast<TestReport>(shared_from_this()));
}

void StressRunController::logBoth(const std::string& line) {
    Model::sharedInstance().writeStressLog(line);
    systemLog(line);
}

}  // namespace vetrix
