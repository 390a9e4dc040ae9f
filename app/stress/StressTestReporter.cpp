/*
 * Keeps the results of stress runs in maps keyed by operation name and turns the measured times
 * into summary entries. The set-up creates the lists, and the add methods only append to lists
 * that exist. A new time marks the analysis as stale; summarizedResults then recomputes it, while
 * analyzeData does so unconditionally. Public methods take the lock themselves, and analyzeLocked
 * relies on its caller for it.
 */
#include "app/stress/StressTestReporter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "app/stress/Model.h"
#include "app/stress/StressOperationName.h"
#include "framework/runtime/Logging.h"
#include "platform/foundation/ProcessWide.h"

namespace vetrix {

using platform::foundation::Value;

namespace {

// The minimum also keeps the percentile indexes valid: they are unsigned, and with a single time n
// / 2 - 1 would wrap round to a huge number.
constexpr std::size_t kLeastTimesAnalysed = 6;

// "%.6f s": seconds with six decimals and a point whatever the locale.
std::string secondsText(double seconds) {
    // The point and six decimals take 7 characters, which leaves 57 for the sign and the whole
    // part. A longer number makes to_chars report an error and is shown as "nan s".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    if (ec != std::errc()) return "nan s";
    return std::string(buffer, end) + " s";
}

}  // namespace

const std::vector<StressIterationRecord>* StressThresholdLists::forThreshold(double threshold) const {
    for (const auto& [value, list] : byThreshold) {
        // The comparison is exact, so a threshold has to be passed on unchanged: 2.0 finds the
        // list of 2, a recomputed 1.9999999 finds none.
        if (value == threshold) return &list;
    }
    return nullptr;
}

std::vector<StressIterationRecord>* StressThresholdLists::forThreshold(double threshold) {
    // Casting const away is sound here because this overload runs on a non-const object; the
    // search itself stays in one place.
    return const_cast<std::vector<StressIterationRecord>*>(std::as_const(*this).forThreshold(threshold));
}

StressTestReporter& StressTestReporter::shared() {
    // The lambda may use the private constructor because it stands inside a member function.
    // Returning the new object directly needs no move, which the mutex member would rule out.
    static platform::foundation::ProcessWide<StressTestReporter> store(
        [] { return StressTestReporter(); }, "stress result store", [](StressTestReporter& s) { s.resetForTesting(); });
    return *store;
}

void StressTestReporter::resetForTesting() {
    std::lock_guard lock(m_);
    failed_.clear();
    timing_.clear();
    timeResults_.clear();
    mismatch_.reset();
    analysis_.clear();
    currentKeys_.clear();
    failureOnlyKeys_.clear();
    analysisUpToDate_ = false;
}

void StressTestReporter::setupWithThresholds(const std::vector<double>& thresholds,
                                             const std::vector<std::string>& andKeys,
                                             const std::vector<std::string>& failureOnlyKeys) {
    std::lock_guard lock(m_);
    currentKeys_ = andKeys;
    failureOnlyKeys_ = failureOnlyKeys;
    for (const auto& name : failureOnlyKeys) failed_[name] = {};
    // Threshold lists are dropped for every name, whereas failed and time lists are only replaced
    // for the names of this set-up.
    timing_.clear();
    for (const auto& name : andKeys) {
        StressThresholdLists lists;
        for (const double threshold : thresholds) {
            // A repeated value is skipped, so 1, 2, 2 gives two lists and forThreshold has one
            // possible match for each value.
            if (!lists.forThreshold(threshold)) lists.byThreshold.emplace_back(threshold, RecordList{});
        }
        timing_[name] = std::move(lists);
        failed_[name] = {};
        timeResults_[name] = {};
        // Standing inside the loop, this runs only when there is at least one name; further passes
        // merely empty the list again.
        mismatch_.emplace();
    }
}

void StressTestReporter::addTimeResult(double time, const std::string& forKey) {
    std::lock_guard lock(m_);
    if (auto it = timeResults_.find(forKey); it != timeResults_.end()) it->second.push_back(time);
    // A time added under a read's name, for example, lands in that name's list and in the
    // per-operation list. Callers should file times under the operation's own name, since one
    // filed directly under the per-operation name would be stored there twice.
    if (forKey != StressOperationName::kCombinedIterationTimes) {
        if (auto it = timeResults_.find(StressOperationName::kPerOperationTimes); it != timeResults_.end())
            it->second.push_back(time);
    }
    analysisUpToDate_ = false;
}

void StressTestReporter::addFailedResult(const StressIterationRecord& record, const std::string& forKey) {
    std::lock_guard lock(m_);
    // Using find rather than operator[] keeps an unknown name from creating a list. The analysis
    // stays current here because it is computed from times alone.
    if (auto it = failed_.find(forKey); it != failed_.end()) it->second.push_back(record);
}

void StressTestReporter::addTimingResult(const StressIterationRecord& record, double forThreshold,
                                         const std::string& forKey) {
    std::lock_guard lock(m_);
    auto it = timing_.find(forKey);
    if (it == timing_.end()) return;
    if (RecordList* list = it->second.forThreshold(forThreshold)) list->push_back(record);
}

void StressTestReporter::addTimeoutResult(const StressIterationRecord& record, const std::string& forKey) {
    std::lock_guard lock(m_);
    if (auto it = timing_.find(forKey); it != timing_.end()) it->second.timedOut.push_back(record);
}

void StressTestReporter::addMismatch(const StressIterationRecord& record) {
    std::lock_guard lock(m_);
    // The optional is empty until a set-up with names or a clear has filled it; before that the
    // record is dropped.
    if (mismatch_) mismatch_->push_back(record);
}

std::optional<StressTestReporter::RecordList> StressTestReporter::failedForKey(const std::string& key) const {
    std::lock_guard lock(m_);
    if (auto it = failed_.find(key); it != failed_.end()) return it->second;
    return std::nullopt;
}

std::optional<StressThresholdLists> StressTestReporter::timingForKey(const std::string& key) const {
    std::lock_guard lock(m_);
    if (auto it = timing_.find(key); it != timing_.end()) return it->second;
    return std::nullopt;
}

std::optional<std::vector<double>> StressTestReporter::timeResultsForKey(const std::string& key) const {
    std::lock_guard lock(m_);
    if (auto it = timeResults_.find(key); it != timeResults_.end()) return it->second;
    return std::nullopt;
}

std::optional<StressTestReporter::RecordList> StressTestReporter::mismatch() const {
    std::lock_guard lock(m_);
    return mismatch_;
}

std::vector<StressAnalysisEntry> StressTestReporter::analysis() const {
    std::lock_guard lock(m_);
    return analysis_;
}

std::vector<std::string> StressTestReporter::currentKeys() const {
    std::lock_guard lock(m_);
    return currentKeys_;
}

bool StressTestReporter::analysisUpToDate() const {
    std::lock_guard lock(m_);
    return analysisUpToDate_;
}

void StressTestReporter::clearAllResults() {
    std::lock_guard lock(m_);
    for (const auto& name : failureOnlyKeys_) failed_[name] = {};
    for (const auto& name : currentKeys_) {
        failed_[name] = {};
        timeResults_[name] = {};
    }
    // Leaves an empty list rather than none, so mismatch() returns a list after a clear even if no
    // set-up came before.
    mismatch_.emplace();
    analysis_.clear();
}

void StressTestReporter::analyzeData() {
    std::lock_guard lock(m_);
    analyzeLocked();
}

std::vector<StressAnalysisEntry> StressTestReporter::summarizedResults() {
    std::lock_guard lock(m_);
    // The check, the computation and the copy happen under one lock, so no time can be added
    // between the analysis and what the caller receives. Calling analyzeData here instead would
    // lock the mutex twice.
    if (!analysisUpToDate_) analyzeLocked();
    return analysis_;
}

// The caller must hold m_. Both log calls below are made with the lock held, so nothing they reach
// may call back into this store.
void StressTestReporter::analyzeLocked() {
    analysis_.clear();
    for (const auto& name : currentKeys_) {
        // Sorting works on a copy, which leaves the stored times in the order in which they were
        // added.
        std::vector<double> times;
        if (auto it = timeResults_.find(name); it != timeResults_.end()) times = it->second;
        StressAnalysisEntry entry;
        entry.set("state", Value(name));
        std::vector<std::string> sorted;
        if (times.size() < kLeastTimesAnalysed) {
            entry.set("Failure", Value("Too Little Data"));
            sorted = {"Failure"};
        } else {
            std::sort(times.begin(), times.end());
            const std::size_t n = times.size();
            entry.set("min", Value(secondsText(times.front())));
            entry.set("max", Value(secondsText(times.back())));
            // A percentile is the element at rank n * p / 100, rounded down, less one for the
            // zero-based index. With 100 times the indexes are 49, 94 and 98. With 6 they are 2, 4
            // and 4, so p95 and p99 are both the fifth smallest time and only the maximum shows
            // the sixth.
            entry.set("p50", Value(secondsText(times[n / 2 - 1])));
            entry.set("p95", Value(secondsText(times[n * 95 / 100 - 1])));
            entry.set("p99", Value(secondsText(times[n * 99 / 100 - 1])));
            entry.set("count", Value(std::to_string(static_cast<std::uint64_t>(n)) + " tests"));
            sorted = {"min", "max", "p50", "p95", "p99", "count"};
        }
        // The stress log shows the entry before its display order is added.
        Model::sharedInstance().writeStressLog(name + " - " + entry.description());
        entry = StressAnalysisEntry(entry.entries(), sorted);
        trelmo::logToFacility("GENERAL", platform::oslog::LogType::Info, name + " - " + entry.description());
        analysis_.push_back(std::move(entry));
    }
    analysisUpToDate_ = true;
}

}  // namespace vetrix
