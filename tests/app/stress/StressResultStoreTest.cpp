// The stress result store: set-up, adds, the analysis and its log lines, clearing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stress/StressTestReporter.h"
#include "tests/app/stress/StressFixture.h"

namespace {

using platform::foundation::Value;
using vetrix::StressAnalysisEntry;
using vetrix::StressIterationRecord;
using vetrix::StressTestReporter;

// Exercises the store that collects failures, timings, timeouts and mismatches of a stress run and
// turns the times into an analysis. A set-up names the operations and thresholds and makes their
// lists; adds reach only lists that exist; analysing writes one line per name to the stress log
// and to the system log. A summary analyses again only if times were added since the last
// analysis. All tests work on the shared store, so each makes its own set-up. The order of these
// names is the order of the analysis entries, which some tests index by position.
const std::vector<std::string> kCharacteristicRun = {"Write Value", "Read Value", "Per Operation Times",
                                                     "Combined Iteration Times"};

std::vector<std::string> logLines(const std::filesystem::path& path) {
    // A log file that does not exist yet cannot be opened, the first read fails and the list comes
    // back empty, so a test need not check for the file.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class StressResultStore : public stresstest::StressFixture {
protected:
    void SetUp() override {
        // The base fixture goes first; logging is then initialised because otherwise the analysis
        // lines would not reach the captured system log.
        StressFixture::SetUp();
        trelmo::initializeTrelmoAppLogging();
    }
    static StressTestReporter& store() { return StressTestReporter::shared(); }
    std::vector<std::string> stressLog() const { return logLines(model().getPathToLogs()); }
    // The stress tester's lines in the system log.
    std::vector<std::string> systemLog() const {
        std::vector<std::string> lines;
        for (const auto& r : log.records()) {
            // Keeps only one category at Info level, so records from other sources do not upset
            // the line counts.
            if (r.category == "GeneralLogFacility" && r.type == platform::oslog::LogType::Info)
                lines.push_back(r.message);
        }
        return lines;
    }
    static StressIterationRecord record(int testNum) {
        return StressIterationRecord({{"testNum", Value(testNum)}}, {"testNum"});
    }
};

TEST_F(StressResultStore, SixTimesGiveThePercentilesAndTheirLogLines) {
    // The application's locale writes a decimal comma; the times keep their point.  (The model,
    // which dates the stress log's lines, is made before.)
    (void)model();
    platform::foundation::locale::setLocaleOverride(std::string("de_DE"));
    store().setupWithThresholds({}, {"Write Value"});
    // Given out of order, so that the percentiles come out right only if the analysis sorts.
    for (const double t : {5.0, 1.0, 4.0, 2.0, 6.0, 3.0}) store().addTimeResult(t, "Write Value");
    const auto analysis = store().summarizedResults();

    ASSERT_EQ(analysis.size(), 1u);
    const StressAnalysisEntry& entry = analysis[0];
    EXPECT_EQ(entry["state"], Value("Write Value"));
    EXPECT_EQ(entry["min"], Value("1.000000 s"));
    EXPECT_EQ(entry["max"], Value("6.000000 s"));
    // With six times the indexes are 6/2-1 = 2 for p50, 570/100-1 = 4 for p95 and 594/100-1 = 4
    // for p99. The sorted element at index 4 is 5, so p95 and p99 agree and both stay below the
    // maximum of 6.
    EXPECT_EQ(entry["p50"], Value("3.000000 s"));
    EXPECT_EQ(entry["p95"], Value("5.000000 s"));
    EXPECT_EQ(entry["p99"], Value("5.000000 s"));
    EXPECT_EQ(entry["count"], Value("6 tests"));
    EXPECT_EQ(entry.sorted(), (std::vector<std::string>{"min", "max", "p50", "p95", "p99", "count"}));
    // The store's own list keeps the order the times came in.
    EXPECT_EQ(*store().timeResultsForKey("Write Value"), (std::vector<double>{5, 1, 4, 2, 6, 3}));

    // The stress log shows the entry without its display order, the system log with it.
    const std::string values =
        "{count = 6 tests; max = 6.000000 s; min = 1.000000 s; p50 = 3.000000 s; p95 = 5.000000 s; "
        "p99 = 5.000000 s; ";
    EXPECT_EQ(stressLog(),
              std::vector<std::string>{"Tue, Mar 05, 2019 - 3:04:05 PM -- Write Value - " + values + "state = Write Value}"});
    // Keys are written in alphabetical order, so "sorted" lands between "p99" and "state". That is
    // why the shared text ends after p99 and each expectation adds its own tail.
    EXPECT_EQ(systemLog(), std::vector<std::string>{"Write Value - " + values +
                                                    "sorted = (min, max, p50, p95, p99, count); state = Write Value}"});
}

TEST_F(StressResultStore, FiveTimesOrNoneGiveTooLittleData) {
    store().setupWithThresholds({}, {"Write Value", "Read Value"});
    // Five is the largest count that is still too little; the six times of the test above already
    // give percentiles. The second name gets none at all and must give the same entry.
    for (const double t : {1.0, 2.0, 3.0, 4.0, 5.0}) store().addTimeResult(t, "Write Value");
    const auto analysis = store().summarizedResults();
    ASSERT_EQ(analysis.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The three are the state, the failure and the display order, which is itself stored as an
        // entry.
        EXPECT_EQ(analysis[i].entries().size(), 3u);
        EXPECT_EQ(analysis[i]["state"], Value(i == 0 ? "Write Value" : "Read Value"));
        EXPECT_EQ(analysis[i]["Failure"], Value("Too Little Data"));
        EXPECT_EQ(analysis[i].sorted(), std::vector<std::string>{"Failure"});
    }
    EXPECT_EQ(stressLog(), (std::vector<std::string>{
                               "Tue, Mar 05, 2019 - 3:04:05 PM -- Write Value - {Failure = Too Little Data; state = Write Value}",
                               "Tue, Mar 05, 2019 - 3:04:05 PM -- Read Value - {Failure = Too Little Data; state = Read Value}"}));
}

// The percentiles are the elements at n/2 − 1, n·95/100 − 1 and n·99/100 − 1 of the sorted times,
// in integer arithmetic.
TEST_F(StressResultStore, PercentileIndexes) {
    struct Case {
        int n;
        int p50, p95, p99;  // indexes from 0
    };
    // For 7 times, 7/2-1 = 2, 665/100-1 = 5 and 693/100-1 = 5, each division dropping its
    // remainder. For 100 times the three indexes differ: 49, 94 and 98.
    const Case cases[] = {{6, 2, 4, 4}, {7, 2, 5, 5}, {10, 4, 8, 8}, {100, 49, 94, 98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // The same name is set up again for each case. This empties its time list; otherwise the 6
        // times of the first case would be counted with the 7 of the second.
        store().setupWithThresholds({}, {"Read Value"});
        // Times n, n−1, …, 1: the element at index i of the sorted list is i + 1.
        for (int i = c.n; i >= 1; --i) store().addTimeResult(i, "Read Value");
        const auto entry = store().summarizedResults().at(0);
        auto text = [](int index) {
            std::ostringstream s;
            s << index + 1 << ".000000 s";
            return Value(s.str());
        };
        EXPECT_EQ(entry["p50"], text(c.p50));
        EXPECT_EQ(entry["p95"], text(c.p95));
        EXPECT_EQ(entry["p99"], text(c.p99));
        EXPECT_EQ(entry["max"], text(c.n - 1));
        EXPECT_EQ(entry["count"], Value(std::to_string(c.n) + " tests"));
    }
}

TEST_F(StressResultStore, TimesReachPerOperationTimesExceptCombinedOnesAndTheAnalysisFollowsTheSetUp) {
    store().setupWithThresholds({}, kCharacteristicRun);
    // Adds alternate between two operations so that the shared list shows the order of arrival: 1,
    // 11, 2, 12 and so on, rather than one operation after the other.
    for (int i = 1; i <= 3; ++i) {
        store().addTimeResult(i, "Write Value");
        store().addTimeResult(10 + i, "Read Value");
        store().addTimeResult(100 + i, "Combined Iteration Times");
    }
    EXPECT_EQ(*store().timeResultsForKey("Per Operation Times"), (std::vector<double>{1, 11, 2, 12, 3, 13}));
    EXPECT_EQ(*store().timeResultsForKey("Combined Iteration Times"), (std::vector<double>{101, 102, 103}));

    const auto analysis = store().summarizedResults();
    std::vector<std::string> names;
    for (const auto& entry : analysis) names.push_back(entry["state"].textOr(""));
    // The entries follow the order of the names in the set-up, not the alphabet or the order of
    // the adds.
    EXPECT_EQ(names, kCharacteristicRun);
    // Nothing was added under this name directly. Its six times are the three writes and three
    // reads, just enough for percentiles, while the three combined times of the next entry are too
    // few.
    EXPECT_EQ(analysis[2]["count"], Value("6 tests"));
    EXPECT_EQ(analysis[3]["Failure"], Value("Too Little Data"));
}

TEST_F(StressResultStore, AddsToListsTheSetUpDidNotMakeAreDropped) {
    // The first block counts on a store without any set-up, so nothing may set it up before these
    // adds.
    const StressIterationRecord r = record(1);
    // Before any set-up nothing is kept, not even a mismatch.
    store().addFailedResult(r, "Write Value");
    store().addMismatch(r);
    store().addTimeResult(1, "Write Value");
    // The three accessors return an absent value here, which is not the same as an empty list: the
    // list was never made.
    EXPECT_FALSE(store().failedForKey("Write Value"));
    EXPECT_FALSE(store().mismatch());
    EXPECT_FALSE(store().timeResultsForKey("Write Value"));

    store().setupWithThresholds({1, 2}, kCharacteristicRun);
    store().addFailedResult(r, "Pair Accessory");              // a name the set-up did not list
    store().addTimingResult(r, 3, "Write Value");              // a threshold it did not list
    store().addTimingResult(r, 2, "Pair Accessory");
    store().addTimeoutResult(r, "Stop Stream");
    store().addTimingResult(r, 2.0, "Write Value");            // kept, by numeric value
    store().addTimeoutResult(r, "Read Value");
    store().addFailedResult(r, "Read Value");
    store().addMismatch(r);
    EXPECT_FALSE(store().failedForKey("Pair Accessory"));
    EXPECT_FALSE(store().timingForKey("Pair Accessory"));
    const auto write = *store().timingForKey("Write Value");
    // A list exists for each threshold of the set-up even if nothing went into it, so threshold 1
    // gives an empty list and threshold 3 gives none.
    ASSERT_EQ(write.byThreshold.size(), 2u);
    EXPECT_TRUE(write.forThreshold(1)->empty());
    EXPECT_EQ(write.forThreshold(2)->size(), 1u);
    EXPECT_FALSE(write.forThreshold(3));
    // Timeouts are kept per operation, beside the threshold lists. The one timeout that was kept
    // belongs to "Read Value", so this list stays empty.
    EXPECT_TRUE(write.timedOut.empty());
    EXPECT_EQ(store().timingForKey("Read Value")->timedOut.size(), 1u);
    EXPECT_EQ(store().failedForKey("Read Value")->size(), 1u);
    EXPECT_EQ(store().mismatch()->size(), 1u);

    // A later set-up with other names: the earlier names' failed and time lists stay readable, are
    // not analysed, and their threshold lists are gone.
    store().addTimeResult(0.5, "Read Value");
    store().setupWithThresholds({1}, {"Pair Accessory", "Per Operation Times"});
    EXPECT_EQ(store().failedForKey("Read Value")->size(), 1u);
    EXPECT_EQ(*store().timeResultsForKey("Read Value"), std::vector<double>{0.5});
    EXPECT_FALSE(store().timingForKey("Read Value"));
    EXPECT_TRUE(store().mismatch()->empty());
    // The same add was dropped under the first set-up; now that the name is listed it is kept.
    store().addFailedResult(r, "Pair Accessory");
    EXPECT_EQ(store().failedForKey("Pair Accessory")->size(), 1u);
    const auto analysis = store().summarizedResults();
    // "Read Value" still has a time in its list, but only the names of the latest set-up are
    // analysed.
    ASSERT_EQ(analysis.size(), 2u);
    EXPECT_EQ(analysis[0]["state"], Value("Pair Accessory"));
    EXPECT_EQ(analysis[1]["state"], Value("Per Operation Times"));
}

TEST_F(StressResultStore, StoredRecordsAreSnapshots) {
    store().setupWithThresholds({1}, kCharacteristicRun);
    StressIterationRecord r = record(4);
    store().addFailedResult(r, "Write Value");
    store().addTimingResult(r, 1, "Write Value");
    store().addTimeoutResult(r, "Write Value");
    store().addMismatch(r);
    // One call adds a key and the other changes a value, after the record went into all four kinds
    // of list. Each stored copy must still equal a freshly built record with number 4.
    r.write("success", Value("NO"));
    r.set("testNum", Value(5));
    const StressIterationRecord original = record(4);
    EXPECT_EQ(store().failedForKey("Write Value")->at(0), original);
    EXPECT_EQ(store().timingForKey("Write Value")->forThreshold(1)->at(0), original);
    EXPECT_EQ(store().timingForKey("Write Value")->timedOut.at(0), original);
    EXPECT_EQ(store().mismatch()->at(0), original);
}

TEST_F(StressResultStore, ClearThenSummarizedResults) {
    // Clearing empties the results but does not mark the analysis as outdated. What the next
    // summary holds therefore depends on whether times were added between the last analysis and
    // the clearing.
    struct Case {
        const char* what;
        bool addAfterAnalysis;
        std::size_t entries;
    };
    const Case cases[] = {
        {"analysis up to date: stays empty", false, 0},
        {"times added since: re-analysed", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().setupWithThresholds({1}, kCharacteristicRun);
        // Six times would be enough for percentiles, so the "Too Little Data" entries further down
        // show that the analysis ran on emptied lists.
        for (int i = 0; i < 6; ++i) store().addTimeResult(i, "Write Value");
        store().addFailedResult(record(1), "Write Value");
        store().addTimeoutResult(record(1), "Write Value");
        store().addMismatch(record(1));
        store().analyzeData();
        // This add makes the analysis outdated. The time itself is wiped by the clearing, but the
        // mark stays and makes the summary below analyse again.
        if (c.addAfterAnalysis) store().addTimeResult(1, "Read Value");
        store().clearAllResults();
        EXPECT_TRUE(store().failedForKey("Write Value")->empty());
        EXPECT_TRUE(store().timeResultsForKey("Write Value")->empty());
        EXPECT_TRUE(store().mismatch()->empty());
        EXPECT_EQ(store().timingForKey("Write Value")->timedOut.size(), 1u);  // until the next set-up
        const auto analysis = store().summarizedResults();
        ASSERT_EQ(analysis.size(), c.entries);
        // In the first case there are no entries and the loop does nothing. In the second all four
        // names have an entry, each without enough times.
        for (const auto& entry : analysis) EXPECT_EQ(entry["Failure"], Value("Too Little Data"));
        // The names of the set-up survive the clearing, which is what lets a later analysis still
        // produce its four entries.
        EXPECT_EQ(store().currentKeys(), kCharacteristicRun);
    }
}

TEST_F(StressResultStore, EachAnalysisLogsAgainAndAnUpToDateSummaryLogsNothing) {
    // No times are added, since a name without any still gets its line. Each analysis thus writes
    // two lines to each log.
    store().setupWithThresholds({}, {"Write Value", "Read Value"});
    store().analyzeData();
    EXPECT_EQ(stressLog().size(), 2u);
    EXPECT_EQ(systemLog().size(), 2u);
    // A direct call analyses again even though nothing has changed, so the count goes from 2 to 4.
    // Only the summary skips the work when it is up to date.
    store().analyzeData();
    EXPECT_EQ(stressLog().size(), 4u);
    EXPECT_TRUE(store().analysisUpToDate());
    (void)store().summarizedResults();
    EXPECT_EQ(stressLog().size(), 4u);
    EXPECT_EQ(systemLog().size(), 4u);
    // One added time is enough to make the analysis outdated; the next summary covers both names
    // again and brings the stress log to 6 lines.
    store().addTimeResult(1, "Write Value");
    EXPECT_FALSE(store().analysisUpToDate());
    (void)store().summarizedResults();
    EXPECT_EQ(stressLog().size(), 6u);
}

}  // namespace
