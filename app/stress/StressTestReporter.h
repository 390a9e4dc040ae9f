#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/stress/StressIterationRecord.h"

namespace vetrix {

// The record lists of one operation name by threshold: one list per threshold value of the
// set-up (found by numeric value) and one under "Timed Out".
struct StressThresholdLists {
    static constexpr const char* kTimedOut = "Timed Out";

    // In the set-up's order; a value given twice has one list.
    std::vector<std::pair<double, std::vector<StressIterationRecord>>> byThreshold;
    std::vector<StressIterationRecord> timedOut;

    // The list of `threshold`, nothing when the set-up did not name it.
    const std::vector<StressIterationRecord>* forThreshold(double threshold) const;
    std::vector<StressIterationRecord>* forThreshold(double threshold);
};

// The one store of stress results in the process.  A run sets it up with its thresholds and
// operation names; its tests add measured times and its controller adds the records of failed,
// slow, timed-out and mismatched operations; at the end the analysis turns each name's times into
// a StressAnalysisEntry (minimum, maximum, 50th, 95th and 99th percentile, count), written to the
// stress log.  Results outlive a run until the next set-up or clear.
//
// Threads.  Adds come from the home framework's queue and the run's worker, reads from the main
// queue: every operation holds the store's one lock for its whole length, and readers get copies.
// Stored records are snapshots (copies) of those handed in.
class StressTestReporter {
public:
    using RecordList = std::vector<StressIterationRecord>;

    static StressTestReporter& shared();

    // Prepares the store for a run: `keys` become the current names, each with empty failed,
    // time and threshold lists; the threshold lists of earlier names go, their failed and time
    // lists stay readable.  An empty `keys` leaves the failed, time and mismatch lists alone.
    // `failureOnlyKeys` name operations whose failures the run reports without timing them (a
    // pairing run's read): each gets an empty failed list, cleared with the others, and no
    // analysis entry.
    void setupWithThresholds(const std::vector<double>& thresholds, const std::vector<std::string>& andKeys,
                             const std::vector<std::string>& failureOnlyKeys = {});

    // Appends `time` (seconds) to the name's list and, for any name but "Combined Iteration
    // Times", to "Per Operation Times"; a list the set-up did not make is skipped.
    void addTimeResult(double time, const std::string& forKey);
    // Record adds: a copy of `record` goes to the list named; a list the current set-up did not
    // make (an unknown name or threshold, or no set-up yet) drops it.
    void addFailedResult(const StressIterationRecord& record, const std::string& forKey);
    void addTimingResult(const StressIterationRecord& record, double forThreshold, const std::string& forKey);
    void addTimeoutResult(const StressIterationRecord& record, const std::string& forKey);
    void addMismatch(const StressIterationRecord& record);

    // Copies of the lists; nothing where there is none.
    std::optional<RecordList> failedForKey(const std::string& key) const;
    std::optional<StressThresholdLists> timingForKey(const std::string& key) const;
    std::optional<std::vector<double>> timeResultsForKey(const std::string& key) const;
    std::optional<RecordList> mismatch() const;
    std::vector<StressAnalysisEntry> analysis() const;
    std::vector<std::string> currentKeys() const;
    bool analysisUpToDate() const;

    // Empties the failed and time lists of the current names (the failure-only lists included)
    // and the mismatch list and the analysis; the threshold lists stay until the next set-up.
    void clearAllResults();
    // Analyses the times of each current name, in the set-up's order: fewer than six give
    // {"state": name, "Failure": "Too Little Data"}; otherwise "min", "max", "p50", "p95", "p99"
    // ("%.6f s") and "count" ("%lu tests").  Each entry goes to the stress log and the system log.
    void analyzeData();
    // The analysis, first recomputed when times were added since it was made.
    std::vector<StressAnalysisEntry> summarizedResults();

    // Tests: the store as at the start of the process.
    void resetForTesting();

private:
    StressTestReporter() = default;
    void analyzeLocked();

    mutable std::mutex m_;  // guards everything below
    std::map<std::string, RecordList> failed_;
    std::map<std::string, StressThresholdLists> timing_;
    std::map<std::string, std::vector<double>> timeResults_;
    std::optional<RecordList> mismatch_;
    std::vector<StressAnalysisEntry> analysis_;
    std::vector<std::string> currentKeys_;
    std::vector<std::string> failureOnlyKeys_;
    bool analysisUpToDate_ = false;
};

}  // namespace vetrix
