// Bluetooth LE discovery: the parse of accessories' manufacturer data, the scanner control with
// each set of scanner operations, the power-on, and the scan over the simulated accessories, on
// the virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/discovery/BLEDiscovery.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/EchowayDiscovery.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/NQDomora.h"
#include "platform/ble/Radio.h"
#include "tests/app/engine/KeyWindowScreen.h"

namespace {

namespace ble = platform::ble;
using platform::foundation::Data;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using vetrix::BLEDiscovery;
using vetrix::DCPBLEPeripheral;
using vetrix::DiscoveryOperations;
using Offers = ble::NQDomora::Offers;

// The identifier that bytes 5 to 10 of the type-6 data spell, in upper-case hex with colons. The
// scans below also expect it from the simulated lock, so the byte helper and this text must change
// together.
constexpr const char* kLockId = "1A:2B:3C:4D:5E:04";

// Type-6 manufacturer data: company 0x004C unless given, flag, device ID 1A:2B:3C:4D:5E:04,
// category, GSN, configuration number, version; `size` bytes (a setup hash of 0xA1.. from 21).
Data typeSix(std::size_t size, std::uint8_t version = 2, std::uint8_t flag = 1, std::uint16_t category = 0x0102,
             std::uint16_t gsn = 0x0305, std::uint8_t config = 7, std::uint16_t company = 0x004C) {
    // Two-byte fields go low byte first: category 0x0102 is sent as 02 01 at bytes 11 and 12, GSN
    // 0x0305 as 05 03 at bytes 13 and 14. The configuration number is byte 15, the version byte
    // 16, and the setup hash starts at byte 17.
    Data d = {static_cast<std::uint8_t>(company & 0xFF), static_cast<std::uint8_t>(company >> 8), 0x06, 0x31, flag,
              0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x04,
              static_cast<std::uint8_t>(category & 0xFF), static_cast<std::uint8_t>(category >> 8),
              static_cast<std::uint8_t>(gsn & 0xFF), static_cast<std::uint8_t>(gsn >> 8), config, version,
              0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    // The full array has 23 bytes and the cut is made from the end. 17 keeps everything through
    // the version, 21 adds the four hash bytes, and 16 loses the version itself. A size above 23
    // would be padded with zeros.
    d.resize(size);
    return d;
}

// Type-0x11 manufacturer data of `subtype` and `length`, 26 bytes, bytes 4-9 the identifier.
Data typeEleven(std::uint8_t subtype, std::uint8_t length) {
    // Byte 3 packs the subtype into the top three bits and the length into the low five: subtype 1
    // with length 22 gives 0x36, and with length 21 gives 0x35. A length of 32 or more would spill
    // into the subtype.
    Data d = {0x4C, 0x00, 0x11, static_cast<std::uint8_t>((subtype << 5) | length), 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
              0x0F};
    // Bytes 10 to 25 hold the payload 0xE0 to 0xEF. With the six identifier bytes that is 22 bytes
    // after byte 3, so a length of 21 misstates the data while its real size stays the same.
    for (std::uint8_t i = 0; i < 16; ++i) d.push_back(static_cast<std::uint8_t>(0xE0 + i));
    return d;
}

// Builds the dictionary form that the parser and the scanner callback take. Without a name the
// local name key is left out altogether, which differs from sending an empty name.
Value advertisementOf(const Data& data, std::optional<std::string> name = "Test Name") {
    platform::foundation::Dictionary d;
    d[ble::kAdvertisementDataManufacturerDataKey] = Value(data);
    if (name) d[ble::kAdvertisementDataLocalNameKey] = Value(*name);
    return Value(std::move(d));
}

// Adds a key window to the engine fixture, so that alerts can be seen and tapped, and helpers that
// read the scanner's call record and the console. The tests and the discovery objects meet in the
// shared engine state, which is why the tests set the manager, scanner and IDs there before
// acting.
class BluetoothDiscoveryTest : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The base setup comes first because the window is given the fixture's screen. Teardown
        // goes the other way round and removes the window before the base fixture is taken down.
        keyWindow.install(screen);
    }
    void TearDown() override {
        keyWindow.remove();
        EngineFixture::TearDown();
    }
    // Runs what the engine's work queue holds now (the radio's reports).
    void drainWorkQueue() {
        testsupport::settleVirtualTime();
        // A marker block is queued behind the pending work and waited for. The second round
        // reaches work that was queued while the first was running; anything those later blocks
        // queue in turn is not waited for.
        for (int round = 0; round < 2; ++round) {
            auto done = testsupport::Outcome<void>::make();
            engine().workQueue()->async([done] { done->set(); });
            // A fatal assertion in a helper leaves the helper only, so the calling test continues
            // after a failure here.
            ASSERT_TRUE(done->wait());
        }
    }
    // Returns a copy of the record, or an empty list when the engine has no scanner, so a caller
    // may take its size at any moment.
    std::vector<std::string> scannerCalls() const {
        auto scanner = engine().nqDomora();
        return scanner ? scanner->calls() : std::vector<std::string>{};
    }
    // Compares whole lines; a line that merely contains the text does not count.
    bool consoleHas(const std::string& line) const {
        for (const auto& l : screen->lines()) {
            if (l == line) return true;
        }
        return false;
    }

    BLEDiscovery bleDiscovery;
    DiscoveryOperations operations;
    enginetest::KeyWindowScreen keyWindow;
};

// The sizes sit on both sides of two limits: 17 bytes are needed to reach the version, and 21 for
// the whole setup hash. With 20 bytes the record is still made, but the three hash bytes present
// are not reported as a hash.
TEST_F(BluetoothDiscoveryTest, ManufacturerDataParsesByTypeLengthAndVersion) {
    const Data hash = {0xA1, 0xA2, 0xA3, 0xA4};
    struct Row {
        const char* name;
        Data data;
        // Whether a record comes back at all. It is separate from dropLine because a wrong version
        // is refused with a log line, while data that is too short or of another type is refused
        // silently.
        bool record;
        Value type, code, flag;
        std::optional<std::string> identifier;
        Value category, gsn, config;
        std::optional<Data> setupHash, encrypted;
        bool dropLine;
    };
    // A default value stands for a field the record leaves unset, such as the category of
    // type-0x11 data.
    const Value none;
    // The code column agrees with the top three bits of byte 3: 0x31 gives 1 in type-6 data, and
    // subtype 2 gives 2. Type-0x11 data yields an identifier and payload only for subtype 1 with
    // length 22; the other combinations still give a record without them. Company 0xFFFF is
    // accepted like 0x004C.
    const Row rows[] = {
        {"16 bytes", typeSix(16), false, none, none, none, {}, none, none, none, {}, {}, false},
        {"17 bytes: no setup hash", typeSix(17), true, Value(6), Value(1), Value(1), kLockId, Value(0x0102),
         Value(0x0305), Value(7), {}, {}, false},
        {"20 bytes: no setup hash", typeSix(20), true, Value(6), Value(1), Value(1), kLockId, Value(0x0102),
         Value(0x0305), Value(7), {}, {}, false},
        {"21 bytes: the setup hash", typeSix(21), true, Value(6), Value(1), Value(1), kLockId, Value(0x0102),
         Value(0x0305), Value(7), hash, {}, false},
        {"another company identifier", typeSix(21, 2, 0, 9, 1, 1, 0xFFFF), true, Value(6), Value(1), Value(0), kLockId,
         Value(9), Value(1), Value(1), hash, {}, false},
        {"version 1", typeSix(21, 1), false, none, none, none, {}, none, none, none, {}, {}, true},
        {"version 3", typeSix(21, 3), false, none, none, none, {}, none, none, none, {}, {}, true},
        {"another type", [] { Data d = typeSix(21); d[2] = 0x07; return d; }(), false, none, none, none, {}, none,
         none, none, {}, {}, false},
        {"0x11 subtype 1 length 22", typeEleven(1, 22), true, Value(17), Value(1), none, "0A:0B:0C:0D:0E:0F", none,
         none, none, {}, [] { Data d; for (std::uint8_t i = 0; i < 16; ++i) d.push_back(0xE0 + i); return d; }(),
         false},
        {"0x11 subtype 2", typeEleven(2, 22), true, Value(17), Value(2), none, {}, none, none, none, {}, {}, false},
        {"0x11 length 21", typeEleven(1, 21), true, Value(17), Value(1), none, {}, none, none, none, {}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is emptied per row, since the checks below count lines and would otherwise see
        // those of an earlier row.
        log.clear();
        const auto record = BLEDiscovery::parseAdvertisementData(advertisementOf(row.data), "peripheral-1");
        const auto lines = generalLines();
        if (row.dropLine) {
            ASSERT_EQ(lines.size(), 1u);
            const std::string version = std::to_string(row.data[16]);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The advertisement text printed after "adv: " is left unchecked.
            EXPECT_EQ(lines[0].rfind("[DCPNcastBLE] Dropping, incompatible protocol version: " + version +
                                         ", expected: 2, adv: ",
                                     0),
                      0u)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // Fatal on a mismatch, because the checks after it dereference the record.
        ASSERT_EQ(record.has_value(), row.record);
        if (!record) continue;
        EXPECT_EQ(record->accessoryName(), "Test Name");
        EXPECT_EQ(record->peripheralUUID(), "peripheral-1");
        EXPECT_EQ(record->dmType(), row.type);
        EXPECT_EQ(record->advInterval(), row.code);
        EXPECT_EQ(record->pairingStatusFlag(), row.flag);
        EXPECT_EQ(record->pairingIdentifier(), row.identifier);
        EXPECT_EQ(record->category(), row.category);
        EXPECT_EQ(record->stateNumber(), row.gsn);
        EXPECT_EQ(record->configNumber(), row.config);
        // Holds for type-0x11 records too, although their byte 16 is payload (0xE6), so there the
        // 2 is not taken from that position.
        EXPECT_EQ(record->compatibleVersion(), Value(2));
        EXPECT_EQ(record->setupHash(), row.setupHash);
        EXPECT_EQ(record->encryptedPayload(), row.encrypted);
        // Exact equality of the times works because the virtual clock does not move between the
        // parse and this check. The offset turns seconds since 1970 into seconds since the
        // reference date.
        EXPECT_EQ(record->lastSeen(),
                  platform::foundation::Date::now().secondsSince1970 - DCPBLEPeripheral::kReferenceDateOffset);
    }
    // No name sent: none in the record; the short maker keeps lastSeen at 0.
    EXPECT_FALSE(BLEDiscovery::parseAdvertisementData(advertisementOf(typeSix(21), std::nullopt), "p")->accessoryName());
    EXPECT_EQ(DCPBLEPeripheral("n", "p", Value(6), Value(1), Value(1), kLockId, Value(1), Value(1), Value(1), Value(2))
                  .lastSeen(),
              0.0);
}

// Each row calls the power-on twice. The first call makes the manager and scanner and answers 0
// whatever the radio's state; the second finds them in place and answers from the state reported
// meanwhile.
TEST_F(BluetoothDiscoveryTest, PowerOnAnswersFromTheRadiosState) {
    const struct {
        const char* name;
        ble::CentralManagerState radio;
        std::int64_t again;
    } rows[] = {
        {"powered on", ble::CentralManagerState::PoweredOn, 0},
        {"unsupported", ble::CentralManagerState::Unsupported, 48},
        {"powered off", ble::CentralManagerState::PoweredOff, 57},
        {"unauthorized", ble::CentralManagerState::Unauthorized, 57},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both objects are dropped so that the next call has to make new ones; kept ones would
        // carry the previous row's state.
        engine().setCentralManager(nullptr);
        engine().setNqDomora(nullptr);
        ble::Radio::shared().setState(row.radio);
        EXPECT_EQ(bleDiscovery.powerOnCentralManager(), 0) << "a new manager and scanner";
        ASSERT_TRUE(engine().centralManager());
        ASSERT_TRUE(engine().nqDomora());
        // Lets the new manager's state report run. The second call depends on it, since the first
        // answered before the state was known.
        drainWorkQueue();
        EXPECT_EQ(bleDiscovery.powerOnCentralManager(), row.again);
    }
    // Objects that cannot be made.
    ble::Radio::shared().setState(ble::CentralManagerState::PoweredOn);
    engine().setCentralManager(nullptr);
    engine().setNqDomora(nullptr);
    ble::CentralManager::setCreationRefused(true);
    EXPECT_EQ(bleDiscovery.powerOnCentralManager(), 57);
    // Lifted again so that the next 57 can come only from the refused scanner.
    ble::CentralManager::setCreationRefused(false);
    ble::NQDomora::setCreationRefused(true);
    EXPECT_EQ(bleDiscovery.powerOnCentralManager(), 57);
    // The manager is made before the scanner and stays in the engine when the scanner cannot be
    // made.
    EXPECT_TRUE(engine().centralManager());
    EXPECT_FALSE(engine().nqDomora());
}

TEST_F(BluetoothDiscoveryTest, TheRadioSwitchedOnReleasesTheStateWaitAndOffRunsOut) {
    for (const bool switchedOn : {true, false}) {
        SCOPED_TRACE(switchedOn ? "switched on" : "left off");
        engine().setCentralManager(nullptr);
        engine().setNqDomora(nullptr);
        // Set before the scan starts, so the manager made during it begins with the radio off and
        // the operation has to wait for a state change.
        ble::Radio::shared().setState(ble::CentralManagerState::PoweredOff);
        bool switched = false;
        // Switches the radio on while the operation is waiting. The hook returns true only on the
        // call where it acts, and `switched` keeps that to one; in the "left off" round it returns
        // false throughout and the wait runs out.
        atQuietMoments = [&] {
            if (!switchedOn || switched) return false;
            switched = true;
            ble::Radio::shared().setState(ble::CentralManagerState::PoweredOn);
            return true;
        };
        engine().setSetupID(std::string("VK04"));
        auto run = runOnWorker([&] { return operations.scanForBTSFOnly(); });
        // The hook refers to locals of this iteration, so it must be cleared before they go out of
        // scope.
        atQuietMoments = nullptr;
        ASSERT_TRUE(run.result);
        if (switchedOn) {
            EXPECT_TRUE(run.result->didPass()) << run.result->errorDescription().value_or("");
            EXPECT_EQ(run.result->response(), Value("SUCCESS"));
            // No device ID is set in this test, so this one was learned from the advertisement
            // whose setup hash matched "VK04".
            EXPECT_EQ(engine().deviceId(), kLockId);
        } else {
            EXPECT_EQ(run.result->errorDescription(), "Timed out waiting for centralManagerDidUpdateStateSemaphore.");
            // The whole timeout passes on the virtual clock, which is why an exact comparison
            // holds.
            EXPECT_EQ(run.elapsed, std::chrono::seconds(DiscoveryOperations::fetchTimeoutForNFC()));
        }
    }
    // A manager that already knows the radio is unsupported fails at the power-on.
    ble::Radio::shared().setState(ble::CentralManagerState::Unsupported);
    // The manager from the last round is kept, and this delivers the new radio state to it. The
    // power-on therefore answers 48 at once, where a fresh manager would have answered 0 and led
    // to the wait.
    drainWorkQueue();
    auto run = runOnWorker([&] { return operations.scanForBTSFOnly(); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->errorDescription(), "Failed to power on Bluetooth manager with error code 48 \r");
}

TEST_F(BluetoothDiscoveryTest, ScannerOperationsByWhatTheScannerOffers) {
    // One start or stop through the typed pair makes two scanner calls, type 0 and then type 1,
    // and the order is checked.
    const std::vector<std::string> typed = {"startScanningWithData:forType: 0", "startScanningWithData:forType: 1"};
    const std::vector<std::string> typedStops = {"stopScanningForType: 0", "stopScanningForType: 1"};
    const struct {
        const char* name;
        Offers offers;
        std::vector<std::string> starts, stops;
    } rows[] = {
        {"both pairs", Offers::BothPairs, typed, typedStops},
        {"the single-call pair", Offers::SingleCallPair, {"startScanningWithData:"}, {"stopScanning"}},
        {"nothing", Offers::Nothing, {"(popup)"}, {"(popup)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting applies to scanners made from now on, so the engine's objects are dropped
        // and the power-on makes a scanner with this row's operations.
        ble::NQDomora::setNewScannersOffer(row.offers);
        engine().setCentralManager(nullptr);
        engine().setNqDomora(nullptr);
        ASSERT_EQ(bleDiscovery.powerOnCentralManager(), 0);
        screen->clear();
        log.clear();
        for (const bool start : {true, false}) {
            std::vector<std::string> alerts;
            // Answers alerts while the worker runs: it records title and message joined by " / ",
            // then taps OK. It returns false when no alert is shown, which leaves the list empty
            // for scanners that can scan.
            atQuietMoments = [&] {
                auto alert = keyWindow.shownAlert();
                if (!alert) return false;
                alerts.push_back(alert->title() + " / " + alert->message().value_or(""));
                EXPECT_TRUE(keyWindow.tap("OK"));
                return true;
            };
            // The scanner's record grows over start and stop, so only calls past this count belong
            // to the present step. With both pairs the count is 0 before the start and 2 before
            // the stop.
            const auto before = scannerCalls().size();
            auto run = runOnWorker([&] { return bleDiscovery.invocateBrowsingForDCPBLEAccessories(start); });
            atQuietMoments = nullptr;
            ASSERT_TRUE(run.result);
            const auto calls = scannerCalls();
            const std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
            if (row.offers == Offers::Nothing) {
                // The outer result says that the worker finished; the inner one is the error, and
                // its absence means success.
                ASSERT_TRUE(*run.result);
                EXPECT_EQ((*run.result)->errorDescription(), "Kelvos version not supported.");
                EXPECT_EQ((*run.result)->error()->domain, "DomoraCert");
                EXPECT_EQ(alerts, std::vector<std::string>{"Error / Kelvos version not supported."});
                EXPECT_TRUE(made.empty());
                EXPECT_TRUE(logged("Kelvos version not supported."));
                // A refused operation must not report a start or a stop on the console.
                EXPECT_FALSE(consoleHas("BT scanning started") || consoleHas("BT scanning stopped"));
            } else {
                EXPECT_FALSE(*run.result);
                EXPECT_EQ(made, start ? row.starts : row.stops);
                EXPECT_TRUE(consoleHas(start ? "BT scanning started" : "BT scanning stopped"));
                EXPECT_TRUE(alerts.empty());
            }
        }
        if (row.offers != Offers::Nothing) {
            // Both kinds of start pass the same scan data, and it can still be read after the
            // stop.
            EXPECT_EQ(engine().nqDomora()->lastScanData(),
                      Value(platform::foundation::Dictionary{{ble::NQDomoraScanDutyCycle, Value(2)}}));
        }
    }
}

TEST_F(BluetoothDiscoveryTest, ASecondStartStopsTheRunningScanFirst) {
    ASSERT_EQ(bleDiscovery.powerOnCentralManager(), 0);
    EXPECT_FALSE(bleDiscovery.startBrowsingForDCPBLEAccessories());
    EXPECT_EQ(engine().nqDomora()->state(), ble::NQDomora::kStateScanning);
    EXPECT_FALSE(bleDiscovery.startBrowsingForDCPBLEAccessories());
    // The second start issues both stops before its own two starts, so six calls are recorded and
    // the scanner ends up scanning.
    EXPECT_EQ(engine().nqDomora()->calls(),
              (std::vector<std::string>{"startScanningWithData:forType: 0", "startScanningWithData:forType: 1",
                                        "stopScanningForType: 0", "stopScanningForType: 1",
                                        "startScanningWithData:forType: 0", "startScanningWithData:forType: 1"}));
    EXPECT_EQ(engine().nqDomora()->state(), ble::NQDomora::kStateScanning);
}

TEST_F(BluetoothDiscoveryTest, ADeviceIdMatchTakesTheGlobalStateNumberASetupHashMatchTheDeviceIdAndNames) {
    // The power-on comes before the radio is switched off below, so that the manager and scanner
    // already exist for the rows.
    ASSERT_EQ(bleDiscovery.powerOnCentralManager(), 0);
    // The radio off: the scanner scans, but what the simulated accessories send is not heard.
    ble::Radio::shared().setState(ble::CentralManagerState::PoweredOff);
    const Data hash = vetrix::EchowayDiscovery::generateSetupHash(std::string(kLockId), std::string("VK04"));
    // The data is cut at 17 bytes so that the hash appended next begins at byte 17, where the
    // parser reads it. GSN 0x0203 differs from the 99 set in the engine, which shows whether it
    // was taken over.
    Data withHash = typeSix(17, 2, 1, 4, 0x0203, 1);
    withHash.insert(withHash.end(), hash.begin(), hash.end());
    // The device ID is compared first: when both it and the hash are right, the GSN is taken and
    // the earlier name stays. A match by hash alone does the reverse, setting device ID and names
    // and leaving the GSN at 99. Without a match, nothing changes.
    const struct {
        const char* name;
        std::optional<std::string> deviceId, setupID;
        bool found;
        Value gsn;
        std::optional<std::string> deviceIdAfter, names;
    } rows[] = {
        {"by device ID", kLockId, std::nullopt, true, Value(0x0203), kLockId, "earlier name"},
        {"by device ID, the setup hash also right", kLockId, "VK04", true, Value(0x0203), kLockId, "earlier name"},
        {"by setup hash", std::nullopt, "VK04", true, Value(99), kLockId, "Vetrix Lock"},
        {"another setup ID", "00:00:00:00:00:00", "VK05", false, Value(99), "00:00:00:00:00:00", "earlier name"},
        {"no setup ID", std::nullopt, std::nullopt, false, Value(99), std::nullopt, "earlier name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine().setDeviceId(row.deviceId);
        engine().setSetupID(row.setupID);
        // These starting values differ from what the advertisement would bring, so a field that
        // was wrongly written or wrongly left alone shows up.
        engine().setStateNumber(Value(99));
        engine().setSfflag(-1);
        engine().setAccessoryName(std::string("earlier name"));
        engine().setAccessorySearchName(std::string("earlier name"));
        // A row without a match leaves the scanner scanning, so the next row's start first stops
        // that scan.
        ASSERT_FALSE(bleDiscovery.startBrowsingForDCPBLEAccessories());
        const auto found = engine().foundDeviceSemaphore();
        // Takes any signals left over from earlier; one of them would make a row without a match
        // look found.
        while (found->waitFor(std::chrono::seconds(0))) {
        }
        // The callback is invoked directly on the test's thread, so its effects can be checked
        // with a zero wait straight afterwards.
        bleDiscovery.domoraFoundDevice("peripheral", advertisementOf(withHash, "Vetrix Lock"));
        EXPECT_EQ(found->waitFor(std::chrono::seconds(0)), row.found);
        EXPECT_EQ(engine().stateNumber(), row.gsn);
        EXPECT_EQ(engine().sfflag(), row.found ? 1 : -1);
        EXPECT_EQ(engine().deviceId(), row.deviceIdAfter);
        EXPECT_EQ(engine().accessoryName(), row.names);
        EXPECT_EQ(engine().accessorySearchName(), row.names);
        // A match ends the scan, while an advertisement that does not match leaves it running for
        // the next one.
        EXPECT_EQ(engine().nqDomora()->state(),
                  row.found ? ble::NQDomora::kStateIdle : ble::NQDomora::kStateScanning);
    }
}

TEST_F(BluetoothDiscoveryTest, TheSimulatedLockIsFoundByItsSetupHashThenByItsDeviceIdWithItsLiveGlobalStateNumber) {
    engine().setSetupID(std::string("VK04"));
    auto run = runOnWorker([&] { return operations.scanForBTSFOnly(); });
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->didPass()) << run.result->errorDescription().value_or("");
    EXPECT_EQ(engine().deviceId(), kLockId);
    EXPECT_EQ(engine().accessoryName(), "Vetrix Lock");
    EXPECT_EQ(engine().sfflag(), 1);

    // A change on the lock raises its GSN, which the next scan takes over by device ID.
    const auto held = AccessorySimulator::shared().value("lock", "AudioFeedback");
    ASSERT_TRUE(held);
    // Writes the opposite of the held value so that it is a real change. A held value that is not
    // a boolean counts as false, and true is written.
    ASSERT_TRUE(AccessorySimulator::shared().changeValue("lock", "AudioFeedback", Value(!held->boolOr(false))));
    // Rules out a match by setup hash, leaving the device ID learned in the first scan as the way
    // to find the lock.
    engine().setSetupID(std::string("XXXX"));
    run = runOnWorker([&] { return operations.scanForBTSFOnly(); });
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->didPass()) << run.result->errorDescription().value_or("");
    EXPECT_EQ(engine().stateNumber(), Value(2));

    // Neither: the scan goes on until the wait runs out, and the scan is stopped.
    engine().setDeviceId(std::string("00:00:00:00:00:00"));
    run = runOnWorker([&] { return operations.scanForBTSFOnly(); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->errorDescription(), "Timed out waiting for accessory to be found.");
    EXPECT_EQ(run.elapsed, std::chrono::seconds(DiscoveryOperations::fetchTimeoutForNFC()));
    // Running out of time also stops the scan, so the scanner is not left scanning after the
    // failed operation.
    EXPECT_EQ(engine().nqDomora()->state(), ble::NQDomora::kStateIdle);
}

}  // namespace
