// The Bluetooth LE stand-in: the central manager hears the radio's state, the proximity scanner
// hears advertisements while it scans and the radio is on, each on its own queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/NQDomora.h"
#include "platform/ble/Radio.h"
#include "tests/support/Outcome.h"
#include "tests/support/QueueHold.h"

namespace {

using namespace platform::ble;
using platform::foundation::Value;

// Runs what `queue` holds now.
void drain(const std::shared_ptr<platform::dispatch::Queue>& queue) {
    // The marker is queued behind everything already waiting, so on a serial queue its signal
    // means the earlier blocks have finished. Calling this from the queue itself would block the
    // marker it waits for.
    auto done = testsupport::Outcome<void>::make();
    queue->async([done] { done->set(); });
    ASSERT_TRUE(done->wait());
}

// One recorder for both kinds of delegate. Callbacks arrive on the test's queue while the test
// thread reads, so the lists are written under the mutex, and tests drain the queue before they
// compare.
class Listener : public CentralManagerDelegate, public NQDomoraDelegate {
public:
    void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) override {
        std::lock_guard lock(m);
        states.push_back(central->state());
    }
    void domoraFoundDevice(const std::shared_ptr<NQDomora>&, const std::string& device, const Value& data) override {
        std::lock_guard lock(m);
        // A report is kept as name and first byte: an advertisement named A with the single byte 1
        // becomes "A:1". Missing or empty manufacturer data gives -1, which no real byte can
        // equal.
        const auto* bytes = data[kAdvertisementDataManufacturerDataKey].data();
        heard.push_back(data[kAdvertisementDataLocalNameKey].textOr("(no name)") + ":" +
                        std::to_string(bytes && !bytes->empty() ? (*bytes)[0] : -1));
        devices.push_back(device);
    }
    // Hands over the reports and empties both lists, so each expectation covers only what came
    // since the previous call.
    std::vector<std::string> take() {
        std::lock_guard lock(m);
        devices.clear();
        return std::exchange(heard, {});
    }
    std::mutex m;
    std::vector<CentralManagerState> states;
    std::vector<std::string> heard;
    std::vector<std::string> devices;
};

// The radio is shared by the whole process, so the two peripherals the tests advertise are
// withdrawn after each test; otherwise a later scanner would hear them at its start.
class RadioTest : public ::testing::Test {
protected:
    void TearDown() override {
        Radio::shared().withdraw("a");
        Radio::shared().withdraw("b");
    }
    // Has to be serial: the drain helper relies on blocks running one after the other in the order
    // they were queued.
    std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::Queue::serial("radio test");
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(RadioTest, ACentralManagerTakesTheRadiosStateOnItsQueueAfterCreationAndAtEachSwitch) {
    // Set before the manager exists, so that the first report has a known value.
    Radio::shared().setState(CentralManagerState::PoweredOff);
    auto manager = CentralManager::make(listener, queue);
    ASSERT_TRUE(manager);
    drain(queue);
    Radio::shared().setState(CentralManagerState::PoweredOn);
    Radio::shared().setState(CentralManagerState::PoweredOn);  // unchanged: no report
    // Queued with no drain after PoweredOn, so each report must carry the state it was made for. A
    // manager that showed only the latest state could record Unsupported twice.
    Radio::shared().setState(CentralManagerState::Unsupported);
    drain(queue);
    EXPECT_EQ(listener->states, (std::vector<CentralManagerState>{CentralManagerState::PoweredOff,
                                                                   CentralManagerState::PoweredOn,
                                                                   CentralManagerState::Unsupported}));
    EXPECT_EQ(manager->state(), CentralManagerState::Unsupported);
}

TEST_F(RadioTest, AScannerHearsWhatIsSentAtItsStartAndEachChangeWhileItScansAndTheRadioIsOn) {
    // One peripheral is advertised before the scanner exists and one after, to show that neither
    // is reported until scanning starts.
    Radio::shared().advertise("a", {"A", {1}});
    auto scanner = NQDomora::make(listener, queue);
    ASSERT_TRUE(scanner);
    Radio::shared().advertise("b", {"B", {1}});
    drain(queue);
    EXPECT_TRUE(listener->take().empty()) << "not scanning yet";

    scanner->startScanningWithData(Value(), 0);
    scanner->startScanningWithData(Value(), 1);  // already scanning: nothing sent again
    drain(queue);
    auto heard = listener->take();
    // The order in which peripherals already on the air are reported is left open, so the list is
    // sorted before comparing.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"A:1", "B:1"}));
    EXPECT_EQ(scanner->state(), NQDomora::kStateScanning);

    Radio::shared().advertise("a", {"A", {2}});
    Radio::shared().advertise("a", {"A", {2}});  // unchanged
    drain(queue);
    EXPECT_EQ(listener->take(), std::vector<std::string>{"A:2"});
    // An identifier stays the same for one name, even after its data changed, and differs between
    // names.
    EXPECT_EQ(Radio::shared().peripheralIdentifier("a"), Radio::shared().peripheralIdentifier("a"));
    EXPECT_NE(Radio::shared().peripheralIdentifier("a"), Radio::shared().peripheralIdentifier("b"));

    // Off: nothing heard; on again: what is sent now.
    Radio::shared().setState(CentralManagerState::PoweredOff);
    // A change made while the radio is off is not reported then, but it is not lost: switching on
    // reports A with 3, and B again although its data never changed.
    Radio::shared().advertise("a", {"A", {3}});
    drain(queue);
    EXPECT_TRUE(listener->take().empty());
    Radio::shared().setState(CentralManagerState::PoweredOn);
    drain(queue);
    heard = listener->take();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"A:3", "B:1"}));

    // One type stopped: still scanning; both stopped: reports already queued are void.
    scanner->stopScanningForType(0);
    EXPECT_EQ(scanner->state(), NQDomora::kStateScanning);
    {
        // Holding the queue keeps the report of the new data waiting until the last type is
        // stopped. Without the hold it could run before the stop and be heard rightly, and the
        // test would prove nothing about void reports.
        testsupport::QueueHold hold(queue);
        Radio::shared().advertise("a", {"A", {4}});
        scanner->stopScanningForType(1);
        EXPECT_EQ(scanner->state(), NQDomora::kStateIdle);
    }
    drain(queue);
    EXPECT_TRUE(listener->take().empty());
}

TEST_F(RadioTest, ScannersAnswerTheOperationsTheyOffer) {
    using Op = NQDomora::Operation;
    const struct {
        NQDomora::Offers offers;
        std::vector<bool> answers;  // typed start, single start, typed stop, single stop
    } rows[] = {
        {NQDomora::Offers::BothPairs, {true, true, true, true}},
        {NQDomora::Offers::SingleCallPair, {false, true, false, true}},
        {NQDomora::Offers::Nothing, {false, false, false, false}},
    };
    for (const auto& row : rows) {
        // The offer is set for the class, not for one scanner, so it has to come before the
        // scanner is made.
        NQDomora::setNewScannersOffer(row.offers);
        auto scanner = NQDomora::make(listener, queue);
        const std::vector<bool> answers = {scanner->respondsTo(Op::StartScanningWithDataForType),
                                           scanner->respondsTo(Op::StartScanningWithData),
                                           scanner->respondsTo(Op::StopScanningForType),
                                           scanner->respondsTo(Op::StopScanning)};
        EXPECT_EQ(answers, row.answers);
    }
    // The single-call scan covers every type until its stop.
    NQDomora::setNewScannersOffer(NQDomora::Offers::SingleCallPair);
    // Here one stop is enough to make the scanner idle, unlike the typed scan above, which needed
    // a stop for each of its two types.
    auto scanner = NQDomora::make(listener, queue);
    scanner->startScanningWithData(Value());
    EXPECT_EQ(scanner->state(), NQDomora::kStateScanning);
    scanner->stopScanning();
    EXPECT_EQ(scanner->state(), NQDomora::kStateIdle);
}

}  // namespace
