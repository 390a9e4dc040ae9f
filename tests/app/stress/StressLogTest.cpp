// The stress log file: its place and line format, appending, deleting, failed appends, and
// appends from several threads at once.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Folders.h"
#include "tests/app/stress/StressFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StressLog : public stresstest::StressFixture {};

TEST_F(StressLog, FirstAppendCreatesTheFileInTheDocumentsFolderAndLaterOnesAddLines) {
    const fs::path path = model().getPathToLogs();
    EXPECT_EQ(path, platform::foundation::Folders::documents() / "StressTests.txt");
    ASSERT_FALSE(fs::exists(path));

    model().writeStressLog("first");
    ASSERT_TRUE(fs::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(path), "Tue, Mar 05, 2019 - 3:04:05 PM -- first\n");

    // The date is the moment of writing; a text's own line feeds are kept, so one at its end
    // leaves an empty line.
    clock().advance(10h + 1s);
    model().writeStressLog("second\n");
    model().writeStressLog("caf\u00e9 -- \u2713");
    EXPECT_EQ(contents(path),
              "Tue, Mar 05, 2019 - 3:04:05 PM -- first\n"
              "Wed, Mar 06, 2019 - 1:04:06 AM -- second\n\n"
              "Wed, Mar 06, 2019 - 1:04:06 AM -- caf\u00e9 -- \u2713\n");
}

TEST_F(StressLog, DeleteRemovesTheFileAndTheNextAppendMakesItAgain) {
    trelmo::initializeTrelmoAppLogging();
    const fs::path path = model().getPathToLogs();
    model().writeStressLog("before");
    model().deleteLogs();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(model().getPathToLogs(), path);
    EXPECT_TRUE(log.records().empty()) << log.text();

    // Deleting again finds nothing: a log line and nothing else.
    model().deleteLogs();
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << log.text();
    EXPECT_EQ(records[0].message, "Failed to delete log file at " + path.string() + " - No such file or directory");
    EXPECT_EQ(records[0].type, platform::oslog::LogType::Info);
    EXPECT_FALSE(fs::exists(path));

    model().writeStressLog("after");
    EXPECT_EQ(contents(path), "Tue, Mar 05, 2019 - 3:04:05 PM -- after\n");
}

TEST_F(StressLog, AnAppendThatCannotMakeItsFolderOrFileLosesTheLineWithALogLine) {
    trelmo::initializeTrelmoAppLogging();
    const fs::path root = platform::foundation::Folders::documents() / "failures";
    fs::create_directories(root);

    // A file where a folder should be.
    std::ofstream(root / "plain") << "x";
    model().writeLog("lost", root / "plain" / "sub" / "log.txt");
    EXPECT_TRUE(log.contains("Cannot create path: Error Domain=platform.foundation Code=3 \"Not a directory\""))
        << log.text();

    // A dangling link where the file should be: the folder is there, the file cannot be made.
    fs::create_symlink(root / "missing" / "target.txt", root / "link.txt");
    log.clear();
    model().writeLog("lost", root / "link.txt");
    EXPECT_TRUE(log.contains("Could not save {length = 39, bytes = 0x") &&
                log.contains(" to file " + (root / "link.txt").string()))
        << log.text();
    EXPECT_FALSE(fs::exists(root / "missing"));

    // A folder where the file is: it cannot be opened, and the line goes without a log line.
    fs::create_directories(root / "folder.txt");
    log.clear();
    model().writeLog("lost", root / "folder.txt");
    EXPECT_TRUE(log.records().empty()) << log.text();

    // Missing folders are made, private to the user.
    model().writeLog("kept", root / "new" / "deeper" / "log.txt");
    EXPECT_EQ(contents(root / "new" / "deeper" / "log.txt"), "Tue, Mar 05, 2019 - 3:04:05 PM -- kept\n");
    struct stat st {};
    ASSERT_EQ(::stat((root / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StressLog, LinesFromEightThreadsAtOnceStayWholeAndNoneIsLost) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    auto& stress = model();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kLines; ++i) stress.writeStressLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream lines(contents(stress.getPathToLogs()));
    const std::regex shape(R"(Tue, Mar 05, 2019 - 3:04:05 PM -- thread (\d) line (\d+))");
    std::map<int, int> nextLine;  // each thread's lines in its own order, none missing
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << "mixed line: " << line;
        const int thread = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), nextLine[thread]) << line;
        nextLine[thread] = std::stoi(m[2]) + 1;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextLine[t], kLines) << "thread " << t;
}

}  // namespace
