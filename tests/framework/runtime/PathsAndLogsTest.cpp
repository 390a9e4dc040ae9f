/*
 * Pins down the folder paths and the answers of the log manager in the simulated runtime, where
 * log files are asked for but not collected. Tests put real files on disk where that matters, call
 * LogManager, and compare the return value, the captured log lines and what is on disk afterwards.
 * The manager is a shared object that remembers a last date, so the test of that date discards it
 * and works under a hand-driven clock. Child processes are counted through SIGCHLD to show that
 * the simulated shell starts none.
 */
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/LogManager.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/PathUtilities.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"

namespace trelmo {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Folders;
using platform::foundation::Value;
using platform::oslog::LogCapture;

class PathsAndLogsTest : public RuntimeFixture {
protected:
    PathsAndLogsTest() { initializeTrelmoAppLogging(); }
};

TEST_F(PathsAndLogsTest, PathTable) {
    const std::string docs = Folders::documents().string() + "/Trelmo";
    const std::string root = Folders::dataRootLocation().string();
    const std::string mobile = root + "/var/mobile", wireless = root + "/var/wireless", rootHome = root + "/var/root";
    // Besides the temporary and caches folders, the paths lie below the documents folder, below
    // the data root, or at literal system locations without the root. Where /private meets the
    // root it comes first: a root of /tmp/r makes mobileVantorPath
    // /private/tmp/r/var/mobile/Library/Logs/vantord. Strings are compared exactly, so the slash
    // at the end of wrenlogPath counts.
    const std::pair<std::string (*)(), std::string> table[] = {
        {&PathUtilities::documentPath, docs},
        {&PathUtilities::korselPath, docs + "/Korsel"},
        {&PathUtilities::scratchPath, docs + "/Scratch"},
        {&PathUtilities::testLogsPath, docs + "/TestLogs"},
        {&PathUtilities::scriptsPath, docs + "/Scripts"},
        {&PathUtilities::testsPath, docs + "/Scripts/Wizard"},
        {&PathUtilities::profilesPath, docs + "/Scripts/Profiles"},
        {&PathUtilities::configsPath, docs + "/Scripts/Configs"},
        {&PathUtilities::scheduledPath, docs + "/Scripts/Scheduled"},
        {&PathUtilities::mobileCrashReporterPath, mobile + "/Library/Logs/CrashReporter"},
        {&PathUtilities::wirelessCrashReporterPath, wireless + "/Library/Logs/CrashReporter"},
        {&PathUtilities::rootLogsPath, "/Library/Logs"},
        {&PathUtilities::rootCrashReporterPath, "/Library/Logs/CrashReporter"},
        {&PathUtilities::varCrashReporterPath, "/var/logs/CrashReporter"},
        {&PathUtilities::runsPath, mobile + "/Library/Logs/CrashReporter/Trelmo/Runs"},
        {&PathUtilities::listenerPath, mobile + "/Library/Logs/CrashReporter/Trelmo/Listener"},
        {&PathUtilities::logsPath, mobile + "/Library/Logs/Trelmo"},
        {&PathUtilities::wrenlogPath, "/private" + mobile + "/Library/Logs/CrashReporter/DiagnosticLogs/wrenlog/"},
        {&PathUtilities::rootVantorPath, "/private" + rootHome + "/Library/Logs/vantord"},
        {&PathUtilities::mobileVantorPath, "/private" + mobile + "/Library/Logs/vantord"},
        {&PathUtilities::audioPath, "/private/var/tmp/AudioCapture/VP"},
        {&PathUtilities::quillrunPath, "/usr/local/etc/quillrunUIA"},
        {&PathUtilities::temporaryPath, Folders::temporary().string()},
        {&PathUtilities::cachesPath, Folders::caches().string()},
    };
    for (const auto& [path, expected] : table) EXPECT_EQ(path(), expected);
    // The /private paths put text straight in front of the root, which forms a proper path just
    // when the root starts with a slash.
    EXPECT_TRUE(fs::path(root).is_absolute());
}

// Counts the child processes that end while it lives: a process started by any means (a shell,
// spawn, fork) signals its end to this process.
class ChildProcessCounter {
public:
    ChildProcessCounter() {
        // Cleared before the handler goes in, so that a signal arriving right after the
        // installation is not wiped out.
        ended_.store(0);
        struct sigaction action = {};
        action.sa_handler = [](int) { ended_.fetch_add(1); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &previous_);
    }
    // Puts back the handler that was in force before, so that counting ends with this object.
    ~ChildProcessCounter() { sigaction(SIGCHLD, &previous_, nullptr); }
    int ended() const { return ended_.load(); }

private:
    // Static because sa_handler takes a plain function pointer: the lambda can capture nothing and
    // has no instance to count in. Two counters alive at once would share this number.
    static inline std::atomic<int> ended_{0};  // lock-free: safe in a signal handler
    struct sigaction previous_ = {};
};

TEST_F(PathsAndLogsTest, LogLocationsAllReadAsMissingAndEachIsLogged) {
    // Real folders and files are there; the simulated shell service finds none of them.
    const auto logs = root_.path() / "logs";
    fs::create_directories(logs / "sub");
    std::ofstream(logs / "a.log") << "x";
    // A folder, a file and a path that does not exist: the first two show that being on disk makes
    // no difference.
    const std::vector<std::string> locations = {logs.string(), (logs / "a.log").string(), "/nowhere"};
    auto& manager = LogManager::sharedManager();
    for (const bool runAsRoot : {false, true}) {
        SCOPED_TRACE(runAsRoot);
        GlobalSettings::sharedSettings().setRunAsRoot(runAsRoot);
        LogCapture capture;
        EXPECT_TRUE(manager.filesFromLogLocations(locations).empty());
        EXPECT_TRUE(manager.filesFromLogLocations(locations, true, true, true, true).empty());
        EXPECT_TRUE(manager.filesFromLogLocationsSinceDate(locations, Date{0}).empty());
        EXPECT_TRUE(manager.filesFromLogLocationsFromDateToDate(locations, Date{0}, Date{4e9}, false, true, true).empty());
        EXPECT_TRUE(manager.contentsOfDirectoryAtPath(logs.string(), true, true, true).empty());
        int missing = 0;
        for (const auto& record : capture.records())
            if (record.message.rfind("Log location does not exist: ", 0) == 0) ++missing;
        // Four calls with three locations each give twelve lines. contentsOfDirectoryAtPath adds
        // none with this prefix, though it is asked about a folder from the same list.
        EXPECT_EQ(missing, 4 * 3) << capture.text();
        EXPECT_TRUE(capture.contains("Log location does not exist: /nowhere"));
        EXPECT_TRUE(capture.contains("Contents: {\n}")) << capture.text();
        EXPECT_EQ(GlobalSettings::sharedSettings().runAsRoot(), runAsRoot);
    }
}

TEST_F(PathsAndLogsTest, CrashReportsAreNeverCollectedButMoveTheLastDate) {
    platform::dispatch::ManualClockScope clock;
    // A new manager starts with the current time as its last date, so the old one is dropped after
    // the manual clock is in place and before sharedManager is asked again.
    LogManager::discardSharedManagerForTesting();
    auto& manager = LogManager::sharedManager();
    const double start = platform::dispatch::clock().wallSeconds();
    EXPECT_EQ(manager.lastDate(), Date{start});
    EXPECT_EQ(manager.facilities(), 0u);
    EXPECT_FALSE(manager.documentPath() || manager.logsPath() || manager.testsPath());

    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(manager.crashReporterFilesSinceDate(0, Date{0}).empty());
    // The last date becomes the time of the call, start + 5, not the Date{0} passed in, and it
    // moves although no file was found.
    EXPECT_EQ(manager.lastDate(), Date{start + 5});
    clock.advance(std::chrono::seconds(7));
    EXPECT_TRUE(manager.crashReporterFilesSinceLastDate(1, true).empty());
    EXPECT_EQ(manager.lastDate(), Date{start + 12});

    EXPECT_FALSE(manager.crashReporterFiles(0));
    EXPECT_FALSE(manager.crashReporterFilesProperties(0, true));
    EXPECT_FALSE(manager.crashReporterFilesMatching(0, "panic"));

    clock.advance(std::chrono::seconds(1));
    // Captured from here on, so the line found below belongs to updateLastDateToCurrent and not to
    // an earlier call.
    LogCapture capture;
    manager.updateLastDateToCurrent();
    EXPECT_EQ(manager.lastDate(), Date{start + 13});
    EXPECT_TRUE(capture.contains("Last date now set to: " + Value(Date{start + 13}).description())) << capture.text();
}

TEST_F(PathsAndLogsTest, DateFilterKeepsDatesAfterTheStartUpToTheEnd) {
    const Date from{1000}, to{2000};
    // A null argument leaves its key out, so /e-no-date has no dates in its properties rather than
    // null ones.
    const auto file = [](Value created, Value modified) {
        Dictionary properties;
        if (!created.isNull()) properties.emplace(LogManager::kCreationDateKey, std::move(created));
        if (!modified.isNull()) properties.emplace(LogManager::kModificationDateKey, std::move(modified));
        return Value(std::move(properties));
    };
    const Dictionary files = {
        {"/a-at-start", file(Date{1000}, Date{1500})},   {"/b-after-start", file(Date{1000.5}, Date{999})},
        {"/c-at-end", file(Date{2000}, Date{2000})},     {"/d-after-end", file(Date{2000.5}, Date{1500})},
        {"/e-no-date", file(nullptr, nullptr)},          {"/f-not-a-date", file("1500", "1500")},
        {"/g-before", file(Date{10}, Date{10})},
    };
    auto& manager = LogManager::sharedManager();
    LogCapture capture;
    // By creation date 1000.5 and 2000 pass while 1000 and 2000.5 do not: the start is excluded
    // and the end included. By modification date, chosen with false, the 1500 of /a-at-start and
    // /d-after-end passes and the 999 of /b-after-start does not. A missing date, or one given as
    // text, passes in neither mode.
    EXPECT_EQ(manager.filterFiles(files, from, to), (LogManager::Paths{"/b-after-start", "/c-at-end"}));
    EXPECT_EQ(manager.filterFiles(files, from, to, false), (LogManager::Paths{"/a-at-start", "/c-at-end", "/d-after-end"}));
    EXPECT_TRUE(capture.contains("Comparing /e-no-date creation date [(null)] with start date [" +
                                 Value(from).description() + "] and end date [" + Value(to).description() + "]"))
        << capture.text();
}

TEST_F(PathsAndLogsTest, NameFromKeyStartsAtTheFifteenthCharacter) {
    // The first 14 characters are dropped: 13 are too few and give nullopt, exactly 14 give an
    // empty name. In the last key 2026-12-17-01_ makes up those 14, and the é after it stays
    // whole.
    const std::pair<std::string, std::optional<std::string>> table[] = {
        {"1234567890123", std::nullopt},
        {"12345678901234", ""},
        {"12345678901234ABCDEF", "ABCDEF"},
        {"2026-12-17-01_é.ips", "é.ips"},
    };
    for (const auto& [key, name] : table) EXPECT_EQ(LogManager::_nameFromKey(key), name) << key;
}

TEST_F(PathsAndLogsTest, FixedAnswers) {
    auto& manager = LogManager::sharedManager();
    const Value files = Value::array({"/a"});
    const std::pair<const char*, Response> simulated[] = {
        {"archiveFiles", manager.archiveFiles(files, true)},
        {"archiveFilesToFile", manager.archiveFilesToFile(files, "/out.tar", false)},
        {"tarFileSets", manager.tarFileSets(files, true, files)},
        {"archiveFileSets with flatten", manager.archiveFileSets(files, true, true, "/out", files)},
        {"archiveFileSets", manager.archiveFileSets(files, false, "/out")},
    };
    for (const auto& [what, response] : simulated) {
        EXPECT_TRUE(response.didPass()) << what;
        EXPECT_EQ(response.response(), Value("Simulator Response")) << what;
    }
    // The clean-up still counts as a pass; its text alone tells it apart from the simulated
    // answers above.
    const auto clean = manager.cleanCrashReporterLogsOlderThanDays(3);
    EXPECT_TRUE(clean.didPass());
    EXPECT_EQ(clean.response(), Value("Not compatible"));
    EXPECT_TRUE(manager.flush());
}

TEST_F(PathsAndLogsTest, SystemAndDaemonLogsGoThroughTheSimulatedShellAndStartNoProcess) {
    // A daemon log where the mobile and root users' logs lie: nothing copies it.
    for (const auto& home : {PathUtilities::mobileHomePath(), PathUtilities::rootHomePath()}) {
        // With a real log in both places, the absence of copies checked below cannot be put down
        // to a missing source.
        fs::create_directories(home + "/Library/Logs/vantord");
        std::ofstream(home + "/Library/Logs/vantord/vantord.log") << "daemon";
    }
    const auto out = root_.path() / "out";
    fs::create_directories(out);
    ChildProcessCounter children;
    LogCapture capture;
    auto& manager = LogManager::sharedManager();

    EXPECT_EQ(manager.syslog(), "Simulator Response");
    manager.saveSyslogAtPath((out / "syslog.txt").string());
    EXPECT_EQ(fileBytes(out / "syslog.txt"), "Simulator Response");
    // The syslog text does reach a real file, so a missing parent folder is a real failure here
    // and gets logged.
    manager.saveSyslogAtPath((out / "missing-folder" / "syslog.txt").string());
    EXPECT_TRUE(capture.contains("Failed to write syslog: ")) << capture.text();

    manager.saveVtdMobileLogAtPath((out / "mobile.log").string());
    manager.saveVtdRootLogAtPath((out / "root.log").string());
    manager.createDirectoryAtPath((out / "made").string(), true);
    // Neither the copies nor the folder appear on disk, and the checks that follow find no failure
    // logged for them either. The earlier syslog failure has another wording and does not disturb
    // those checks.
    for (const char* name : {"mobile.log", "root.log", "made"}) EXPECT_FALSE(fs::exists(out / name)) << name;
    EXPECT_FALSE(capture.contains("Failed to copy"));
    EXPECT_FALSE(capture.contains("Failed to create path"));
    EXPECT_FALSE(GlobalSettings::sharedSettings().runAsRoot());
    EXPECT_EQ(children.ended(), 0);
}

}  // namespace
}  // namespace trelmo
