// The faults of an accessory's setup and discovery that the NFC and QR tests look for, each on its
// shipped faulty accessory beside the sound lightbulb: a setup ID that changes at a factory reset,
// a device ID kept across one, a status flag stuck at "unpaired", a second pairing accepted while
// paired, a pairing window that closes, a drop off the network when idle, a label printed with
// another code.
#include "platform/home/device/SetupPayload.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Reads one key from the record advertised at this moment. A missing or undecodable record and a
// missing key come back as bracketed texts instead of failing, so a comparison that goes wrong
// prints which of the two it met.
std::string txtValue(const std::string& id, const std::string& key) {
    auto instance = AccessorySimulator::shared().serviceInstance(id);
    if (!instance) return "(no record)";
    auto entries = platform::netservice::TXTRecordCreateDictionary(instance->txt);
    if (!entries) return "(no record)";
    return platform::netservice::TXTRecordText(*entries, key).value_or("(no key)");
}

// Goes through the payload URI and decodes it, so the result is the setup ID a scanner would read
// from the label, not the one written in the accessory's description.
std::string setupIDOnLabel(const std::string& id) {
    auto uri = AccessorySimulator::shared().setupPayloadURI(id);
    auto payload = uri ? SetupPayload::decode(*uri) : std::nullopt;
    return payload ? payload->setupID : "(none)";
}

class SetupFaultsTest : public HomeFixture {};

TEST_F(SetupFaultsTest, AFactoryResetKeepsOrRenewsTheSetupIDAndDeviceIDAsTheFileSays) {
    struct Case {
        const char* id;
        bool setupIDChanges, deviceIDChanges;
    };
    // The sound lightbulb keeps its setup ID and gets a new device ID. Each faulty accessory
    // departs from that in one point: the first also changes the setup ID, the second keeps the
    // device ID. For the second nothing changes, so its hash must stay the same too.
    for (const Case& c : {Case{"lightbulb", false, true}, Case{"faulty-setup-id-reset", true, true},
                          Case{"faulty-device-id-reset", false, false}}) {
        SCOPED_TRACE(c.id);
        // All three values are copied before the reset, because the helpers read the simulator's
        // present state and could not give the old values afterwards.
        const std::string setupID = setupIDOnLabel(c.id), deviceID = txtValue(c.id, "id"), hash = txtValue(c.id, "sh");
        AccessorySimulator::shared().factoryReset(c.id);
        EXPECT_EQ(setupIDOnLabel(c.id) != setupID, c.setupIDChanges) << setupIDOnLabel(c.id);
        EXPECT_EQ(txtValue(c.id, "id") != deviceID, c.deviceIDChanges);
        // The setup hash follows the setup ID and the device ID it is made from.
        EXPECT_EQ(txtValue(c.id, "sh") != hash, c.setupIDChanges || c.deviceIDChanges);
    }
    // The simulator keeps its state after the loop, so this accessory has been reset once by now.
    // The setup ID differs after each reset: R104 after the first, R204 after the second. Another
    // reset added above would shift both expected values.
    EXPECT_EQ(setupIDOnLabel("faulty-setup-id-reset"), "R104");
    AccessorySimulator::shared().factoryReset("faulty-setup-id-reset");
    EXPECT_EQ(setupIDOnLabel("faulty-setup-id-reset"), "R204");
}

// Both accessories are paired in the same way, with the lightbulb as the control: its flag drops
// to 0 on pairing, so the 1 on the other one comes from its own fault and not from a pairing that
// did not take.
TEST_F(SetupFaultsTest, AStuckStatusFlagStaysUnpairedOncePaired) {
    auto home = addHome("Test Home");
    ASSERT_TRUE(pair(home, "Vetrix Lightbulb", "lightbulb"));
    ASSERT_TRUE(pair(home, "Faulty Status Flag", "faulty-status-flag"));
    EXPECT_EQ(txtValue("lightbulb", "sf"), "0");
    EXPECT_EQ(txtValue("faulty-status-flag", "sf"), "1");
}

TEST_F(SetupFaultsTest, OnlyTheFaultyAccessoryIsOfferedAndPairedAgainWhilePaired) {
    auto home = addHome("Test Home");
    ASSERT_TRUE(pair(home, "Vetrix Lightbulb", "lightbulb"));
    ASSERT_TRUE(pair(home, "Faulty Pairing While Paired", "faulty-pairing-while-paired"));
    auto browser = DXAccessoryBrowser::make();
    browser->startSearchingForNewAccessories();
    // Discovery fills the list over time, so the test polls until the faulty accessory turns up.
    // The lambda looks at the whole list because other unpaired accessories may be offered as
    // well.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (const auto& a : browser->discoveredAccessories())
                if (a->name() == "Faulty Pairing While Paired") return true;
            return false;
        },
        "the faulty accessory offered again"));
    // This check comes after the wait on purpose. Straight after the search starts the list may
    // still be empty, and the loop would then pass without having looked at anything.
    for (const auto& a : browser->discoveredAccessories()) EXPECT_NE(a->name(), "Vetrix Lightbulb");
    browser->stopSearchingForNewAccessories();
    EXPECT_TRUE(pair(home, "Faulty Pairing While Paired", "faulty-pairing-while-paired"));
}

TEST_F(SetupFaultsTest, APairingWindowClosesMinutesAfterTheLastStart) {
    auto home = addHome("Test Home");
    auto accessory = find("Faulty Pairing Window");
    // The accessory is found while its window is still open, and the clock moves only afterwards,
    // so the attempt below tests the pairing itself and not whether the accessory is still
    // offered.
    ASSERT_TRUE(accessory);
    clock.advance(121s);
    auto late = outcome();
    // The correct setup code is used, so the authentication error expected below comes from the
    // closed window and not from a wrong code.
    home->addAccessory(accessory, setupCodeOf("faulty-pairing-window"), late->completion(late));
    ASSERT_TRUE(await(late, "a pairing after the window"));
    EXPECT_EQ(late->code(), DXErrorAuthenticationFailed);
    // A factory reset opens the window again.
    AccessorySimulator::shared().factoryReset("faulty-pairing-window");
    EXPECT_TRUE(pair(home, "Faulty Pairing Window", "faulty-pairing-window"));
}

TEST_F(SetupFaultsTest, AnIdleAccessoryDropsOffTheNetworkOnlyWhenItsFileSaysSo) {
    auto home = addHome("Test Home");
    ASSERT_TRUE(pair(home, "Vetrix Lightbulb", "lightbulb"));
    ASSERT_TRUE(pair(home, "Faulty Idle Offline", "faulty-idle-offline"));
    auto marked = testsupport::Outcome<void>::make();
    // The marker has to be queued before the clock moves, since its delay counts from the time it
    // is scheduled. Waiting for it lets the simulator's queue work through the jump of 1201
    // seconds before the records are read, and the drain after it does the same for the
    // framework's queue.
    AccessorySimulator::queue()->after(1201s, [marked] { marked->set(); });
    clock.advance(1201s);
    ASSERT_TRUE(marked->wait());
    drainFrameworkQueue();
    // The lightbulb has been idle for just as long and is still advertised, so time alone does not
    // take an accessory off the network.
    EXPECT_TRUE(AccessorySimulator::shared().serviceInstance("lightbulb"));
    EXPECT_FALSE(AccessorySimulator::shared().serviceInstance("faulty-idle-offline"));
    // A boot brings it back.
    AccessorySimulator::shared().powerCycle("faulty-idle-offline", 0s);
    drainFrameworkQueue();
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return AccessorySimulator::shared().serviceInstance("faulty-idle-offline").has_value(); }, "back"));
}

TEST_F(SetupFaultsTest, AFaultyLabelPrintsAnotherCodeThanItsPayloads) {
    const auto faulty = AccessorySimulator::shared().description("faulty-label-code");
    // The label code is optional. It is checked before being dereferenced, and the last line of
    // the test shows that the sound lightbulb has none.
    ASSERT_TRUE(faulty && faulty->labelSetupCode);
    EXPECT_NE(*faulty->labelSetupCode, faulty->setupCode);
    // The payload carries the real setup code, so scanning the label gives a code that pairs while
    // the printed digits differ from it.
    auto payload = SetupPayload::decode(*AccessorySimulator::shared().setupPayloadURI("faulty-label-code"));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->setupCodeText(), faulty->setupCode);
    EXPECT_FALSE(AccessorySimulator::shared().description("lightbulb")->labelSetupCode);
}

}  // namespace
}  // namespace hometest
