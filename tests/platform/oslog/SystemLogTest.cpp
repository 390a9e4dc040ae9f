/*
 * Follows log lines from a handle through the shared system log to an in-memory capture and to the
 * log file, and checks the line format, the syslog severity mapping and the masking of secrets. A
 * capture has to exist before the lines it should see are written. The minimum type and the
 * standard error switch belong to the shared log, so the fixture puts both back after each test.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/oslog/LogCapture.h"
#include "platform/oslog/LogHandle.h"
#include "platform/oslog/SecretMask.h"
#include "platform/oslog/SystemLog.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using platform::oslog::LogCapture;
using platform::oslog::LogHandle;
using platform::oslog::LogType;
using platform::oslog::SystemLog;

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override { SystemLog::shared().setStandardErrorEnabled(false); }
    void TearDown() override {
        // Without this, the raised minimum of one test would make the Info lines of later tests
        // vanish.
        SystemLog::shared().setMinimumType(LogType::Debug);
        SystemLog::shared().setStandardErrorEnabled(true);
    }
    testsupport::TempDataRoot root_;
};

TEST_F(SystemLogTest, LinesKeepSubsystemCategoryAndType) {
    LogCapture capture;
    auto handle = LogHandle::make("com.example.sub", "Things");
    handle->write(LogType::Info, "hello");
    // The free function takes a handle that may be null, which the next test relies on; the method
    // above needs a real one.
    platform::oslog::write(handle, LogType::Fault, "broken");

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.example.sub");
    EXPECT_EQ(records[0].category, "Things");
    EXPECT_EQ(records[0].type, LogType::Info);
    EXPECT_EQ(records[0].message, "hello");
    EXPECT_EQ(records[1].type, LogType::Fault);
}

TEST_F(SystemLogTest, NoHandleDropsTheLine) {
    LogCapture capture;
    platform::oslog::write(nullptr, LogType::Error, "nowhere");
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(SystemLogTest, TypesBelowTheMinimumAreNotKept) {
    LogCapture capture;
    auto handle = LogHandle::make("s", "c");
    // Default ranks above Info, so Debug and Info are dropped and Default itself is still kept.
    SystemLog::shared().setMinimumType(LogType::Default);
    EXPECT_FALSE(handle->isEnabled(LogType::Debug));
    EXPECT_TRUE(handle->isEnabled(LogType::Error));
    handle->write(LogType::Debug, "quiet");
    handle->write(LogType::Info, "quiet too");
    handle->write(LogType::Default, "kept");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "kept");
}

TEST_F(SystemLogTest, LinesReachThePrivateLogFileOfTheDataRoot) {
    LogHandle::make("com.example.file", "Disk")->write(LogType::Info, "written to disk");
    const auto path = SystemLog::logFilePath();
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the test's own data root.
    EXPECT_TRUE(path.string().rfind(root_.path().string(), 0) == 0) << path;
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("com.example.file [Disk] info: written to disk"), std::string::npos) << content.str();
    // The permission bits must be exactly 0600; one bit for group or others would fail the
    // comparison.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SystemLogTest, FormattedLineCarriesUtcTimeWithMilliseconds) {
    // The date counts seconds from 1970, so 1.5 prints as second 01 with 500 milliseconds.
    platform::oslog::LogRecord record{platform::foundation::Date{1.5}, "s", "c", LogType::Error, "m"};
    EXPECT_EQ(platform::oslog::formatLogLine(record), "1970-01-01 00:00:01.500 +0000 s [c] error: m");
}

TEST(LogTypeTest, SyslogSeveritiesMapToTypes) {
    using platform::oslog::logTypeForSeverity;
    // Syslog counts downwards, 0 being the gravest. Severities 4 and 5 share Default, and numbers
    // outside 0 to 7 give no type rather than the nearest one.
    const std::pair<int, std::optional<LogType>> cases[] = {
        {-1, std::nullopt},    {0, LogType::Fault}, {2, LogType::Fault}, {3, LogType::Error}, {4, LogType::Default},
        {5, LogType::Default}, {6, LogType::Info},  {7, LogType::Debug}, {8, std::nullopt},
    };
    for (const auto& [severity, type] : cases) EXPECT_EQ(logTypeForSeverity(severity), type) << severity;
}

TEST(SecretMaskTest, HidesContentAndLength) {
    // Eight characters and one give the same eight stars, so the mask does not tell the length.
    // Only an empty secret shows as empty.
    EXPECT_EQ(platform::oslog::maskSecret("12345678"), "********");
    EXPECT_EQ(platform::oslog::maskSecret("1"), "********");
    EXPECT_EQ(platform::oslog::maskSecret(""), "");
}

}  // namespace
