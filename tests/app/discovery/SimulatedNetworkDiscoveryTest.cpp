// Network service discovery over the simulated accessories: their live records, the scans and
// browsers of the engine, on the virtual clock.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/discovery/EchowayDiscovery.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/netservice/HardwareAddress.h"
#include "platform/netservice/LocalNetwork.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/app/engine/EngineFixture.h"

namespace {

namespace netservice = platform::netservice;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using vetrix::EchowayDiscovery;

// The instance name that browsers hear and the engine searches for. The simulator's own calls take
// the identifier "lightbulb" instead.
constexpr const char* kLightbulb = "Vetrix Lightbulb";

std::string scanFailureText(const trelmo::Response& r) { return r.errorDescription().value_or(""); }

// What a browser of "_dcp._tcp" heard of one instance name.
struct Heard {
    struct Event {
        std::uint32_t kind;
        std::optional<std::string> deviceID;
        std::optional<netservice::TXTDictionary> txt;
        // The two fallbacks keep a failed comparison readable: "(no record)" means the event had
        // no TXT data, "(none)" that the record lacks the key.
        std::string text(const char* key) const {
            return txt ? netservice::TXTRecordText(*txt, key).value_or("(none)") : "(no record)";
        }
    };
    // The browser's handler appends to events while the test's thread takes them.
    std::mutex m;
    std::vector<Event> events;
    // Empties the list as it returns it, so each call gives only what came since the one before.
    // The checks for exactly one event rest on that.
    std::vector<Event> take() {
        std::lock_guard lock(m);
        return std::exchange(events, {});
    }
};

class SimulatedNetworkDiscoveryTest : public enginetest::EngineFixture {
protected:
    EchowayDiscovery discovery;

    // A browser of its own that records what it hears of `name`.
    netservice::EchowayBrowserRef listen(const std::shared_ptr<Heard>& heard, const std::string& name) {
        netservice::EchowayBrowserRef browser;
        EXPECT_EQ(netservice::EchowayBrowser_Create(&browser, "test"), netservice::kEchowayNoError);
        (void)netservice::EchowayBrowser_SetEventHandlerBlock(browser, [heard, name](std::uint32_t kind, const Value& info) {
            // The browser also hears of other instances of the type; dropping them here lets a
            // test count the events of one accessory.
            if (info["name"].textOr("") != name) return;
            Heard::Event e{kind, std::nullopt, std::nullopt};
            if (const auto* id = info["deviceID"].text()) e.deviceID = *id;
            if (const auto* txt = info["txt"].data()) e.txt = netservice::TXTRecordCreateDictionary(*txt);
            // The handler holds a shared pointer to heard, so the lock and the list outlive a test
            // body that ends while it can still be called.
            std::lock_guard lock(heard->m);
            heard->events.push_back(std::move(e));
        });
        // Started only after the handler is in place, so that the events for instances already
        // advertised are not lost.
        EXPECT_EQ(netservice::EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), netservice::kEchowayNoError);
        settle();
        return browser;
    }
    // Lets the framework's and the delivery queue's work run, and the timers due now.
    static void settle() {
        // Each round runs the framework's work, then waits for a marker queued behind what the
        // delivery queue holds. The second round picks up work that the first one's deliveries put
        // back on the framework's queue.
        for (int round = 0; round < 2; ++round) {
            drainFrameworkQueue();
            auto done = testsupport::Outcome<void>::make();
            netservice::deliveryQueue()->async([done] { done->set(); });
            // A failure here only leaves settle(); the calling test goes on.
            ASSERT_TRUE(done->wait());
        }
    }
    std::shared_ptr<platform::home::DXAccessory> pairLightbulb() {
        startHomeManager();
        return pairAccessory(addHomeNamed("Discovery Home"), "lightbulb");
    }
};

TEST_F(SimulatedNetworkDiscoveryTest, TheLightbulbsRecordParsesAndHoldsItsRules) {
    // The scan takes no name: it looks for the one set in the engine, and it leaves the record
    // there as well.
    engine().setAccessoryName(std::string(kLightbulb));
    // The scan blocks its thread, so it runs on a worker while the virtual clock is moved.
    auto run = runOnWorker([this] { return discovery.scanEchowayDcpData(); });
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->didPass()) << scanFailureText(*run.result);
    const auto record = engine().dcpTXTData();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->deviceName(), kLightbulb);
    EXPECT_EQ(record->deviceID(), "1A:2B:3C:4D:5E:01");
    EXPECT_EQ(record->model(), "VL-100");
    EXPECT_EQ(record->protocolVersion(), "1.1");
    EXPECT_EQ(record->configNumber(), 1u);
    EXPECT_EQ(record->stateNumber(), 1u);
    EXPECT_EQ(record->categoryID(), 9u);
    EXPECT_TRUE(EchowayDiscovery::verifyEchowayTXTKeys(record).didPass());

    // Every IP accessory advertises a record that parses; its "sh" is its label's setup hash.
    for (const auto& id : AccessorySimulator::shared().accessoryIdentifiers()) {
        const auto instance = AccessorySimulator::shared().serviceInstance(id);
        const auto description = AccessorySimulator::shared().description(id);
        const bool ip = description->transportTypes & platform::home::DXAccessoryTransportTypeIP;
        // No instance is expected for an accessory without IP, for one whose identifier contains
        // '/', or for one that is unreachable. Each of the three is enough alone.
        if (!ip || description->identifier.find('/') != std::string::npos || !description->reachable) {
            EXPECT_FALSE(instance) << id;
            continue;
        }
        SCOPED_TRACE(id);
        ASSERT_TRUE(instance);
        const auto txt = netservice::TXTRecordCreateDictionary(instance->txt);
        ASSERT_TRUE(txt);
        const auto setupID = description->discovery["setupPayload"]["setupID"].text();
        // Without a setup ID in its description there is nothing to compute the hash from, so "sh"
        // is not checked.
        if (!setupID) continue;
        const auto sh = netservice::TXTRecordText(*txt, "sh");
        ASSERT_TRUE(sh);
        EXPECT_TRUE(EchowayDiscovery::checkMatchingSetupHash(platform::foundation::text::base64DecodeStrict(*sh),
                                                             instance->deviceID, *setupID));
    }
}

TEST_F(SimulatedNetworkDiscoveryTest, PairingAWriteAPowerCycleAndAFactoryResetShowInTheRecord) {
    auto heard = std::make_shared<Heard>();
    auto browser = listen(heard, kLightbulb);
    auto events = heard->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text("sf"), "1") << "unpaired";

    const auto bulb = pairLightbulb();
    ASSERT_TRUE(bulb);
    settle();
    events = heard->take();
    // Pairing may change the record more than once, so only the last event is checked.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, netservice::kEchowayEventAddOrUpdate);
    EXPECT_EQ(events.back().text("sf"), "0") << "paired";

    // A write through the framework raises the state number once.
    auto brightness = characteristicOf(bulb, platform::home::DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    auto written = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
    brightness->writeValue(Value(42), [written](std::optional<platform::foundation::Error> e) { written->set(e); });
    ASSERT_TRUE(written->wait());
    settle();
    events = heard->take();
    // One write has to give one event. The lightbulb starts at state number 1, so "2" also shows
    // that pairing did not raise it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text("s#"), "2");

    // The scan of the state number reads it too.
    engine().setAccessoryName(std::string(kLightbulb));
    // A value the lightbulb's record does not give, so the 2 below can only have come from the
    // scan.
    engine().setStateNumber(Value(-1));
    auto state = runOnWorker([this] { return discovery.scanEchowayDcpDataWithType(3); });
    ASSERT_TRUE(state.result);
    EXPECT_TRUE(state.result->didPass());
    EXPECT_EQ(engine().stateNumber(), Value(2));

    // A power cycle removes the instance and brings it back with the same device ID.
    AccessorySimulator::shared().powerCycle("lightbulb");
    settle();
    events = heard->take();
    // settle() does not move the clock, so the removal is all there is to hear until the 2 seconds
    // below have passed.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, netservice::kEchowayEventRemove);
    ASSERT_TRUE(clock->fastForwardBy(std::chrono::seconds(2)));
    settle();
    events = heard->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, netservice::kEchowayEventAddOrUpdate);
    EXPECT_EQ(events[0].deviceID, "1A:2B:3C:4D:5E:01");
    EXPECT_EQ(events[0].text("id"), "1A:2B:3C:4D:5E:01");

    // A factory reset gives it a new device ID (the same in every run), state number 1 and sf 1.
    AccessorySimulator::shared().factoryReset("lightbulb");
    settle();
    events = heard->take();
    ASSERT_FALSE(events.empty());
    const auto renewed = events.back();
    ASSERT_TRUE(renewed.deviceID);
    EXPECT_NE(*renewed.deviceID, "1A:2B:3C:4D:5E:01");
    EXPECT_EQ(renewed.text("id"), *renewed.deviceID);
    EXPECT_EQ(renewed.text("s#"), "1");
    EXPECT_EQ(renewed.text("sf"), "1");
    EXPECT_TRUE(netservice::hardwareAddressFromText(*renewed.deviceID)) << *renewed.deviceID;
    // The framework's advertisement information follows.
    bool reported = false;
    {
        // advertisedIdentifierLocked is called with the framework's mutex held. The block ends
        // before the simulator is called again, so the lock is not held during its reset.
        std::lock_guard lock(platform::home::frameworkMutex());
        reported = platform::home::deviceWorld().advertisedIdentifierLocked("lightbulb") == *renewed.deviceID;
    }
    EXPECT_TRUE(reported);
    // Resetting the world brings back the original ID, so the second factory reset starts from
    // that ID again.
    AccessorySimulator::shared().reset();
    EXPECT_EQ(AccessorySimulator::shared().serviceInstance("lightbulb")->deviceID, "1A:2B:3C:4D:5E:01");
    AccessorySimulator::shared().factoryReset("lightbulb");
    EXPECT_EQ(AccessorySimulator::shared().serviceInstance("lightbulb")->deviceID, *renewed.deviceID)
        << "the renewed ID is made the same way every time";
}

TEST_F(SimulatedNetworkDiscoveryTest, AStartFailureReturnsAtOnce) {
    engine().setAccessoryName(std::string(kLightbulb));
    // Each row refuses one step. In the second, creation has to succeed, or the start would not be
    // reached and its text not seen.
    const std::tuple<const char*, std::optional<netservice::EchowayStatus>, std::optional<netservice::EchowayStatus>>
        cases[] = {
            {"Can't create echoway browser.", netservice::kEchowayErrorNoDaemon, std::nullopt},
            {"Can't start echoway browser.", std::nullopt, netservice::kEchowayErrorNoNetwork},
        };
    for (const auto& [text, create, start] : cases) {
        SCOPED_TRACE(text);
        netservice::LocalNetwork::shared().setRefusals(create, start);
        for (std::int64_t type : {0, 1, 2, 3}) {
            auto run = runOnWorker([this, type] { return discovery.scanEchowayDcpDataWithType(type); });
            ASSERT_TRUE(run.result);
            EXPECT_EQ(scanFailureText(*run.result), text);
            EXPECT_EQ(run.result->response(), Value(text));
            // Waiting for an event would show as elapsed virtual time; 0 means the scan gave up
            // before its wait.
            EXPECT_EQ(run.elapsed, std::chrono::seconds(0));
        }
    }
}

TEST_F(SimulatedNetworkDiscoveryTest, ABrowserStoppedAndRestartedOnItsHandleHearsAgain) {
    engine().setAccessoryName(std::string(kLightbulb));
    netservice::EchowayBrowserRef browser;
    engine().setDcpTXTData(nullptr);
    // The handler signals the engine's semaphore, so one has to be in place before the browser
    // starts.
    engine().setEchowayEventSemaphore(platform::dispatch::Semaphore::make(0));
    ASSERT_TRUE(discovery.startEchowayBrower(&browser, 0).didPass());
    auto first = runOnWorker([] { return engine().echowayEventSemaphore()->waitFor(std::chrono::seconds(240)); });
    ASSERT_TRUE(first.result && *first.result);
    EXPECT_EQ(netservice::EchowayBrowser_Stop(browser), netservice::kEchowayNoError);

    // Stopped: a change of the record reaches no handler.
    AccessorySimulator::shared().changeValue("lightbulb", "Brightness", Value(10));
    // Cleared after the change and before the queues are drained: a handler that still ran would
    // fill it again.
    engine().setDcpTXTData(nullptr);
    settle();
    EXPECT_FALSE(engine().dcpTXTData());

    // A new semaphore, so a signal left from the first run cannot end the second wait.
    engine().setEchowayEventSemaphore(platform::dispatch::Semaphore::make(0));
    ASSERT_EQ(netservice::EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), netservice::kEchowayNoError);
    auto again = runOnWorker([] { return engine().echowayEventSemaphore()->waitFor(std::chrono::seconds(240)); });
    ASSERT_TRUE(again.result && *again.result) << "the handler given at creation hears again";
    ASSERT_TRUE(engine().dcpTXTData());
    // The brightness change made while the browser was stopped raised the number from 1 to 2; the
    // restarted browser reads the record as it is now.
    EXPECT_EQ(engine().dcpTXTData()->stateNumber(), 2u);
    (void)netservice::EchowayBrowser_Stop(browser);
}

TEST_F(SimulatedNetworkDiscoveryTest, TheFetchSeesAnEventThatCameBeforeItAndNoStaleSignal) {
    engine().setAccessoryName(std::string(kLightbulb));
    // Armed, a semaphore in place, the browser started: its event comes before the fetch.
    engine().setConfigNumber(0);
    // An error left in the engine would answer the fetch at once, as the third part shows.
    engine().setErr(std::nullopt);
    engine().setEchowayEventSemaphore(platform::dispatch::Semaphore::make(0));
    netservice::EchowayBrowserRef browser;
    ASSERT_TRUE(discovery.startEchowayBrower(&browser, 1).didPass());
    settle();
    // Type 1 stores the configuration number. The fetch below finds it changed from 0 and returns
    // without waiting.
    ASSERT_EQ(engine().configNumber(), 1);
    auto run = runOnWorker([this] { return discovery.fetchConfigurationNumber(); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->response(), Value("Latest Configuration Number = 1."));
    EXPECT_TRUE(run.result->didPass());
    EXPECT_EQ(run.elapsed, std::chrono::seconds(0));

    // Re-armed while the browser runs: a firmware update's new configuration number arrives
    // during the wait, after a stale signal that must not end it.
    engine().setConfigNumber(0);
    // If this signal ended the wait, the fetch would return at 0 s with no new number instead of
    // at 30 s.
    engine().echowayEventSemaphore()->signal();  // stale
    auto later = runOnWorker([this] {
        // Scheduled on the worker right before the fetch, so the 30 seconds and the measured time
        // start together.
        platform::dispatch::Queue::main()->after(std::chrono::seconds(30),
                                                 [] { AccessorySimulator::shared().reportServicesChanged("lightbulb"); });
        return discovery.fetchConfigurationNumber();
    });
    ASSERT_TRUE(later.result);
    EXPECT_EQ(later.result->response(), Value("Latest Configuration Number = 2."));
    EXPECT_EQ(later.elapsed, std::chrono::seconds(30));

    // A handler's error before the fetch answers at once; nothing at all times out at 240 s.
    engine().setConfigNumber(0);
    // The number is back at 0, so the fetch cannot answer with the 2 from before and has to report
    // the error.
    engine().setErr(platform::foundation::Error("DomoraCert", 1, {{"desc", Value("No txt entry found.")}}));
    auto failed = runOnWorker([this] { return discovery.fetchConfigurationNumber(); });
    ASSERT_TRUE(failed.result);
    EXPECT_EQ(scanFailureText(*failed.result), "No txt entry found.");
    EXPECT_EQ(failed.elapsed, std::chrono::seconds(0));
    (void)netservice::EchowayBrowser_Stop(browser);
    // With the error gone, the number still 0 and the browser stopped, nothing is left that could
    // end the wait early.
    engine().setErr(std::nullopt);
    auto none = runOnWorker([this] { return discovery.fetchConfigurationNumber(); });
    ASSERT_TRUE(none.result);
    EXPECT_EQ(scanFailureText(*none.result), "Did not get controller update event");
    EXPECT_EQ(none.elapsed, std::chrono::seconds(240));
}

}  // namespace
