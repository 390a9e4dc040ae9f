// The store's durability under a run: a program killed in the middle of a run leaves every step
// that had ended stored with its result and status, in a sound file; a run that ends moves the
// journal into the store file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/foundation/Folders.h"
#include "tests/app/runmodule/StepRunFixture.h"

extern char** environ;

// The helper program is built beside this test wherever tests/app/runmodule/killchild is built.
#ifdef VETRIX_RUN_KILL_CHILD
namespace runtest {
namespace {

class RunKillTest : public StepRunFixture {
protected:
    // A root of `n` groups with one step each, as the screens build them; the steps call
    // "killTC<nnnn>:".
    HeaderPtr tree(int n) {
        auto r = root("R");
        for (int i = 0; i < n; ++i) {
            char keyword[32];
            std::snprintf(keyword, sizeof keyword, "killTC%04d", i);
            auto g = group("g" + std::to_string(i), r);
            steps.push_back(apiStep(keyword, g, {}, keyword, {pass()}));
            groups.push_back(g);
        }
        save();
        return r;
    }

    // Starts the helper program on the stored tree; `out` reads what it writes.
    pid_t start(const HeaderPtr& r, int hanging, int& out) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string dataRootText = dataRoot.path().string(), resourcesText = resources.string();
        const std::string rootText = *r->rootIdentifier(), count = std::to_string(steps.size()),
                          hang = std::to_string(hanging);
        const char* argv[] = {VETRIX_RUN_KILL_CHILD, dataRootText.c_str(), resourcesText.c_str(), rootText.c_str(),
                              count.c_str(), hang.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, VETRIX_RUN_KILL_CHILD, &actions, nullptr, const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        return pid;
    }

    // Reads the helper's lines until it reports step `n` (or ends); answers the last step number.
    static int readUntil(int fd, int n) {
        std::string pending;
        int last = -1;
        char buffer[256];
        while (last < n) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                const auto line = pending.substr(0, eol);
                if (line != "done") last = std::stoi(line);
            }
        }
        return last;
    }

    std::vector<HeaderPtr> steps, groups;
};

// The helper is killed while a step's operation runs, or at whatever point the walk has reached
// after a step started.  Every step before the last one reported ended: its result record and
// its status (and its group's) are stored.  No step is stored half-way: a step is untouched,
// running without records, or ended with its record.
TEST_F(RunKillTest, AKilledRunKeepsEveryEndedStep) {
    struct Case {
        const char* label;
        int hanging;  // the step whose operation never returns; -1: none
        int killAfter;  // the step reported before the kill
    };
    const Case cases[] = {{"in a step's operation", 12, 12}, {"wherever the walk is", -1, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        steps.clear();
        groups.clear();
        auto r = tree(300);
        DataManager::resetInstance();  // the helper alone writes the store

        int out = -1;
        const pid_t child = start(r, c.hanging, out);
        ASSERT_GT(child, 0);
        const int reported = readUntil(out, c.killAfter);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(out);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself with " << WEXITSTATUS(status);
        ASSERT_EQ(reported, c.killAfter);

        DataManager::resetInstance();
        auto coordinator = DataManager::sharedInstance().persistentStoreCoordinator();
        ASSERT_TRUE(coordinator && coordinator->hasStore());
        EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
        int ended = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const auto stepStatus = statusOf(steps[i]);
            const auto records = recordsOf(steps[i]);
            if (static_cast<int>(i) < reported) {
                EXPECT_EQ(stepStatus, status::kPass);
                EXPECT_EQ(records, (std::vector<std::int64_t>{status::kPass}));
                EXPECT_EQ(statusOf(groups[i]), status::kPass);
            } else if (stepStatus == status::kPass) {
                EXPECT_EQ(records, (std::vector<std::int64_t>{status::kPass}));
            } else {
                EXPECT_TRUE(stepStatus == status::kScheduled || stepStatus == status::kRunning) << *stepStatus;
                EXPECT_TRUE(records.empty());
            }
            if (stepStatus == status::kPass) ++ended;
        }
        EXPECT_GE(ended, reported);
        if (c.hanging >= 0) {
            EXPECT_EQ(statusOf(steps[static_cast<std::size_t>(c.hanging)]), status::kRunning);
        }
        EXPECT_EQ(statusOf(r), status::kRunning);
    }
}

// A run that ends leaves its records in the store file: the journal is emptied.
TEST_F(RunKillTest, AnEndedRunLeavesTheJournalEmpty) {
    auto r = tree(3);
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(statusOf(r), status::kPass);
    const auto wal = platform::foundation::Folders::documents() / (std::string(DataManager::kStoreFileName) + "-wal");
    ASSERT_TRUE(std::filesystem::exists(wal));
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
}

}  // namespace
}  // namespace runtest
#endif
