/*
 * Supplies the steps that a concrete stress test strings together on its worker. beginRecord comes
 * first and resets the record and the outcome; each awaitOperation then ends either in checkTiming
 * or in a time-out report, and replyWithRecord closes the iteration. Reports and the reply work on
 * copies of the record and run without the lock, so their receivers may call record() again.
 */
#include "app/stress/StressTest.h"

#include <chrono>
#include <optional>

#include "app/stress/Model.h"
#include "platform/dispatch/Sleep.h"
#include "platform/foundation/Value.h"
#include "platform/oslog/LogHandle.h"

namespace vetrix {

namespace dispatch = platform::dispatch;

StressIterationRecord StressTest::record() const {
    std::lock_guard lock(m_);
    return record_;
}

void StressTest::checkTiming(const std::string& name, const StressIterationRecord& forDict) {
    const std::string key = name == keys_.firstName ? keys_.firstKey : keys_.secondKey;
    const std::optional<double> time = forDict[key].number();
    if (!time) {
        Model::sharedInstance().writeStressLog("Reached Time Check without storing time: " + name + " - " +
                                               forDict.description());
        return;
    }
    // The thresholds are held weakly: once their owner has let them go, the check ends without a
    // report.
    const auto thresholds = thresholds_.lock();
    if (!thresholds) return;
    std::optional<double> reached;
    // The last match wins, so the ascending order matters: with 1, 2 and 5 a time of 3.2 passes 1
    // and 2 and reports 2, while the order 5, 2, 1 would report 1.
    for (const double threshold : *thresholds) {
        if (*time >= threshold) reached = threshold;
    }
    if (!reached) return;
    if (auto d = delegate()) d->recordThreshold(*reached, name, forDict);
}

void StressTest::beginRecord(platform::foundation::Dictionary entries, const std::vector<std::string>& keys) {
    using platform::foundation::Value;
    entries["date"] = Value(Model::sharedInstance().stringFromDate(platform::foundation::Date::now()));
    // Counted from one, so testCount 0 is stored as 1. Widening before the addition keeps the
    // largest 32-bit count from overflowing.
    entries["testNum"] = Value(std::int64_t{testCount_} + 1);
    std::vector<std::string> sorted{"date", "testNum"};
    sorted.insert(sorted.end(), keys.begin(), keys.end());
    std::lock_guard lock(m_);
    record_ = StressIterationRecord(std::move(entries), sorted);
    success_ = false;
}

void StressTest::replyWithRecord(const Reply& reply) const {
    StressIterationRecord snapshot;
    bool outcome = false;
    {
        std::lock_guard lock(m_);
        snapshot = record_;
        outcome = success_;
    }
    if (reply) reply(snapshot, testCount_, outcome);
}

void StressTest::consoleLog(std::string_view line) {
    // Made on the first call and kept; the language makes the initialisation of a function's
    // static safe between threads.
    static const auto handle = platform::oslog::LogHandle::make(kConsoleSubsystem, kConsoleCategory);
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

bool StressTest::waitForOperation(dispatch::Semaphore& signal) const {
    return signal.waitFor(dispatch::durationFromSeconds(timeout_));
}

void StressTest::awaitOperation(dispatch::Semaphore& signal, const std::string& name,
                                const std::function<void()>& onTimeout) {
    if (waitForOperation(signal)) {
        checkTiming(name, record());
        return;
    }
    StressIterationRecord snapshot;
    {
        // The callback must not call record() or anything else that takes m_, as the mutex is not
        // recursive. Flags and snapshot share one locked stretch, so no completion can change the
        // record between them.
        std::lock_guard lock(m_);
        onTimeout();
        snapshot = record_;
    }
    reportTimeout(name, snapshot);
}

void StressTest::pause() const {
    if (delay_ != 0) dispatch::sleepFor(dispatch::durationFromSeconds(delay_));
}

dispatch::Clock::TimePoint StressTest::startTime() { return dispatch::clock().now(); }

double StressTest::secondsSince(dispatch::Clock::TimePoint start) {
    return std::chrono::duration<double>(dispatch::clock().now() - start).count();
}

void StressTest::reportFailure(const StressIterationRecord& dict, const std::string& key) const {
    if (auto d = delegate()) d->recordFailureWithDict(dict, key);
}

void StressTest::reportMismatch(const StressIterationRecord& dict) const {
    if (auto d = delegate()) d->recordMismatchWithDict(dict);
}

void StressTest::reportTimeout(const std::string& name, const StressIterationRecord& dict) const {
    if (auto d = delegate()) d->recordTimeoutOn(name, dict);
}

}  // namespace vetrix
