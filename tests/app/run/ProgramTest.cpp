#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/MainQueueFixture.h"

extern char** environ;

namespace {

// Starts the program with its output on a pipe and waits until it reports that it runs.
struct RunningProgram {
    pid_t pid = -1;
    FILE* out = nullptr;

    explicit RunningProgram(const std::string& dataRoot) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string rootVar = "VETRIX_DATA_ROOT=" + dataRoot;
        char* argv[] = {const_cast<char*>(VETRIX_PROGRAM), nullptr};
        char* envp[] = {rootVar.data(), nullptr};
        if (posix_spawn(&pid, VETRIX_PROGRAM, &actions, nullptr, argv, envp) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~RunningProgram() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out) fclose(out);
    }
    bool waitForLine(const std::string& needle) {
        char line[512];
        while (fgets(line, sizeof line, out)) {
            if (std::string(line).find(needle) != std::string::npos) return true;
        }
        return false;
    }
};

class ProgramSignals : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignals, StopsCleanlyAndReportsIt) {
    testsupport::TempDataRoot root;
    RunningProgram program(root.path().string());
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(program.waitForLine("running"));
    ASSERT_EQ(kill(program.pid, GetParam()), 0);
    EXPECT_TRUE(program.waitForLine("stopped"));
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, 0), program.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the program died of a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
