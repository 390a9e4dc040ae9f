/*
 * Checks how a service turns posted notifications into listener calls, and how key paths turn into
 * method calls. A post reaches the service as a delivery on its serial queue; the delivery applies
 * filters and counts, then queues the actions and the removal of used-up listeners. Tests
 * therefore drain that queue before they look at counters or records, and hold it with a gate when
 * they need a particular interleaving. The wait tests run on a manual clock, and the invocation
 * tests use a probe registered in the shared registry.
 */
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/ServiceBase.h"
#include "framework/runtime/ServiceInvocation.h"
#include "framework/runtime/ServiceRegistry.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/oslog/LogCapture.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace trelmo {
namespace {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::NotificationCenter;
using platform::foundation::Value;
using Notification = ServiceBase::Notification;

// The name passed to the base class shows up as the last part of the queue's label.
class ProbeService : public ServiceBase {
public:
    ProbeService() : ServiceBase("ProbeService") {}
};

// Runs what the service's queue holds now and what that queues in turn (delivery, then the
// actions and removals it queues).
void drain(ServiceBase& service) {
    // The first sync waits for deliveries already queued, and the second for the work those
    // deliveries queued behind it. With one sync alone, a test could read its counters before the
    // actions had run.
    service.queue()->sync([] {});
    service.queue()->sync([] {});
}

void post(const std::string& name, Dictionary userInfo = {}) {
    NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
}

TEST(ServiceBaseQueue, IsSerialAndLabelledWithTheClassName) {
    ProbeService service;
    EXPECT_EQ(service.queue()->label(), "com.norvale.Trelmo.ServiceBase.ProbeService");
    EXPECT_TRUE(service.queue()->isSerial());
    // The base class has no shared instance of its own.
    EXPECT_EQ(ServiceBase::getInstance(), nullptr);
    EXPECT_EQ(service.deviceTarget(), nullptr);
}

TEST(ServiceBaseBudgets, CountsDecideHowOftenAListenerIsCalled) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> count;
        int calls;  // out of 4 posts
        std::optional<std::int32_t> left;  // stored count afterwards; nothing when removed
    };
    // A positive count is a budget: with 3, the first three of four posts call the action and the
    // record is then removed. A missing count, 0 and -1 all mean no limit and are stored as -1.
    const std::vector<Case> cases = {
        {"count 3", 3, 3, std::nullopt}, {"no count", std::nullopt, 4, -1}, {"count 0", 0, 4, -1},
        {"count -1", -1, 4, -1},         {"count 1", 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeService service;
        // Written on the service's queue and read on the test's thread, hence atomic.
        std::atomic<int> calls{0};
        std::atomic<bool> onServiceQueue{true};
        service.registerForNotification(
            "budget.test", std::string("L"), c.count, std::nullopt, [&](const Notification& n) {
                if (platform::dispatch::Queue::current() != service.queue() || n.name != "budget.test")
                    onServiceQueue = false;
                ++calls;
            });
        EXPECT_TRUE(service.observesNotification("budget.test"));
        // Draining after each post lets a used-up listener be removed before the next post. The
        // burst test below covers posts that arrive without that pause.
        for (int i = 0; i < 4; ++i) {
            post("budget.test");
            drain(service);
        }
        EXPECT_EQ(calls.load(), c.calls);
        EXPECT_TRUE(onServiceQueue);
        const auto listeners = service.listenersForNotification("budget.test");
        // An unlimited listener must still be stored with -1, while a spent one must have left no
        // record behind.
        if (c.left) {
            ASSERT_EQ(listeners.count("L"), 1u);
            EXPECT_EQ(listeners.at("L").count, c.left);
            EXPECT_TRUE(service.observesNotification("budget.test"));
        } else {
            EXPECT_TRUE(listeners.empty());
            EXPECT_FALSE(service.observesNotification("budget.test")) << "the observer goes with the last listener";
        }
    }
}

TEST(ServiceBaseBudgets, CountGoesDownOneADeliveryAndTheObserverStaysForOtherListeners) {
    ProbeService service;
    // Plain integers suffice because drain() waits for the queue before the test reads them.
    int once = 0, always = 0, three = 0;
    service.registerOnceForNotification("mixed", std::string("once"), [&](const Notification&) { ++once; });
    service.registerIndefinitelyForNotificationWithListenerName("mixed", std::string("always"),
                                                                [&](const Notification&) { ++always; });
    service.registerForNotificationWithListenerNameWithCount("mixed", std::string("three"), 3,
                                                             [&](const Notification&) { ++three; });
    post("mixed");
    drain(service);
    // One delivery spends "once" and takes "three" from 3 to 2, while "always" stays at -1 because
    // an unlimited record is not counted down.
    auto listeners = service.listenersForNotification("mixed");
    EXPECT_EQ(listeners.count("once"), 0u);
    EXPECT_EQ(listeners.at("three").count, 2);
    EXPECT_EQ(listeners.at("always").count, -1);
    post("mixed");
    drain(service);
    EXPECT_EQ(service.listenersForNotification("mixed").at("three").count, 1);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(always, 2);
    EXPECT_EQ(three, 2);
    // Removing "always" must leave the observer in place, since "three" still has one call left;
    // removing "three" takes the last listener and the observer with it.
    service.deregisterForNotificationWithListenerName("mixed", "always");
    EXPECT_TRUE(service.observesNotification("mixed"));
    service.deregisterForNotificationWithListenerName("mixed", "three");
    EXPECT_FALSE(service.observesNotification("mixed"));
    post("mixed");
    drain(service);
    EXPECT_EQ(always, 2);
}

// Notifications posted faster than the service's queue runs are all handled before the removal
// of a used-up listener: the budget still holds.
TEST(ServiceBaseBudgets, NotificationsHandledBeforeTheRemovalDoNotExceedTheBudget) {
    // In the case of 3 calls and 5 posts, five deliveries are waiting when the gate opens. The
    // first three spend the budget, and the last two must not call the action even if the removal
    // has not run yet.
    struct Case {
        std::int64_t count;
        int posts;
        int calls;
    };
    for (const auto& c : {Case{1, 2, 1}, Case{3, 5, 3}}) {
        SCOPED_TRACE(c.count);
        ProbeService service;
        std::atomic<int> calls{0};
        // Hold the queue so that every post's delivery is waiting before the first one runs.
        auto gate = testsupport::Outcome<void>::make();
        // The gate is captured by value, so the queued block shares ownership of it. The block
        // must be queued before the posts, or their deliveries could run ahead of it.
        service.queue()->async([gate] { gate->wait(); });
        // Registration completes while the queue is held, so it must not wait for that queue;
        // otherwise the test would never reach the line that opens the gate.
        service.registerForNotification("burst", std::string("L"), c.count, std::nullopt,
                                        [&](const Notification&) { ++calls; });
        for (int i = 0; i < c.posts; ++i) post("burst");
        gate->set();
        drain(service);
        drain(service);
        EXPECT_EQ(calls.load(), c.calls);
        EXPECT_TRUE(service.listenersForNotification("burst").empty());
        EXPECT_FALSE(service.observesNotification("burst"));
    }
}

TEST(ServiceBaseBudgets, ARegistrationMadeAfterTheLastDeliveryOutlivesTheQueuedRemoval) {
    ProbeService service;
    std::atomic<int> first{0}, second{0};
    std::atomic<bool> inFirstAction{false};
    auto released = testsupport::Outcome<void>::make();
    // The first action runs after the delivery and before the removal it queued: the listener is
    // registered anew while that action holds the queue.
    service.registerOnceForNotification("again", std::string("L"), [&, released](const Notification&) {
        ++first;
        inFirstAction = true;
        released->wait();
    });
    post("again");
    // Without this wait, the second registration could come before the first delivery and replace
    // the first listener, and the test would no longer reach the case it is about.
    testsupport::waitUntil([&] { return inFirstAction.load(); }, "the first action");
    // The name is the same but the record is new. The removal still waiting in the queue has to
    // tell the two records apart, since removing by name alone would delete this one.
    service.registerOnceForNotification("again", std::string("L"), [&](const Notification&) { ++second; });
    released->set();
    drain(service);
    ASSERT_EQ(service.listenersForNotification("again").count("L"), 1u) << "the new record is not the one used up";
    // The second post reaches just the new listener: the first counter stays at 1 and the second
    // goes from 0 to 1.
    post("again");
    drain(service);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_FALSE(service.observesNotification("again"));
}

TEST(ServiceBaseRegistration, ARegistrationRacingTheRemovalOfItsNamesLastListenerIsKept) {
    ProbeService service;
    constexpr int kRounds = 3000;
    // One thread keeps registering and removing a listener, often the name's only one; each round
    // the other registers its own listener under the same name and checks that a post reaches it.
    std::atomic<bool> racing{true};
    // The churned listener has no action; it is there to make the observer for "raced" come and go
    // while the other thread registers.
    std::thread churner([&] {
        while (racing.load()) {
            service.registerIndefinitelyForNotificationWithListenerName("raced", std::string("churn"), nullptr);
            service.deregisterForNotificationWithListenerName("raced", "churn");
        }
    });
    // Losses are counted instead of asserted inside the loop, because leaving the test early would
    // destroy a thread that is still joinable, which terminates the process.
    int lost = 0;
    for (int r = 0; r < kRounds; ++r) {
        // The action refers to this local, so the round drains the queue and deregisters the
        // listener before the variable goes out of scope.
        std::atomic<bool> delivered{false};
        service.registerIndefinitelyForNotificationWithListenerName("raced", std::string("checked"),
                                                                    [&](const Notification&) { delivered = true; });
        post("raced");
        drain(service);
        if (!delivered.load()) ++lost;
        service.deregisterForNotificationWithListenerName("raced", "checked");
    }
    // The flag has to be cleared before the join, or the churning thread would not end. After the
    // join both names have been deregistered, so the observer must be gone too.
    racing = false;
    churner.join();
    EXPECT_EQ(lost, 0) << "registrations lost in " << kRounds << " rounds";
    EXPECT_FALSE(service.observesNotification("raced"));
}

TEST(ServiceBaseRegistration, UnnamedListenersInTheSameSecondKeepTheirOwnNames) {
    platform::dispatch::ManualClockScope clock;  // every registration below falls in one second
    ProbeService service;
    std::atomic<int> first{0}, second{0};
    service.registerIndefinitelyForNotification("same.second", [&](const Notification&) { ++first; });
    service.registerIndefinitelyForNotification("same.second", [&](const Notification&) { ++second; });
    const auto listeners = service.listenersForNotification("same.second");
    ASSERT_EQ(listeners.size(), 2u);
    // Calling rfind with position 0 tests for a prefix. A generated name starts with the
    // notification name, an underscore and the year of the manual clock. Had both registrations
    // been given the same name, the second would have replaced the first and the size would be 1.
    for (const auto& [name, info] : listeners) EXPECT_EQ(name.rfind("same.second_2023", 0), 0u) << name;
    post("same.second");
    drain(service);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
}

TEST(ServiceBaseRegistration, ANamedRecordReplacesTheEarlierOneAndNoNameStoresNothing) {
    ProbeService service;
    int a = 0, b = 0;
    service.registerIndefinitelyForNotificationWithListenerName("replace", std::string("L"),
                                                                [&](const Notification&) { ++a; });
    service.registerIndefinitelyForNotificationWithListenerName("replace", std::string("L"),
                                                                [&](const Notification&) { ++b; });
    // A listener may be registered with a null action; the post that follows has to pass over it
    // and still reach the other one.
    service.registerForNotification("replace", std::string("silent"), std::nullopt, std::nullopt, nullptr);
    post("replace");
    drain(service);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(service.listenersForNotification("replace").at("silent").hasAction);
    EXPECT_EQ(service.listenersForNotification("replace").at("silent").count, -1)
        << "a listener without action is still counted";
    // An empty notification name is ignored: no observer is made for it.
    service.registerIndefinitelyForNotification("", [](const Notification&) {});
    EXPECT_FALSE(service.observesNotification(""));
}

TEST(ServiceBaseRegistration, ADestroyedServiceGetsNoMoreDeliveries) {
    std::atomic<int> calls{0};
    // The queue is kept beyond the life of the service, so the test can still wait on it after the
    // service is destroyed.
    std::shared_ptr<platform::dispatch::Queue> queue;
    {
        auto service = std::make_shared<ProbeService>();
        queue = service->queue();
        service->registerIndefinitelyForNotification("gone", [&](const Notification&) { ++calls; });
        post("gone");
        drain(*service);
    }
    post("gone");
    // The same two passes as drain(), which cannot be used here because it needs a service. The
    // post made after the destruction must leave the counter at 1.
    queue->sync([] {});
    queue->sync([] {});
    EXPECT_EQ(calls.load(), 1);
}

TEST(ServiceBaseFilters, SubsetTable) {
    const Date d1{1000}, d2{2000};
    struct Case {
        const char* what;
        Dictionary a, b;
        bool subset;
    };
    // Every entry of A must have a match in B, and extra entries in B are ignored. Numbers compare
    // by value across widths and booleans, texts by content, but dates and lists only by kind, so
    // d1 matches d2 and a list holding 1 matches a list holding 2.
    const std::vector<Case> cases = {
        {"equal numbers", {{"k", 1}}, {{"k", 1}}, true},
        {"different numbers", {{"k", 1}}, {{"k", 2}}, false},
        {"key missing", {{"k", 1}}, {}, false},
        {"further entries in B", {{"k", 1}}, {{"k", 1}, {"x", "y"}}, true},
        {"number widths do not matter", {{"k", 1}}, {{"k", 1.0}}, true},
        {"a boolean is a number", {{"k", true}}, {{"k", 1}}, true},
        {"equal texts", {{"k", "on"}}, {{"k", "on"}}, true},
        {"different texts", {{"k", "on"}}, {{"k", "off"}}, false},
        {"number against text", {{"k", 1}}, {{"k", "1"}}, false},
        {"any date matches a date", {{"k", d1}}, {{"k", d2}}, true},
        {"a date does not match a text", {{"k", d1}}, {{"k", "2000"}}, false},
        {"lists match by kind only", {{"k", Value::array({1})}}, {{"k", Value::array({2})}}, true},
        {"A larger than B", {{"a", 1}, {"b", 2}}, {{"a", 1}}, false},
        {"empty A in empty B", {}, {}, true},
        {"empty A in any B", {}, {{"a", 1}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceBase::isDictionaryA(c.a, c.b), c.subset) << c.what;
}

TEST(ServiceBaseFilters, ASkippedListenerIsNotCalledAndKeepsItsCount) {
    ProbeService service;
    int calls = 0;
    service.registerForNotification("filtered", std::string("L"), 2, Dictionary{{"k", 1}},
                                    [&](const Notification&) { ++calls; });
    // Two ways to miss the filter: the key has another value, or the post carries no user info at
    // all. Neither may touch the count of 2; the later matching post takes it to 1.
    post("filtered", {{"k", 2}});
    post("filtered");
    drain(service);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(service.listenersForNotification("filtered").at("L").count, 2);
    post("filtered", {{"k", 1}, {"more", "x"}});
    drain(service);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(service.listenersForNotification("filtered").at("L").count, 1);
}

TEST(ServiceBaseWaits, TimesOutOnThePlatformClockAndKeepsTheListener) {
    platform::dispatch::ManualClockScope clock;
    ProbeService service;
    const auto start = clock.clock().now();
    auto waited = testsupport::Outcome<std::pair<bool, platform::dispatch::Clock::Duration>>::make();
    // The wait blocks its caller, so it runs on a thread of its own while the test moves the
    // clock.
    std::thread waiter([&, waited] {
        const bool delivered =
            service.waitOnceforNotificationWithListenerName("never.posted", std::string("W"), 2, nullptr);
        waited->set({delivered, clock.clock().now() - start});
    });
    // Move the clock a second at a time until the wait gives up.
    const bool ended = testsupport::waitUntil(
        [&] {
            // One step may not be enough, because the waiter may take its starting time only after
            // the clock has already moved. Each attempt advances a second and then gives the
            // waiter five milliseconds of real time to finish.
            clock.advance(std::chrono::seconds(1));
            return waited->wait(std::chrono::milliseconds(5)).has_value();
        },
        "the wait to time out");
    // Joined before the ASSERT, which may return from the test and must not leave a joinable
    // thread behind.
    waiter.join();
    ASSERT_TRUE(ended);
    const auto [delivered, elapsed] = *waited->peek();
    EXPECT_FALSE(delivered);
    // Only a lower bound is checked, since the clock may be advanced again before the waiter reads
    // it.
    EXPECT_GE(elapsed, std::chrono::seconds(2));
    const auto listeners = service.listenersForNotification("never.posted");
    ASSERT_EQ(listeners.count("W"), 1u) << "the listener stays after a time-out";
    // Nothing was posted, so the single delivery allowed to a once-wait is still unspent.
    EXPECT_EQ(listeners.at("W").count, 1);
}

TEST(ServiceBaseWaits, IsReleasedByAPostFromAnotherThread) {
    platform::dispatch::ManualClockScope clock;  // never advanced: only the post can end the wait
    ProbeService service;
    std::atomic<int> actionCalls{0};
    std::thread poster([&] {
        // A post made before the wait has registered would reach nobody, and with a clock that
        // stands still the wait would then never return.
        testsupport::waitUntil([&] { return service.observesNotification("released"); }, "the wait's registration");
        post("released", {{"from", "poster"}});
    });
    const bool delivered = service.waitOnceforNotification("released", 2, [&](const Notification& n) {
        if (n.userInfo.at("from") == Value("poster")) ++actionCalls;
    });
    poster.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(actionCalls.load(), 1);
    drain(service);  // the removal is queued after the action that released the wait
    EXPECT_TRUE(service.listenersForNotification("released").empty()) << "a once-wait's listener is used up";
}

TEST(ServiceBaseWaits, TheSameListenerNameKeepsOnlyTheSecondAction) {
    platform::dispatch::ManualClockScope clock;
    ProbeService service;
    std::atomic<int> first{0}, second{0};
    // The clock is not advanced here, so both calls return because their time limit is zero. Each
    // leaves its listener registered under "W", and the second registration replaces the first.
    EXPECT_FALSE(
        service.waitforNotificationWithTimer("twice", std::string("W"), 5, 0, [&](const Notification&) { ++first; }));
    EXPECT_FALSE(
        service.waitforNotificationWithTimer("twice", std::string("W"), 5, 0, [&](const Notification&) { ++second; }));
    post("twice");
    drain(service);
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
    EXPECT_FALSE(service.waitforNotificationWithCount("nothing.yet", 1, nullptr)) << "no timer: a zero limit";
}

class ServiceBaseInvocation : public ::testing::Test {
protected:
    void SetUp() override {
        initializeTrelmoAppLogging();
        // The operations capture the fixture through "this", so TearDown has to unregister them
        // before the fixture is destroyed. Key paths in the tests say "Probe" for the service
        // registered as "ProbeService". An operation that takes an argument is registered with a
        // trailing colon.
        ServiceRegistry::shared().registerService(
            "ProbeService",
            {[this] { return std::static_pointer_cast<ServiceBase>(probe_); },
             {{"count",
               [this](ServiceBase&, const Value&) { return ++calls_, Response::responseWithResponse(Value(calls_)); }},
              {"echo:", [](ServiceBase&, const Value& argument) { return Response::responseWithResponse(argument); }},
              {"fail", [](ServiceBase&, const Value&) {
                   return Response::responseWithResponseErrorDomain(Value("no"), std::string(kResponseTrelmoDomain),
                                                                    100, std::string("probe failed"));
               }}}});
    }
    void TearDown() override { ServiceRegistry::shared().unregisterService("ProbeService"); }

    testsupport::TempDataRoot root_;
    std::shared_ptr<ProbeService> probe_ = std::make_shared<ProbeService>();
    int calls_ = 0;
};

TEST_F(ServiceBaseInvocation, UnknownServiceOrMethodGivesNothingAndALogLine) {
    // Three ways to fail: an unknown service, an unknown method, and "Probe.echo" without an
    // argument, which does not find "echo:".
    for (const char* keyPath : {"Nowhere.versionInformation", "Shell.noSuchMethod", "Probe.echo"}) {
        platform::oslog::LogCapture log;
        EXPECT_EQ(ServiceBase::invokeMethodWithKeyPath(keyPath), std::nullopt) << keyPath;
        EXPECT_TRUE(log.contains(std::string("Invoking method -> ") + keyPath)) << log.text();
        EXPECT_TRUE(log.contains("Failed to create invocation")) << log.text();
    }
    platform::oslog::LogCapture log;
    EXPECT_EQ(ServiceBase::invokeMethodWithKeyPath("Probe.count", Value(1)), std::nullopt)
        << "an argument asks for \"count:\", which does not exist";
    EXPECT_EQ(calls_, 0);
}

TEST_F(ServiceBaseInvocation, KeyPathsNeedExactlyTwoComponents) {
    EXPECT_FALSE(ServiceBase::invocationForKeyPath("Shell").has_value());
    EXPECT_FALSE(ServiceBase::invocationForKeyPath("Shell.versionInformation.more").has_value());
    EXPECT_FALSE(ServiceBase::invocationForKeyPath("").has_value());
    // Creating the invocation and running it are separate steps; the response comes from invoke().
    auto invocation = ServiceBase::invocationForKeyPath("Shell.versionInformation");
    ASSERT_TRUE(invocation.has_value());
    EXPECT_EQ(invocation->invoke().response(), Value("Simulator Response"));
}

TEST_F(ServiceBaseInvocation, CallsTheNamedOperationWithItsArgument) {
    // The key path says "echo"; passing an argument is what selects the operation registered as
    // "echo:".
    auto echoed = ServiceBase::invokeMethodWithKeyPath("Probe.echo", Value("hello"));
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->response(), Value("hello"));
    auto shell = ServiceBase::invokeMethodWithKeyPath("Shell.executeCommand", Value("ls"));
    ASSERT_TRUE(shell.has_value());
    EXPECT_TRUE(shell->didPass());
    EXPECT_EQ(shell->response(), Value("Simulator Response"));
}

TEST_F(ServiceBaseInvocation, InvokeMethodsStopsAtTheFirstFailure) {
    // An empty list has nothing that can fail, so it counts as success.
    EXPECT_TRUE(ServiceBase::invokeMethods({}));
    EXPECT_TRUE(ServiceBase::invokeMethodsForService({"count", "count"}, "Probe"));
    EXPECT_EQ(calls_, 2);
    platform::oslog::LogCapture log;
    // The first "count" takes the counter from 2 to 3, "fail" ends the run, and the last "count"
    // is not reached.
    EXPECT_FALSE(ServiceBase::invokeMethodsForService({"count", "fail", "count"}, "Probe"));
    EXPECT_EQ(calls_, 3);
    EXPECT_TRUE(log.contains("Failed to invoke method: ")) << log.text();
    EXPECT_TRUE(log.contains("probe failed")) << log.text();
    // A method that does not exist stops the run just like one that fails: the counter goes from 3
    // to 4 and no further.
    EXPECT_FALSE(ServiceBase::invokeMethods({"Probe.count", "Probe.missing", "Probe.count"}));
    EXPECT_EQ(calls_, 4);
}

TEST(ServiceBaseRunAsRoot, RestoresTheEarlierSettingWhateverTheWorkDid) {
    testsupport::TempDataRoot root;
    ProbeService service;
    auto& settings = GlobalSettings::sharedSettings();
    for (const bool earlier : {false, true}) {
        settings.setRunAsRoot(earlier);
        // Starts at the value that would fail the check below, so the test also notices when the
        // work is not run at all.
        bool seen = earlier;
        service.performMethodAsRootUser(!earlier, [&] {
            seen = settings.runAsRoot();
            settings.setRunAsRoot(earlier);  // the work changes it again
            // The work ends on the opposite of the earlier setting, so the final check passes only
            // if the earlier value was actually put back.
            settings.setRunAsRoot(!earlier);
        });
        EXPECT_EQ(seen, !earlier);
        EXPECT_EQ(settings.runAsRoot(), earlier);
    }
}

}  // namespace
}  // namespace trelmo
