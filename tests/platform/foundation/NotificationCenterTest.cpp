#include <gtest/gtest.h>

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
    center.addObserver("changed", &a, [&](const pf::Notification& n) { seen.push_back("a:" + n.userInfo.at("k").textOr("")); });
    center.addObserver("", &b, [&](const pf::Notification& n) { seen.push_back("b:" + n.name); });

    center.post("changed", &a, {{"k", "v"}});
    center.post("changed", &b);
    center.post("other", &b);
    center.post("other");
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
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 3, 4}));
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

TEST(Folders, LiveUnderTheDataRootAndArePrivate) {
    testsupport::TempDataRoot root;
    for (const auto& dir : {pf::Folders::documents(), pf::Folders::caches(), pf::Folders::temporary()}) {
        EXPECT_EQ(dir.string().rfind(root.path().string(), 0), 0u) << dir;
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        const auto perms = std::filesystem::status(dir).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none) << dir;
    }
    EXPECT_TRUE(std::filesystem::exists(pf::Folders::resources()));
}
