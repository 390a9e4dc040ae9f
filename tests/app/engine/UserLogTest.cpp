// The user log: each line to the system log and then to the test screen's console; checkpoints.
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using vetrix::VTDDomora;

// Checks how a text and a type from 0 to 5 become one decorated line, which goes to the system log
// and also through the main queue to the test screen. The helpers read those two ends:
// systemLines() filters the recorded log, while consoleLines() first drains the main queue,
// without which lines still in flight would be missed. Checkpoints are covered as sequences of
// such lines, and the header view as a path that reaches the screen but not the log.
class UserLogTest : public EngineFixture {
protected:
    // The messages the engine wrote through the variant's GENERAL handle at the debug type.
    std::vector<std::string> systemLines() const {
        std::vector<std::string> lines;
        for (const auto& r : log.records()) {
            if (r.subsystem == trelmo::kTrelmoZOVLogSubsystem && r.category == "GeneralLogFacility" &&
                r.type == platform::oslog::LogType::Debug)
                lines.push_back(r.message);
        }
        return lines;
    }
    std::vector<std::string> consoleLines() {
        drainMainQueue();
        return screen->lines();
    }
};

// The trailing carriage returns and the newline belong to the line and must match byte for byte.
// An empty text of type 2 still counts as a line: it is logged and sent to the screen as an empty
// string.
TEST_F(UserLogTest, EachTypeHasItsExactLineInTheSystemLogAndOnTheScreen) {
    struct Case {
        std::int64_t type;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {0, "TCF001 Pairing", "<<<<<< TCF001 Pairing >>>>>>"},
        {1, "TCF001 PASS", ">>>>>> TCF001 PASS <<<<<<\r\r"},
        {2, "Reading the Name", "Reading the Name"},
        {2, "", ""},
        {3, "Expected: SUCCESS", "=> Expected: SUCCESS"},
        {4, "capture started", "<<<<<< WRENLOG: capture started >>>>>>"},
        {5, "capture saved", ">>>>>> WRENLOG: capture saved <<<<<<\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " \"" + c.text + "\"");
        // Both records are emptied so that the exact comparisons below see the output of this case
        // alone.
        log.clear();
        screen->clear();
        EXPECT_EQ(engine().displayUserLog(c.text, c.type), std::optional<std::string>(c.line));
        EXPECT_EQ(systemLines(), std::vector<std::string>{c.line});
        // The comma operator drains the queue before the updates are read.
        auto updates = (drainMainQueue(), screen->headerUpdates());
        // Stops before updates[0] is read if no update arrived.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].text, std::optional<std::string>(c.line));
        EXPECT_FALSE(updates[0].isCameraView);
    }
    EXPECT_FALSE(screen->updatedOffMainQueue());
}

// Covers the neighbours of the valid range, -1 and 6, and both ends of the 64-bit type, where a
// narrowing conversion could land back inside the range.
TEST_F(UserLogTest, TypeOutsideZeroToFiveWritesNothingAnywhere) {
    for (std::int64_t type : {std::int64_t{-1}, std::int64_t{6}, std::int64_t{100},
                              std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(engine().displayUserLog("lost", type), std::nullopt);
    }
    engine().displayUserLogNumberType("lost", Value(-3));
    EXPECT_TRUE(systemLines().empty()) << log.text();
    EXPECT_TRUE(consoleLines().empty());
}

// The number is cut, not rounded: 3.9 gives type 3 and so the "=> " prefix. Text holding a number
// works too, so "1" gives the closing line of type 1.
TEST_F(UserLogTest, NumberTypeTakesTheIntegerValue) {
    engine().displayUserLogNumberType("detail", Value(3.9));
    engine().displayUserLogNumberType("title", Value());  // an absent number reads as 0
    engine().displayUserLogNumberType("verdict", Value("1"));
    const std::vector<std::string> expected = {"=> detail", "<<<<<< title >>>>>>", ">>>>>> verdict <<<<<<\r\r"};
    EXPECT_EQ(systemLines(), expected);
    EXPECT_EQ(consoleLines(), expected);
}

// The returned line and the log entry do not depend on a screen. The console read here is that of
// the fixture's screen, which stays empty once detached.
TEST_F(UserLogTest, WithoutATestScreenTheLineStillReachesTheSystemLog) {
    engine().setTestVC(nullptr);
    EXPECT_EQ(engine().displayUserLog("alone", 3), std::optional<std::string>("=> alone"));
    EXPECT_EQ(systemLines(), std::vector<std::string>{"=> alone"});
    EXPECT_TRUE(consoleLines().empty());

    // A screen that has gone is the same as none.
    auto gone = std::make_shared<RecordingScreen>();
    // The engine does not keep the screen alive: after the last outside reference is reset,
    // testVC() gives null and writing a line still works.
    engine().setTestVC(gone);
    gone.reset();
    EXPECT_EQ(engine().displayUserLog("still", 2), std::optional<std::string>("still"));
    EXPECT_EQ(engine().testVC(), nullptr);
}

// An absent text arrives as absent, not as an empty string, and the camera flag is passed along
// with it.
TEST_F(UserLogTest, HeaderViewGoesToTheScreenAsGiven) {
    engine().displayHeaderView("Camera Status Streaming", true);
    engine().displayHeaderView(std::nullopt, false);
    drainMainQueue();
    auto updates = screen->headerUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].text, std::optional<std::string>("Camera Status Streaming"));
    EXPECT_TRUE(updates[0].isCameraView);
    EXPECT_EQ(updates[1].text, std::nullopt);
    EXPECT_TRUE(systemLines().empty()) << "the header alone writes no system log line";
}

// Type 2 adds no decoration, so the numbered texts can be compared directly. The order holds for
// lines from a single worker; nothing here covers several at once.
TEST_F(UserLogTest, LinesFromOneWorkerReachTheConsoleInOrder) {
    auto run = runOnWorker([] {
        for (int i = 0; i < 50; ++i) engine().displayUserLog("line " + std::to_string(i), 2);
    });
    // The worker has to have finished before the console is read, or the count of 50 could come up
    // short.
    ASSERT_TRUE(run.result);
    const auto lines = consoleLines();
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
}

// The verdict changes PASS to FAIL but not the "Actual" line, which repeats the text given even
// for a failure. The closing line with the test's name appears just when the checkpoint ends the
// test.
TEST_F(UserLogTest, Checkpoints) {
    struct Case {
        const char* what;
        bool passed;
        bool ends;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pass, test goes on", true, false, {"=> Actual: SUCCESS", "=> PASS"}},
        {"fail, test goes on", false, false, {"=> Actual: SUCCESS", "=> FAIL"}},
        {"pass, ends the test", true, true, {"=> Actual: SUCCESS", "=> PASS", ">>>>>> TCF001 PASS <<<<<<\r\r"}},
        {"fail, ends the test", false, true, {"=> Actual: SUCCESS", "=> FAIL", ">>>>>> TCF001 FAIL <<<<<<\r\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        screen->clear();
        engine().logPassCheckpoint(c.passed, "SUCCESS", c.ends, "TCF001");
        EXPECT_EQ(systemLines(), c.lines);
        EXPECT_EQ(consoleLines(), c.lines);
    }
}

// Nothing is cleared between the two calls: creating the checkpoint gives the first two lines, and
// passing it as the end of the test gives the other three.
TEST_F(UserLogTest, APassingCheckpointThatEndsATestShowsFiveLines) {
    engine().logCreateCheckpoint("Pairing with the accessory", "SUCCESS");
    engine().logPassCheckpoint(true, "SUCCESS", true, "TCF001");
    const std::vector<std::string> expected = {
        "=> Pairing with the accessory", "=> Expected: SUCCESS", "=> Actual: SUCCESS", "=> PASS",
        ">>>>>> TCF001 PASS <<<<<<\r\r",
    };
    EXPECT_EQ(systemLines(), expected);
    EXPECT_EQ(consoleLines(), expected);
}

}  // namespace
}  // namespace enginetest
