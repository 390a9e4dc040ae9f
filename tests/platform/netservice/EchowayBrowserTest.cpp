/*
 * Drives the browser through its C-style calls against the in-process LocalNetwork and checks
 * which events reach a handler. A publish or withdraw on the network becomes an event on the
 * delivery queue, where the handler writes it into a Heard; the test drains that queue and then
 * takes the events. The network and the queue are shared by the process, so the fixture withdraws
 * what a test published. Draining before taking matters, as events arrive asynchronously.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/netservice/EchowayBrowser.h"
#include "platform/netservice/LocalNetwork.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/support/Outcome.h"
#include "tests/support/QueueHold.h"

namespace {

using namespace platform::netservice;
using platform::foundation::Data;
using platform::foundation::Value;

// What a browser's handler heard, in order.
struct Heard {
    // The optional fields keep an absent key apart from an empty value, which is how a removal
    // without a record is told from an update with an empty one.
    struct Event {
        std::uint32_t kind;
        std::string name;
        std::optional<std::string> deviceID;
        std::optional<Data> txt;
    };
    std::mutex m;
    std::vector<Event> events;
    // Once true it stays true, so a single event on a wrong queue is still seen at the end of a
    // test. Guarded by m.
    bool offQueue = false;

    // `self` must be the shared pointer to this same object. The handler keeps it rather than
    // `this`, so a late event still finds a living Heard.
    EchowayEventHandler handler(const std::shared_ptr<Heard>& self) {
        return [self](std::uint32_t kind, const Value& info) {
            std::lock_guard lock(self->m);
            self->offQueue = self->offQueue || platform::dispatch::Queue::current() != deliveryQueue();
            Event e{kind, info[kEchowayEventKeyName].textOr(""), std::nullopt, std::nullopt};
            if (const auto* id = info[kEchowayEventKeyDeviceID].text()) e.deviceID = *id;
            if (const auto* txt = info[kEchowayEventKeyTXT].data()) e.txt = *txt;
            self->events.push_back(std::move(e));
        };
    }
    std::vector<Event> take() {
        std::lock_guard lock(m);
        // Empties the list as it returns it, so each take holds only the events since the one
        // before.
        return std::exchange(events, {});
    }
};

// The device ID is the same for each lamp; only name and "s#" vary. Another state number under the
// same name therefore reads as an update, another name as a rename.
ServiceInstance lamp(const std::string& name, const std::string& stateNumber) {
    auto txt = TXTRecordCreateData({{"id", "1A:2B:3C:4D:5E:01"}, {"s#", stateNumber}});
    return ServiceInstance{name, "_dcp._tcp", "local", "1A:2B:3C:4D:5E:01", txt ? *txt : Data{}};
}

class EchowayBrowserTest : public ::testing::Test {
protected:
    // An advertisement left on the shared network would be found by the next test's browser. A
    // publisher is listed once per publish, so withdraw is also called for names already gone.
    void TearDown() override {
        for (const auto& p : publishers_) network().withdraw(p);
    }
    static LocalNetwork& network() { return LocalNetwork::shared(); }
    void publish(const std::string& publisher, ServiceInstance instance) {
        publishers_.push_back(publisher);
        network().publish(publisher, std::move(instance));
    }
    // Runs what the delivery queue holds now.
    static void drain() {
        auto done = testsupport::Outcome<void>::make();
        // The queue is serial, so this block runs only after what was queued before it.
        deliveryQueue()->async([done] { done->set(); });
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(done->wait()) << "the delivery queue did not drain";
    }
    // A browser of "_dcp._tcp" in "local" that records into `heard`, started.
    EchowayBrowserRef started(const std::shared_ptr<Heard>& heard) {
        EchowayBrowserRef browser;
        EXPECT_EQ(EchowayBrowser_Create(&browser, "test browser"), kEchowayNoError);
        // The handler is set before the start, because the start at once reports what is already
        // advertised.
        EXPECT_EQ(EchowayBrowser_SetEventHandlerBlock(browser, heard->handler(heard)), kEchowayNoError);
        EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayNoError);
        return browser;
    }

private:
    std::vector<std::string> publishers_;
};

TEST_F(EchowayBrowserTest, HearsAddsUpdatesAndRemovalsOfItsTypeOnTheLayersQueue) {
    publish("lamp", lamp("Lamp", "1"));
    publish("printer", ServiceInstance{"Printer", "_ipp._tcp", "local", "", Data{0}});
    auto heard = std::make_shared<Heard>();
    auto browser = started(heard);
    drain();
    auto events = heard->take();
    ASSERT_EQ(events.size(), 1u) << "what is advertised is found at once; other types are not heard";
    EXPECT_EQ(events[0].kind, kEchowayEventAddOrUpdate);
    EXPECT_EQ(events[0].name, "Lamp");
    EXPECT_EQ(events[0].deviceID, "1A:2B:3C:4D:5E:01");
    ASSERT_TRUE(events[0].txt);
    EXPECT_EQ(TXTRecordText(*TXTRecordCreateDictionary(*events[0].txt), "s#"), "1");

    publish("lamp", lamp("Lamp", "1"));  // unchanged: no event
    publish("lamp", lamp("Lamp", "2"));
    publish("lamp", lamp("Lamp Two", "2"));  // renamed: the old name goes, the new one comes
    network().withdraw("lamp");
    drain();
    events = heard->take();
    // The repeat gives nothing, the new state one update, the rename a removal and an add, and the
    // withdrawal a removal: 0 + 1 + 2 + 1 = 4.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, kEchowayEventAddOrUpdate);
    EXPECT_EQ(TXTRecordText(*TXTRecordCreateDictionary(*events[0].txt), "s#"), "2");
    EXPECT_EQ(events[1].kind, kEchowayEventRemove);
    EXPECT_EQ(events[1].name, "Lamp");
    EXPECT_FALSE(events[1].txt) << "a removal carries no record";
    EXPECT_EQ(events[2].kind, kEchowayEventAddOrUpdate);
    EXPECT_EQ(events[2].name, "Lamp Two");
    EXPECT_EQ(events[3].kind, kEchowayEventRemove);
    EXPECT_EQ(events[3].name, "Lamp Two");
    std::lock_guard lock(heard->m);
    EXPECT_FALSE(heard->offQueue) << "every event comes on the layer's serial queue";
}

TEST_F(EchowayBrowserTest, AStoppedBrowserDeliversNothingAndHearsAgainWhenRestarted) {
    auto heard = std::make_shared<Heard>();
    auto browser = started(heard);
    drain();
    heard->take();
    {
        // An event already queued when the browser stops is not delivered.
        testsupport::QueueHold hold(deliveryQueue());
        // The held queue cannot run, so this event is still waiting when the browser stops.
        // Without the hold it might be delivered before the stop, and the test would fail at
        // random. The hold ends with the block, before the drain.
        publish("lamp", lamp("Lamp", "1"));
        EXPECT_EQ(EchowayBrowser_Stop(browser), kEchowayNoError);
    }
    // Not heard while stopped, but the network keeps it. That is why the first event after the
    // restart carries "2" and not "1".
    publish("lamp", lamp("Lamp", "2"));
    drain();
    EXPECT_TRUE(heard->take().empty());
    EXPECT_EQ(EchowayBrowser_Stop(browser), kEchowayNoError) << "stopping twice does nothing";

    // The same handle starts again, with the handler it was given.
    ASSERT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local.", 0, 0), kEchowayNoError);
    // The restart named the domain "local." while the lamp is advertised in "local"; the trailing
    // dot must make no difference.
    publish("lamp", lamp("Lamp", "3"));
    drain();
    auto events = heard->take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(TXTRecordText(*TXTRecordCreateDictionary(*events[0].txt), "s#"), "2") << "found at the restart";
    EXPECT_EQ(TXTRecordText(*TXTRecordCreateDictionary(*events[1].txt), "s#"), "3");

    // Released, it hears nothing more.
    browser.reset();
    publish("lamp", lamp("Lamp", "4"));
    drain();
    EXPECT_TRUE(heard->take().empty());
}

TEST_F(EchowayBrowserTest, CallsFailWithTheirStatus) {
    EchowayBrowserRef browser;
    EXPECT_EQ(EchowayBrowser_Create(nullptr, "x"), kEchowayErrorBadParameter);
    EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayErrorBadParameter);
    EXPECT_EQ(EchowayBrowser_Stop(browser), kEchowayErrorBadParameter);

    // The first value is the status a create fails with, the second the status a start fails with;
    // nullopt lets the call through. The setting lives on the shared network, so it has to be
    // cleared again.
    network().setRefusals(kEchowayErrorNoDaemon, std::nullopt);
    EXPECT_EQ(EchowayBrowser_Create(&browser, "x"), kEchowayErrorNoDaemon);
    EXPECT_FALSE(browser) << "a failed create leaves the handle alone";
    network().setRefusals(std::nullopt, kEchowayErrorNoNetwork);
    ASSERT_EQ(EchowayBrowser_Create(&browser, "x"), kEchowayNoError);
    EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayErrorNoNetwork);
    // A refused start must leave the browser stopped, or the later good start would end in
    // kEchowayErrorState.
    EXPECT_FALSE(browser->isRunning());
    network().setRefusals(std::nullopt, std::nullopt);

    // In order: no leading underscore, no protocol, a protocol that is refused, a name of 16
    // characters after its underscore where service names may have 15, an empty domain, a non-zero
    // interface index, and a non-zero flag.
    const std::tuple<const char*, const char*, std::uint32_t, std::uint32_t> malformed[] = {
        {"dcp._tcp", "local", 0, 0},     {"_dcp", "local", 0, 0},  {"_dcp._sctp", "local", 0, 0},
        {"_a_very_long_name._tcp", "local", 0, 0}, {"_dcp._tcp", "", 0, 0}, {"_dcp._tcp", "local", 1, 0},
        {"_dcp._tcp", "local", 0, 1},
    };
    for (const auto& [type, domain, interfaceIndex, flags] : malformed) {
        SCOPED_TRACE(std::string(type) + " in " + domain);
        EXPECT_EQ(EchowayBrowser_Start(browser, type, domain, interfaceIndex, flags), kEchowayErrorBadParameter);
    }
    // This start succeeds only because none of the refused ones left the browser running. The
    // second is refused because the browser now runs, though its arguments are good.
    ASSERT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayNoError);
    EXPECT_EQ(EchowayBrowser_Start(browser, "_dcp._tcp", "local", 0, 0), kEchowayErrorState);
}

}  // namespace
