/*
 * Turns the process, once the flag is found, into a loop that reads requests from standard input,
 * forks a copy for each and reports on standard output how the copy ended. The parent leaves that
 * loop only by exiting; a copy returns to the caller with its environment and standard streams
 * already replaced. Requests are served one at a time, since the parent waits for each copy before
 * it reads on.
 */
#include "tests/support/ForkServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
namespace {

constexpr const char* kFlag = "--fork-server";

// Unbuffered, so that nothing of a later request sits in a buffer a forked copy inherits.
class LineReader {
public:
    // One read may bring several lines: the surplus stays in buffer_ for later calls. At the end
    // of the input, a last line without a newline is dropped.
    std::optional<std::string> next() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    std::string buffer_;
};

void answer(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);  // the caller is gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A fork copies only the calling thread: with another one running, the copy could inherit a lock
// that thread held.
std::size_t threadCount() {
    // Stays 0 if the folder cannot be opened, which the caller refuses like any count other than
    // 1.
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// In the copy: the request's variables, its output to the log file, no input.
void becomeTheRun(const std::string& logFile, const std::vector<std::string>& variables) {
    for (const auto& v : variables) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        const auto equals = v.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        ::setenv(v.substr(0, equals).c_str(), v.substr(equals + 1).c_str(), 1);
    }
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // _exit skips the exit handlers inherited from the parent, which then answers "exit 127".
    if (log < 0 || none < 0) ::_exit(127);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::dup2(none, STDIN_FILENO);
    ::close(log);
    ::close(none);
}

}  // namespace

void serveForkedRunsIfAsked(int& argc, char** argv) {
    int at = 1;
    while (at < argc && std::strcmp(argv[at], kFlag) != 0) ++at;
    if (at >= argc) return;
    // Closes the gap: {prog, --fork-server, -x} with argc 3 becomes {prog, -x, null} with argc 2.
    for (int i = at; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argv[--argc] = nullptr;

    LineReader requests;
    for (;;) {
        auto logFile = requests.next();
        if (!logFile) ::_exit(0);
        std::vector<std::string> variables;
        for (auto line = requests.next(); line && !line->empty(); line = requests.next())
            variables.push_back(*line);

        // Checked after the whole request is read, so that a refusal leaves the input at the start
        // of the next one.
        if (const auto threads = threadCount(); threads != 1) {
            answer("refused " + std::to_string(threads) + " threads running");
            continue;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            answer(std::string("refused fork: ") + std::strerror(errno));
            continue;
        }
        if (pid == 0) {
            becomeTheRun(*logFile, variables);
            // Standard input is /dev/null by now, so the copy cannot take requests meant for the
            // parent.
            return;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        answer(WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
}

}  // namespace testsupport
