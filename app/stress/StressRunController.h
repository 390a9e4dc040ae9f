#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/stress/StressIterationRecord.h"
#include "app/stress/StressTest.h"
#include "app/stress/StressTestDelegate.h"
#include "app/stress/TestReport.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// The record a run writes to the stress log when it starts: "home", "characteristics" or
// "accessory", "duration" or "iterations", "delay", "timeout", "thresholds" (an entry without a
// value left out; never the setup code).  Not kept.
using StressRunSettings = StressIterationRecord;
// The three texts of a run's progress: "success" (percent of the finished iterations that
// succeeded, "%.3f", "nan" before the first has finished), "completed" and "total" (counts, or
// duration texts in duration mode).
using StressRunStatus = StressIterationRecord;

// What the three stress run controllers share: their settings, the run loop with its pause,
// resume and reset, the records of a run, and the reports of the iterations.  A member names its
// target and its test (see the hooks below).
//
// A run repeats the member's iteration on a worker of the global default-priority queue, one
// iteration at a time, for a count of iterations or until the summed iteration times reach a
// duration; each iteration is a fresh test object whose reply is awaited at most the member's
// guard time.  The loop tells the delegate of each finished iteration and of the end of the run,
// has the result store analyse the run's times and writes its start, stop and status lines to the
// stress log.
//
// One loop per controller, always.  A pause (abortRun) lets the iteration in progress finish; a
// resume meanwhile cancels the pause, and a reset meanwhile is carried out by the loop after its
// closing lines, so that no iteration is counted after a reset.  A start while a loop still runs
// is refused.
//
// Threads.  Settings, start, pause, resume, reset and status come from the main queue; the loop
// runs on its worker; the reports of the tests arrive on the worker and on the home framework's
// queue.  Everything below sits behind the controller's one lock; the delegate, the logs, the
// framework and the tests are called with it released.
class StressRunController : public TestReport, public std::enable_shared_from_this<StressRunController> {
public:
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;

    ~StressRunController() override = default;
    StressRunController(const StressRunController&) = delete;
    StressRunController& operator=(const StressRunController&) = delete;

    // --- Settings ---------------------------------------------------------------------------------
    // The time-out of each operation of an iteration, in seconds (60 at first); 0 refuses a start.
    double timeout() const;
    void setTimeout(double seconds);
    // The pause after each operation, in seconds (1 at first).
    double delay() const;
    void setDelay(double seconds);
    // The run's time thresholds in seconds, kept in ascending order; nothing until set.
    std::optional<std::vector<double>> timeoutThresholds() const;
    void setTimeoutThresholds(std::vector<double> thresholds);
    // True: the run lasts timeDuration() seconds of iteration time; false: numIterations()
    // iterations.
    bool durationMode() const;
    void setDurationMode(bool on);
    std::int64_t numIterations() const;
    void setNumIterations(std::int64_t count);
    std::int64_t timeDuration() const;
    void setTimeDuration(std::int64_t seconds);
    HomeRef home() const;
    void setHome(HomeRef home);
    AccessoryRef acc() const;
    void setAcc(AccessoryRef accessory);
    // Held weakly: a screen that has gone receives nothing.
    void setDelegate(std::weak_ptr<StressTestDelegate> delegate);

    // --- Run control ------------------------------------------------------------------------------
    // True from the start of the first iteration until the loop ends.
    bool running() const;
    // True from a start or resume until the loop has written its closing lines and let go (a
    // start meanwhile is refused).
    bool loopActive() const;
    // Pause: the iteration in progress finishes, then the loop ends without testsCompleted.
    void abortRun();
    // Carries on from the counters as they stand, without a new store set-up or settings line.
    void resumeRun();
    // Back to idle: counters 0, the store's results of the run cleared.  While a loop runs it is
    // stopped as by abortRun and the reset is made once it has ended.
    void resetRun();

    // --- Records ----------------------------------------------------------------------------------
    StressRunStatus getStatus() const;
    // "1d, 1h, 1m, 1s": the whole days, hours and minutes that are not 0 and always the seconds.
    static std::string stringForTimeInterval(double seconds);
    // Appends the run's settings record to the stress log.
    void storeState() const;

    // --- TestReport -------------------------------------------------------------------------------
    // Each files the record in the result store and writes "<text> - <record without 'sorted'>"
    // to the stress log and the system log, the text naming the member's subject.
    void recordFailureWithDict(const StressIterationRecord& dict, const std::string& forKey) override;
    void recordMismatchWithDict(const StressIterationRecord& dict) override;
    void recordTimeoutOn(const std::string& name, const StressIterationRecord& withDict) override;
    void recordThreshold(double threshold, const std::string& onType, const StressIterationRecord& withDict) override;

    // The iteration number (counted from 0) and the settings each test is handed.
    struct IterationSettings {
        std::int32_t testCount = 0;
        double timeout = 0;
        double delay = 0;
        std::shared_ptr<const std::vector<double>> thresholds;
    };

protected:
    StressRunController() = default;

    // The checks and the set-up shared by the members' start operations: no loop running, the
    // inputs present (`hasInputsLocked`, asked with the lock held), a time-out, a count or a
    // duration, then the targets (`collect` gathers them; false refuses).  On success: store
    // set-up, settings line, loop started.  A refused start writes nothing and leaves the store
    // alone.
    bool start(const std::function<bool()>& hasInputsLocked, const std::function<bool()>& collect);

    // Gives `test` the iteration's settings and this controller as its report.
    void prepare(StressTest& test, const IterationSettings& settings);
    // Appends `line` to the stress log and writes it to the system log.
    static void logBoth(const std::string& line);

    // Held behind the lock by the members for their own fields too.
    mutable std::mutex m_;
    // Settings, behind m_; the members read their inputs under it.
    double timeout_ = 60;
    double delay_ = 1;
    std::shared_ptr<const std::vector<double>> thresholds_;
    bool durationMode_ = false;
    std::int64_t numIterations_ = 0;
    std::int64_t timeDuration_ = 0;
    HomeRef home_;
    AccessoryRef acc_;
    std::weak_ptr<StressTestDelegate> delegate_;

private:
    // --- What a member adds -----------------------------------------------------------------------
    // The operation names the store sets up, in order, and those whose failures it keeps only.
    virtual std::vector<std::string> operationNames() const = 0;
    virtual std::vector<std::string> failureOnlyNames() const { return {}; }
    // The member's target entries of the settings record ("home", "characteristics", "accessory").
    virtual void addTargets(StressRunSettings& settings) const = 0;
    // The longest wait for an iteration's reply, in seconds, given the time-out and the delay.
    virtual double guardTime(double timeout, double delay) const = 0;
    virtual const char* startText() const = 0;
    virtual const char* stopText() const = 0;
    // Runs one iteration: a new test with `settings`, its run operation with `reply`.
    virtual void runIteration(const IterationSettings& settings, const StressTest::Reply& reply) = 0;
    // What the report lines name, and the failure text after it.
    virtual std::string subject() const = 0;
    virtual const char* failureText() const = 0;
    // Whether mismatches are filed and logged (a characteristic run's only).
    virtual bool keepsMismatches() const { return false; }

    void startEngine();
    void runEngine();
    bool testDone();
    void replied(const StressIterationRecord& record, std::int32_t number, bool success);
    void resetCountersLocked();
    StressRunStatus statusLocked() const;
    void report(const std::string& text, const StressIterationRecord& record);
    std::shared_ptr<StressTestDelegate> delegate() const;

    // Run state, behind m_.
    bool shouldContinue_ = false;  // the loop goes on while it is set
    bool isRunning_ = false;
    std::int64_t testCount_ = 0;
    std::int64_t successCount_ = 0;
    double completedTime_ = 0;
    bool loopActive_ = false;   // a loop has been submitted and has not yet ended
    bool leaving_ = false;      // the loop has decided to end and is writing its closing lines
    bool pendingReset_ = false;  // a reset asked while the loop ran, made when it ends
    bool resumeAfter_ = false;   // a resume asked while the loop was leaving: it goes round again
};

// The one instance of a run controller in the process, made on first use; a test reset puts a
// new one in its place (the old one lives on while its loop still holds it).
template <typename T>
class SharedController {
public:
    explicit SharedController(std::function<std::shared_ptr<T>()> make) : make_(std::move(make)), instance_(make_()) {}
    std::shared_ptr<T> get() const {
        std::lock_guard lock(m_);
        return instance_;
    }
    void renew() {
        auto fresh = make_();
        std::lock_guard lock(m_);
        instance_ = std::move(fresh);
    }

private:
    std::function<std::shared_ptr<T>()> make_;
    mutable std::mutex m_;
    std::shared_ptr<T> instance_;
};

}  // namespace vetrix
