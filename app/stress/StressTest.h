#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/stress/StressIterationRecord.h"
#include "app/stress/TestReport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

// One iteration of a stress run.  The run controller makes a new test per iteration, sets its
// five properties, calls its run method once on the run's worker and lets it go after the reply.
// The test calls the home framework directly, times each operation, keeps one iteration record,
// reports problems to its delegate (TestReport), adds its times to the result store and ends with
// the reply.
//
// Threads.  The run method blocks the worker in its waits and pauses; completions arrive on the
// home framework's queue.  Both sides share the record, the flags and the measured times, which
// sit behind the test's one lock; reports, store adds and the reply get snapshots taken under it
// and are made after it is released.  Completions hold the test by shared_ptr, so a late one
// finds it alive after the reply.
//
// Times are differences of the platform clock's monotonic time: a step of the wall clock during
// a run (a time-zone or network time correction) changes no measured time, and an operation of
// exactly 2 s is not read as 1.9999998 s, as a difference of two wall times near 1.7e9 s can be.
// Record dates stay wall-clock dates.
class StressTest : public std::enable_shared_from_this<StressTest> {
public:
    using Thresholds = std::vector<double>;
    // The reply: the iteration's record, its number (testCount, not the record's "testNum") and
    // its outcome.  Called once, on the run thread, as the run method's last step.
    using Reply = std::function<void(const StressIterationRecord& record, std::int32_t testNum, bool success)>;

    virtual ~StressTest() = default;
    StressTest(const StressTest&) = delete;
    StressTest& operator=(const StressTest&) = delete;

    // The properties, set by the run controller before the run method.
    std::int32_t testCount() const { return testCount_; }
    void setTestCount(std::int32_t count) { testCount_ = count; }
    // The longest wait for each operation, in seconds.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }
    // The pause after each operation, in seconds; 0 for none.
    double delay() const { return delay_; }
    void setDelay(double seconds) { delay_ = seconds; }
    // The run's thresholds in seconds, ascending, owned by the run controller.
    void setThresholds(std::weak_ptr<const Thresholds> thresholds) { thresholds_ = std::move(thresholds); }
    // The run controller, which receives the reports; held weakly.
    void setDelegate(std::weak_ptr<TestReport> delegate) { delegate_ = std::move(delegate); }

    // The threshold check of operation `name` over `forDict`: the time under the operation's key
    // against the thresholds; one report of the largest threshold the time reaches, none when it
    // reaches none.  A record without the time gets a line in the stress log instead.
    void checkTiming(const std::string& name, const StressIterationRecord& forDict);

    // The record as it is now (a snapshot).
    StressIterationRecord record() const;

    // Where the iterations' progress lines ("Running test#0", "Stream Started") go: the platform's
    // console log, a system-log handle of this subsystem and category, at the default type.
    static constexpr const char* kConsoleSubsystem = "com.vetrix.stress";
    static constexpr const char* kConsoleCategory = "console";

protected:
    // Which record key holds the time of an operation: `firstKey` for `firstName`, else `secondKey`.
    struct TimeKeys {
        const char* firstName;
        const char* firstKey;
        const char* secondKey;
    };
    explicit StressTest(TimeKeys keys) : keys_(keys) {}

    // Waits on `signal` up to the time-out (seconds × 10^9 ns, the fraction dropped).  True when
    // it was signalled.
    bool waitForOperation(platform::dispatch::Semaphore& signal) const;
    // Waits for the operation `name` as waitForOperation does.  When the wait runs out,
    // `onTimeout` runs under the lock (it sets the test's flags) and the time-out is reported with
    // the record as it is then; when it completes, the threshold check of `name` runs.
    void awaitOperation(platform::dispatch::Semaphore& signal, const std::string& name,
                        const std::function<void()>& onTimeout);
    // The pause after an operation, when the delay is not 0.
    void pause() const;
    // The moment an operation is requested, and the seconds since then.
    static platform::dispatch::Clock::TimePoint startTime();
    static double secondsSince(platform::dispatch::Clock::TimePoint start);

    // This test as its own class, for the completions that hold it.
    template <typename T>
    std::shared_ptr<T> selfAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    // Opens the iteration: the record starts with "date" (now, as the stress model dates records),
    // "testNum" (testCount + 1) and then `entries`, shown in that order with `keys` after the
    // first two (a key may be listed without an entry); the outcome starts as unsuccessful.
    void beginRecord(platform::foundation::Dictionary entries, const std::vector<std::string>& keys);
    // Closes the iteration: hands the record and the outcome as they are now to `reply`.
    void replyWithRecord(const Reply& reply) const;
    // Writes `line` to the console log.
    static void consoleLog(std::string_view line);

    // Reports to the delegate, when it still exists; called with the lock released.
    void reportFailure(const StressIterationRecord& dict, const std::string& key) const;
    void reportMismatch(const StressIterationRecord& dict) const;
    void reportTimeout(const std::string& name, const StressIterationRecord& dict) const;

    mutable std::mutex m_;  // guards record_, success_ and the subclasses' flags and times
    StressIterationRecord record_;
    bool success_ = false;

private:
    std::shared_ptr<TestReport> delegate() const { return delegate_.lock(); }

    TimeKeys keys_;
    std::int32_t testCount_ = 0;
    double timeout_ = 0;
    double delay_ = 0;
    std::weak_ptr<const Thresholds> thresholds_;
    std::weak_ptr<TestReport> delegate_;
};

}  // namespace vetrix
