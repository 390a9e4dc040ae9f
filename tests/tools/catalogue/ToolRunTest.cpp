// The generator as the build runs it: a bad table fails the build step and names the entry.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/MainQueueFixture.h"

// POSIX leaves it to the program to declare this itself; passing it to posix_spawn gives the tool
// the test's own environment.
extern char** environ;

namespace cataloguetest {
namespace {

namespace fs = std::filesystem;

// The status stays -1 as well when the tool could not be started or was ended by a signal, so a
// test expecting 1 fails in those cases too.
struct Run {
    int status = -1;  // exit status; -1 when it did not end in time
    std::string errors;
};

Run runTool(const std::vector<std::string>& arguments, const fs::path& errorFile) {
    std::vector<char*> argv;
    // The pointers borrow the text of `arguments`, which outlives the spawn call. The first
    // argument is both the program's path and its argv[0]; no PATH search takes place.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    if (spawned != 0) return run;
    int status = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid answers 0 while the tool is still running, so this polls every 20 ms
    // for up to 60 seconds.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            // Waiting again after the kill reaps the process, which would otherwise remain as a
            // zombie.
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    return run;
}

TEST(ToolRunTest, AMalformedRowStopsTheBuildStepNamingIt) {
    testsupport::TempDataRoot root;
    fs::path table = root.path() / "table.json";
    // The stream is a temporary, closed at the end of this statement, so the whole table is on
    // disk before the tool starts.
    std::ofstream(table) << R"({"testCases": [{"identifier": "TCBAD7", "selector": "funcTCBAD7:withColour:",
                                               "category": "Protocol", "usage": "u"}]})";
    fs::path types = fs::path(VETRIX_SOURCE_RESOURCES) / "types" / "known-types.json";
    fs::path out = root.path() / "out";
    auto run = runTool({VETRIX_CATALOGUE_TOOL, table.string(), types.string(), out.string()}, root.path() / "errors");
    // The tool answers 1 for a failed generation and 2 for a wrong argument count, so this also
    // shows that the arguments were accepted.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("TCBAD7"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("withColour"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(out / "DMTestCase.plist"));
}

}  // namespace
}  // namespace cataloguetest
