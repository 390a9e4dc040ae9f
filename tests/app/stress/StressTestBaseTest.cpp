// The stress tests' shared parts: the iteration record, its text form and the threshold check.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stress/AccessoryStressTest.h"
#include "app/stress/StressIterationRecord.h"
#include "tests/app/stress/RecordingReport.h"
#include "tests/app/stress/StressFixture.h"

namespace {

using platform::foundation::Value;
using vetrix::StressIterationRecord;

// Reads in binary mode, so line ends are compared as they were written. A file that cannot be
// opened gives an empty string.
std::string stressLogText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Three ways to change a record: write stores a value and lists its key every time, set stores
// only the value, and appendIfMissing lists only the key.
TEST(StressIterationRecord, KeysAreListedInWriteOrderAndACopyIsASnapshot) {
    StressIterationRecord record({{"date", Value("today")}, {"testNum", Value(1)}}, {"date", "testNum"});
    record.write("readTime", Value(0.5));
    record.write("readTime", Value(0.75));  // listed twice, shows the last value
    record.set("failureReason", Value("first"));
    record.appendIfMissing("failureReason");
    record.appendIfMissing("failureReason");  // there already: not listed again
    EXPECT_EQ(record.sorted(),
              (std::vector<std::string>{"date", "testNum", "readTime", "readTime", "failureReason"}));
    EXPECT_EQ(record["readTime"], Value(0.75));

    // The copy is taken with five keys listed. The write and set that follow change the original
    // alone, so the copy still has five keys, the old date and no "success".
    const StressIterationRecord snapshot = record;
    record.write("success", Value("NO"));
    record.set("date", Value("tomorrow"));
    EXPECT_EQ(snapshot.sorted().size(), 5u);
    EXPECT_EQ(snapshot["date"], Value("today"));
    EXPECT_FALSE(snapshot.contains("success"));
}

// One line whatever the values hold: a name with a line break cannot start a log line of its own.
TEST(StressIterationRecord, TextFormIsOneLineWithLineBreaksEscaped) {
    StressIterationRecord record({{"characteristic", Value("Lamp\n2026 -- forged/Light/Brightness (102)")},
                                  {"readTime", Value(0.25)},
                                  {"testNum", Value(3)}},
                                 {"testNum", "characteristic"});
    // Set without being listed, so it shows in the text but not under "sorted". The backslash is
    // doubled, which keeps a real one distinct from the one that marks an escaped break.
    record.set("newValue", Value("a\\b\r"));
    // The entries stand in alphabetical order, with "sorted" in its own place among them, while
    // the list inside it keeps the order given to the constructor.
    EXPECT_EQ(record.description(),
              "{characteristic = Lamp\\n2026 -- forged/Light/Brightness (102); newValue = a\\\\b\\r; "
              "readTime = 0.25; sorted = (testNum, characteristic); testNum = 3}");
}

class ThresholdCheck : public stresstest::StressFixture {
protected:
    std::shared_ptr<vetrix::AccessoryStressTest> test = vetrix::AccessoryStressTest::make();
    // The fixture owns the report and must hold it while timings are checked, since a delegate
    // whose last owner is gone receives nothing.
    std::shared_ptr<stresstest::RecordingReport> report = std::make_shared<stresstest::RecordingReport>();
};

// The largest threshold the time reaches is reported, once; the write's time is under
// "writeTime", the read's under "readTime".
TEST_F(ThresholdCheck, ReportsTheLargestThresholdReached) {
    struct Case {
        const char* what;
        const char* operation;
        double time;
        std::vector<std::string> reports;
    };
    // With thresholds 1, 2 and 5, a time of 3.2 passes 1 and 2 but not 5, so 2 is reported and 1
    // is not. A time equal to a threshold counts as reaching it.
    const Case cases[] = {
        {"3.2 s reaches 2", "Write Value", 3.2, {"threshold 2 Write Value"}},
        {"0.5 s reaches none", "Write Value", 0.5, {}},
        {"exactly 2 s reaches 2", "Read Value", 2.0, {"threshold 2 Read Value"}},
        {"10 s reaches 5", "Read Value", 10.0, {"threshold 5 Read Value"}},
    };
    auto thresholds = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 5});
    test->setThresholds(thresholds);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh report for each case, so the list compared below holds nothing from the case
        // before.
        report = std::make_shared<stresstest::RecordingReport>();
        test->setDelegate(report);
        const std::string key = std::string(c.operation) == "Read Value" ? "readTime" : "writeTime";
        const StressIterationRecord record({{key, Value(c.time)}}, {key});
        test->checkTiming(c.operation, record);
        EXPECT_EQ(report->whats(), c.reports);
        for (const auto& r : report->reports()) EXPECT_EQ(r.record, record);
    }
}

TEST_F(ThresholdCheck, NoListAnEmptyListOrAGoneDelegateReportNothing) {
    // Thirty seconds would reach the threshold of 1 used below, so the silence must come from the
    // missing list, the empty list or the lost delegate.
    const StressIterationRecord record({{"readTime", Value(30.0)}}, {"readTime"});
    test->setDelegate(report);
    test->checkTiming("Read Value", record);  // no list was given
    auto empty = std::make_shared<const std::vector<double>>();
    test->setThresholds(empty);
    test->checkTiming("Read Value", record);
    auto thresholds = std::make_shared<const std::vector<double>>(std::vector<double>{1});
    test->setThresholds(thresholds);
    {
        auto gone = std::make_shared<stresstest::RecordingReport>();
        // The local pointer is the only owner in this test, so the report dies at the closing
        // brace while the test object still has it set.
        test->setDelegate(gone);
    }
    test->checkTiming("Read Value", record);
    EXPECT_TRUE(report->whats().empty());
    // These cases must not write the missing-time line either; the log file is not even created.
    EXPECT_FALSE(std::filesystem::exists(model().getPathToLogs()));
}

TEST_F(ThresholdCheck, ARecordWithoutItsTimeWritesOneStressLogLineAndReportsNothing) {
    // A threshold of 0 would be reached by the write's 4.0, so using the wrong key would show up
    // as a report.
    auto thresholds = std::make_shared<const std::vector<double>>(std::vector<double>{0});
    test->setThresholds(thresholds);
    test->setDelegate(report);
    // The read's time is missing; the write's does not stand in for it.
    const StressIterationRecord record({{"writeTime", Value(4.0)}, {"testNum", Value(7)}}, {"testNum", "writeTime"});
    test->checkTiming("Read Value", record);
    EXPECT_TRUE(report->whats().empty());
    // Compares the whole file, which proves that there is exactly one line. The time 4.0 prints as
    // 4.
    EXPECT_EQ(stressLogText(model().getPathToLogs()),
              "Tue, Mar 05, 2019 - 3:04:05 PM -- Reached Time Check without storing time: Read Value - "
              "{sorted = (testNum, writeTime); testNum = 7; writeTime = 4}\n");
}

}  // namespace
