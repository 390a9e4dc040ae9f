/*
 * Checks whom a posted notification reaches, what happens when observers are added or removed
 * while posts are running, and where the folder functions put their directories. Each notification
 * test makes its own center and records calls through lambdas that capture locals by reference.
 * The folder tests change the data root of the whole process, so they hold a RestoreDataRoot that
 * puts the old root back when the test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/MainQueueFixture.h"

namespace pf = platform::foundation;

TEST(NotificationCenter, DeliversByNameAndSender) {
    pf::NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> seen;
    center.addObserver("changed", nullptr, [&](const pf::Notification& n) { seen.push_back("any:" + n.name); });
    center.addObserver("changed", &a,
                       [&](const pf::Notification& n) { seen.push_back("a:" + n.userInfo.at("k").textOr("")); });
    // Tied to the sender b: it gets both changed and other from b, but neither the post from a nor
    // the one without a sender.
    center.addObserver("", &b, [&](const pf::Notification& n) { seen.push_back("b:" + n.name); });

    center.post("changed", &a, {{"k", "v"}});
    center.post("changed", &b);
    center.post("other", &b);
    center.post("other");
    // The first post reaches two observers, in the order they were added; the last reaches none.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:changed", "a:v", "any:changed", "b:changed", "b:other"}));
}

TEST(NotificationCenter, ObserverRemovingItselfOrAnotherDuringAPost) {
    pf::NotificationCenter center;
    std::vector<int> calls;
    pf::NotificationCenter::Token first = 0, second = 0;
    first = center.addObserver("n", nullptr, [&](const pf::Notification&) {
        calls.push_back(1);
        center.removeObserver(first);
        center.removeObserver(second);  // removed before its turn in this very post
    });
    second = center.addObserver("n", nullptr, [&](const pf::Notification&) { calls.push_back(2); });
    center.addObserver("n", nullptr, [&](const pf::Notification&) {
        calls.push_back(3);
        center.addObserver("n", nullptr, [&](const pf::Notification&) { calls.push_back(4); });
    });
    center.post("n");
    center.post("n");
    // The first post gives 1, 3: observer 2 is gone, and the observer added while 3 ran waits for
    // the next post. The second gives 3, 4; it adds another 4, which is not called in that post
    // either.
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 3, 4}));
}

// Posts come from several threads while other observers come and go: each post reaches the
// observer that stays, and nothing races (run under the thread sanitizer too).
TEST(NotificationCenter, PostsFromSeveralThreadsWhileObserversComeAndGo) {
    pf::NotificationCenter center;
    std::atomic<int> delivered{0};
    pf::ObserverToken stays(center, center.addObserver("tick", nullptr, [&](const pf::Notification&) { ++delivered; }));
    constexpr int kPosters = 4, kPosts = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kPosters; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) center.post("tick");
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kPosts; ++i) {
            const auto token = center.addObserver("tick", nullptr, [](const pf::Notification&) {});
            center.removeObserver(token);
        }
    });
    for (auto& t : threads) t.join();
    // 4 * 500 = 2000, read straight after the joins, so every delivery must be finished by the
    // time its post returns.
    EXPECT_EQ(delivered, kPosters * kPosts);
}

TEST(NotificationCenter, ObserverTokenRemovesOnDestruction) {
    pf::NotificationCenter center;
    int calls = 0;
    {
        pf::ObserverToken token(center, center.addObserver("n", nullptr, [&](const pf::Notification&) { ++calls; }));
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
}

namespace {

// The data root of the test process (a private temporary folder), put back after a test moved it.
class RestoreDataRoot {
public:
    // Swaps in an empty path to learn the current root, then puts it straight back, so making the
    // guard leaves the root as it was.
    RestoreDataRoot() : previous_(pf::Folders::setDataRoot({})) { pf::Folders::setDataRoot(previous_); }
    ~RestoreDataRoot() { pf::Folders::setDataRoot(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace

TEST(Folders, LiveUnderTheDataRootAndArePrivate) {
    // Declared before the temporary root so that it is destroyed after it and has the last word on
    // the root.
    RestoreDataRoot restore;
    testsupport::TempDataRoot root;
    for (const auto& dir : {pf::Folders::documents(), pf::Folders::caches(), pf::Folders::temporary()}) {
        // rfind from position 0 can match just at the start, so this is a prefix test.
        EXPECT_EQ(dir.string().rfind(root.path().string(), 0), 0u) << dir;
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        const auto perms = std::filesystem::status(dir).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none) << dir;
    }
    EXPECT_TRUE(std::filesystem::exists(pf::Folders::resources()));
}

// Without a root set in the process, VETRIX_DATA_ROOT moves every folder.
TEST(Folders, TheEnvironmentVariableMovesTheDataRoot) {
    RestoreDataRoot restore;
    testsupport::TempDataRoot scratch;
    const std::filesystem::path moved = scratch.path() / "moved root";
    EXPECT_EQ(pf::Folders::setDataRoot({}), scratch.path());  // answers the root it replaces
    const char* before = std::getenv("VETRIX_DATA_ROOT");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer serves
    // just to tell set from unset.
    const std::string saved = before ? before : "";
    ::setenv("VETRIX_DATA_ROOT", moved.c_str(), 1);
    EXPECT_EQ(pf::Folders::dataRoot(), moved);
    EXPECT_EQ(pf::Folders::documents(), moved / "Documents");
    EXPECT_EQ(pf::Folders::caches(), moved / "Library" / "Caches");
    EXPECT_EQ(pf::Folders::temporary(), moved / "tmp");
    EXPECT_TRUE(std::filesystem::is_directory(moved / "Documents"));
    if (before)
        ::setenv("VETRIX_DATA_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("VETRIX_DATA_ROOT");
}
