#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts a program with its output on a pipe.  Every wait on it has a time limit: a program that
// never prints the awaited line or never exits is killed, and the test fails with what it printed.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& args, const std::string& dataRoot) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string rootVar = "VETRIX_DATA_ROOT=" + dataRoot;
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        char* envp[] = {rootVar.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~RunningProgram() {
        kill();
        if (fd_ >= 0) close(fd_);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Everything the program printed so far.
    const std::string& output() const { return output_; }

    // Reads until a line containing `needle` has come.  False when the output ends first or
    // `limit` passes; then the program is killed.
    bool waitForLine(const std::string& needle, std::chrono::milliseconds limit = testsupport::kWaitLimit) {
        const auto deadline = Steady::now() + limit;
        for (;;) {
            // Only whole lines count; `scanned_` marks where the unsearched ones start.
            for (auto end = output_.find('\n', scanned_); end != std::string::npos;
                 end = output_.find('\n', scanned_)) {
                const bool found = output_.substr(scanned_, end - scanned_).find(needle) != std::string::npos;
                scanned_ = end + 1;
                if (found) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left <= 0ms || !readSome(left)) {
                kill();
                return false;
            }
        }
    }

    // The program's wait status once it has exited; nothing when it has not within `limit`, and
    // then it is killed.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = testsupport::kWaitLimit) {
        if (status_) return status_;
        int status = 0;
        const bool exited = testsupport::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!exited) {
            kill();
            return std::nullopt;
        }
        status_ = status;
        return status_;
    }

private:
    // Appends what the pipe has within `limit`; false at its end, on an error or on time-out.
    bool readSome(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void kill() {
        if (pid_ <= 0 || status_) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        status_ = status;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
    std::optional<int> status_;
};

class ProgramSignals : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignals, StopsCleanlyAndReportsIt) {
    testsupport::TempDataRoot root;
    RunningProgram program({VETRIX_PROGRAM}, root.path().string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.waitForLine("running")) << "the program printed:\n" << program.output();
    ASSERT_EQ(kill(program.pid(), GetParam()), 0);
    EXPECT_TRUE(program.waitForLine("stopped")) << "the program printed:\n" << program.output();
    const auto status = program.waitForExit();
    ASSERT_TRUE(status) << "the program did not exit; it printed:\n" << program.output();
    ASSERT_TRUE(WIFEXITED(*status)) << "the program died of a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A program that never prints the awaited line, or never exits, ends the wait at its limit and is
// killed; the wait does not hang the test run.
TEST(RunningProgram, WaitsEndAtTheirLimitAndTheProgramIsKilled) {
    testsupport::TempDataRoot root;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool waitForLine;
    };
    const std::vector<Case> cases = {
        {"silent program, awaited line", {"/bin/sleep", "60"}, true},
        {"program that prints other lines, awaited line", {"/bin/echo", "hello"}, true},
        {"program that never exits", {"/bin/sleep", "60"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunningProgram program(c.args, root.path().string());
        ASSERT_GT(program.pid(), 0);
        if (c.waitForLine) {
            EXPECT_FALSE(program.waitForLine("running", 300ms));
        } else {
            EXPECT_FALSE(program.waitForExit(300ms));
        }
        EXPECT_NE(::kill(program.pid(), 0), 0) << "the program still runs (or was never reaped)";
    }
}

}  // namespace
