/*
 * Drives Reachability with flags chosen by the test and checks the status it derives, what it logs
 * and what it posts. The fixture installs a new InjectedFlags source before each test and takes it
 * out afterwards; tests change its flags through the shared pointer. For the notifier, a change of
 * flags is followed by reevaluateScheduledTargets, which makes it look at them again.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "framework/runtime/Reachability.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/ReachabilityStatusSource.h"
#include "platform/oslog/LogCapture.h"
#include "tests/support/MainQueueFixture.h"

namespace trelmo {
namespace {

using platform::net::ReachabilityFlags;

class InjectedFlags : public platform::net::ReachabilityStatusSource {
public:
    // Atomic because the main queue's thread may read it while the test thread writes.
    std::atomic<std::int64_t> flags{0};  // -1: cannot be read
    std::optional<ReachabilityFlags> flagsFor(const platform::net::ReachabilityTarget&) override {
        const auto f = flags.load();
        if (f < 0) return std::nullopt;
        return static_cast<ReachabilityFlags>(f);
    }
};

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { platform::net::setReachabilityStatusSource(flags_); }
    void TearDown() override { platform::net::setReachabilityStatusSource(nullptr); }
    std::shared_ptr<InjectedFlags> flags_ = std::make_shared<InjectedFlags>();
};

TEST_F(ReachabilityTest, StatusTableOverInjectedFlags) {
    struct Case {
        std::int64_t flags;
        std::uint64_t status;
        bool connectionRequired;
    };
    // 0x2 is needed for either kind of connection. 0x4 then withholds it unless 0x8 or 0x20 is set
    // too, and 0x10 beside 0x8 withholds it again; 0x40000 turns Wi-Fi into WWAN.
    // connectionRequired follows 0x4 alone, so it can be true while the status is
    // ReachableViaWiFi.
    const std::vector<Case> cases = {
        {0x2, ReachableViaWiFi, false},
        {0x2 | 0x4, NotReachable, true},
        {0x2 | 0x4 | 0x8, ReachableViaWiFi, true},
        {0x2 | 0x4 | 0x8 | 0x10, NotReachable, true},
        {0x2 | 0x4 | 0x20, ReachableViaWiFi, true},
        {0x40000 | 0x2, ReachableViaWWAN, false},
        {0x0, NotReachable, false},
        {0x40000, NotReachable, false},
        {-1, NotReachable, false},  // flags that cannot be read
    };
    auto internet = Reachability::reachabilityForInternetConnection();
    ASSERT_NE(internet, nullptr);
    for (const auto& c : cases) {
        flags_->flags = c.flags;
        EXPECT_EQ(internet->currentReachabilityStatus(), c.status) << std::hex << c.flags;
        EXPECT_EQ(internet->connectionRequired(), c.connectionRequired) << std::hex << c.flags;
        // networkStatusForFlags takes the flags themselves, so the unreadable case has nothing to
        // pass.
        if (c.flags >= 0) {
            EXPECT_EQ(internet->networkStatusForFlags(static_cast<ReachabilityFlags>(c.flags)), c.status);
        }
    }
}

TEST_F(ReachabilityTest, LogsTheFlagsItJudges) {
    platform::oslog::LogCapture log;
    auto internet = Reachability::reachabilityForInternetConnection();
    internet->networkStatusForFlags(0x40000 | 0x20000 | 0x2 | 0x4);
    // Four bits are set and four letters appear; the remaining positions show dashes.
    EXPECT_TRUE(log.contains("Reachability Flag Status: WR -c----d networkStatusForFlags")) << log.text();
}

TEST_F(ReachabilityTest, RefusedTargetsGiveNoWrapper) {
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithAddress(nullptr), nullptr);
    EXPECT_NE(Reachability::reachabilityWithHostName("accessory.local"), nullptr);
}

TEST_F(ReachabilityTest, TheNotifierPostsChangesWithTheWrapperAsObjectUntilStopped) {
    testsupport::MainQueueThread mainQueue;
    auto wrapper = Reachability::reachabilityForInternetConnection();
    std::atomic<int> posts{0};
    std::atomic<const void*> sender{nullptr};
    std::atomic<bool> onMain{false};
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    platform::foundation::ObserverToken token(
        center,
        center.addObserver(kReachabilityChangedNotification, nullptr, [&](const platform::foundation::Notification& n) {
            sender = n.sender;
            onMain = platform::dispatch::Queue::isMainQueue();
            // Raised last, so that a waiter who sees 1 also sees the sender and the thread check
            // stored above.
            ++posts;
        }));
    bool started = false;
    // The notifier posts on the run loop of the thread that starts it, hence the start on the main
    // queue's thread.
    mainQueue.runSync([&] { started = wrapper->startNotifier(); });
    ASSERT_TRUE(started);

    flags_->flags = 0x2;
    platform::net::reevaluateScheduledTargets();
    testsupport::waitUntil([&] { return posts.load() == 1; }, "the change notification");
    EXPECT_EQ(sender.load(), wrapper.get());
    EXPECT_TRUE(onMain) << "posted on the thread of the run loop it was scheduled on";

    wrapper.reset();  // destroying the wrapper stops its notifier
    // Differs from the value already reported, so a notifier still running would have something to
    // post.
    flags_->flags = 0x40002;
    platform::net::reevaluateScheduledTargets();
    // The empty block queues behind a post already waiting on the main queue, so such a post would
    // be counted by the time of the last check.
    mainQueue.runSync([] {});
    EXPECT_EQ(posts.load(), 1);
}

}  // namespace
}  // namespace trelmo
