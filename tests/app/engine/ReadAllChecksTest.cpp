// The Information-service read, read-all with a recording write verification, and the transport
// check.
#include <map>

#include <gtest/gtest.h>

#include "app/engine/EngineLog.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/CheckAccessories.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace {

using namespace enginetest;
using platform::foundation::Value;
using vetrix::VTDDomora;
namespace types = platform::home;

// The read-all test expects this name to arrive unchanged in every recorded call.
constexpr const char* kTc = "TCR";

// Stands in for the protocol test cases' write verification: records every call and fails the
// call numbered `failAt` (1 = the first), passing all others.
class RecordingVerifyWrite {
public:
    // The characteristic is kept as the very object the engine passed, so a test can compare
    // identity and not just type. valueFromRead is a null Value when the engine had read nothing.
    struct Call {
        std::shared_ptr<DXCharacteristic> characteristic;
        Value valueFromRead;
        bool inSpec;
        bool expectSuccess;
        std::string tcName;
    };
    // The number of calls is at least 1 when it is compared with failAt, so 0, the default, lets
    // every call pass.
    explicit RecordingVerifyWrite(int failAt = 0) : state_(std::make_shared<State>()) { state_->failAt = failAt; }

    // The hook is static state of VTDDomora, so installing replaces the one before. It captures
    // the shared state and not this object, and therefore stays valid if the recorder is destroyed
    // first; the fixture's TearDown removes it.
    void install() {
        VTDDomora::setVerifyWriteHook([state = state_](VTDDomora&, const VTDDomora::CharacteristicRef& c,
                                                       const Value& value, bool inSpec, bool expectSuccess,
                                                       std::string_view tcName) {
            // The engine calls the hook from the worker while the test reads the calls from its
            // own thread, so both sides take this mutex.
            std::lock_guard lock(state->m);
            // The call is recorded before it is judged, so the refused one counts too: with failAt
            // 2 the first call passes, the second is refused, and calls() holds two.
            state->calls.push_back({c, value, inSpec, expectSuccess, std::string(tcName)});
            if (static_cast<int>(state->calls.size()) == state->failAt)
                return VTDDomora::errorResponseWithMessage("stand-in refused the write");
            return VTDDomora::Response(Value("stand-in verified"));
        });
    }
    // Returns a copy made under the lock, which later calls of the hook do not change.
    std::vector<Call> calls() const {
        std::lock_guard lock(state_->m);
        return state_->calls;
    }

private:
    struct State {
        std::mutex m;
        std::vector<Call> calls;
        int failAt = 0;
    };
    std::shared_ptr<State> state_;
};

class ReadAllChecksTest : public PairedAccessoryFixture {
protected:
    // This has to match the engine's console line character for character, because countLines
    // compares whole lines.
    static std::string readingLine(const std::shared_ptr<DXCharacteristic>& c) {
        return "=> Reading: " + c->service()->name() + " | " + c->localizedDescription();
    }
    // A failed ASSERT leaves only this helper, not the test that called it. It is there to keep
    // the checks below from dereferencing a missing error.
    static void expectFailure(const VTDDomora::Response& r, const std::string& text, std::int64_t code,
                              const std::string& what) {
        EXPECT_EQ(r.response(), Value(text)) << what << ": " << r.description();
        ASSERT_TRUE(r.error()) << what;
        EXPECT_EQ(r.error()->domain, "DomoraCert") << what;
        EXPECT_EQ(r.error()->code, code) << what;
    }
};

TEST_F(ReadAllChecksTest, InformationServiceRead) {
    useAccessories({}, {{"bare", checkaccessories::kWithoutInformation},
                        {"nameless", checkaccessories::kWithoutName},
                        {"checks-switch", checkaccessories::kMixedSwitch}});
    auto bare = pair("bare");
    auto nameless = pair("nameless");
    auto checks = pair("checks-switch");
    ASSERT_TRUE(bare && nameless && checks);
    // The name is looked up beforehand because the last case's expected text contains its service
    // name and description.
    auto infoName = characteristicOf(checks, types::DXCharacteristicTypeName, types::DXServiceTypeAccessoryInformation);
    ASSERT_TRUE(infoName);
    struct Case {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        bool expectSuccess;
        std::optional<std::string> failure;  // code 1
        Value value;  // of a passing answer
        std::size_t reads;
    };
    // A null accessory is answered just like one without the Information service, and neither gets
    // as far as a read. When the read succeeds although failure was expected, the answer carries
    // the explanation as its response and still has no error.
    const Case cases[] = {
        {"no Information service", bare, true, "Service not found: Information", Value(), 0},
        {"no Name", nameless, true, "Characteristic not found: Name", Value(), 0},
        {"no accessory", nullptr, true, "Service not found: Information", Value(), 0},
        {"readable Name", checks, true, std::nullopt, Value(), 1},
        {"readable Name, failure expected", checks, false, std::nullopt,
         Value("Reading characteristic " + infoName->service()->name() + " | " + infoName->localizedDescription() +
               " succeeded, but failure is expected."),
         1},
    };
    for (const auto& c : cases) {
        // Clearing the console makes the count of reading lines below belong to this case alone.
        screen->clear();
        auto run = runOnWorker([&] { return engine().verifyReadInfoSvcInAccessory(c.accessory, kTc, c.expectSuccess); });
        ASSERT_TRUE(run.result) << c.what;
        if (c.failure) {
            expectFailure(*run.result, *c.failure, 1, c.what);
            EXPECT_TRUE(log.contains(*c.failure)) << c.what;
        } else {
            EXPECT_FALSE(run.result->error()) << c.what;
            EXPECT_EQ(run.result->response(), c.value) << c.what;
        }
        std::size_t reads = 0;
        // rfind with position 0 can match only at the start of the line, so this counts the lines
        // that begin with the prefix, whatever was read.
        for (const auto& line : consoleLines()) reads += line.rfind("=> Reading:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST_F(ReadAllChecksTest, InformationServiceReadByIdentifiers) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto checks = pair("checks-switch");
    ASSERT_TRUE(checks);
    const std::string homeId = home->uniqueIdentifier(), accessoryId = checks->uniqueIdentifier();
    struct Case {
        const char* what;
        std::optional<std::string> accessory, home;
        std::optional<std::string> failure;
    };
    // Each failing row pairs one bad identifier with a good one, so the text shows which lookup
    // failed. A missing identifier must give the same answer as an unknown one.
    const Case cases[] = {
        {"unknown home", accessoryId, "00000000-0000-0000-0000-000000000000", "Home not found"},
        {"no home", accessoryId, std::nullopt, "Home not found"},
        {"unknown accessory", "00000000-0000-0000-0000-000000000000", homeId, "Accessory not found"},
        {"no accessory", std::nullopt, homeId, "Accessory not found"},
        {"both known", accessoryId, homeId, std::nullopt},
    };
    for (const auto& c : cases) {
        auto run = runOnWorker(
            [&] { return engine().verifyReadInfoSvcWithAccessoryUUID(c.accessory, c.home, kTc, true); });
        ASSERT_TRUE(run.result) << c.what;
        if (c.failure) {
            expectFailure(*run.result, *c.failure, 1, c.what);
        } else {
            EXPECT_FALSE(run.result->error()) << c.what << ": " << run.result->description();
        }
    }
}

TEST_F(ReadAllChecksTest, ReadAllReadsEveryReadableAndVerifiesEveryWritableCharacteristic) {
    useAccessories({"lock"}, {});
    auto lock = pair("lock");
    ASSERT_TRUE(lock);
    const std::string target = types::DXCharacteristicTypeTargetLockMechanismState;
    const std::string controlPoint = types::DXCharacteristicTypeLockManagementControlPoint;
    // This is the only description in the test's folder, so inSpec must be true for the target
    // state and false for every other type.
    writeDescription(target, {{"CharName", Value("Lock Target State")}, {"Format", Value("uint8")}});
    RecordingVerifyWrite verifier;
    // Without an installed hook the run would end with kNoVerifyWriteText, as the failure test
    // below shows.
    verifier.install();

    auto run = runOnWorker([&] { return engine().verifyReadAllAndWriteAll(lock, kTc); });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->error()) << run.result->description() << console();
    EXPECT_EQ(run.result->response(), Value("Verify Write Successful."));

    // The writable ones among the readable ones in the accessory's order, then every writable one,
    // Information service left out: a read-only characteristic is read but never written.
    std::vector<std::shared_ptr<DXCharacteristic>> readable, writable, readOnly;
    for (const auto& s : lock->services()) {
        // The Information service is read by its own check, which accounts for the single read of
        // its Name expected further down.
        if (s->serviceType() == types::DXServiceTypeAccessoryInformation) continue;
        for (const auto& c : s->characteristics()) {
            const bool canRead = c->hasProperty(types::DXCharacteristicPropertyReadable);
            const bool canWrite = c->hasProperty(types::DXCharacteristicPropertyWritable);
            // Despite its name, this list takes only characteristics that are both readable and
            // writable: the ones for which the readable pass calls the verification. The read-only
            // ones are collected apart, since they must never reach it.
            if (canRead && canWrite) readable.push_back(c);
            if (canWrite) writable.push_back(c);
            if (canRead && !canWrite) readOnly.push_back(c);
        }
    }
    ASSERT_FALSE(readOnly.empty()) << "the lock has read-only characteristics";
    // The readable pass comes first and the writable pass follows. A read-write characteristic
    // stands in both lists and is expected twice, a write-only one only in the second and is
    // expected once.
    auto expected = readable;
    expected.insert(expected.end(), writable.begin(), writable.end());
    const auto calls = verifier.calls();
    // The loop indexes expected by the position in calls, so equal sizes must be established
    // before it starts.
    ASSERT_EQ(calls.size(), expected.size());
    std::map<std::string, int> verified;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        const auto& c = expected[i];
        const std::string type = c->characteristicType();
        EXPECT_EQ(call.characteristic, c) << i;
        EXPECT_EQ(call.inSpec, type == target) << i << ": only the described type has a description";
        EXPECT_TRUE(call.expectSuccess) << i;
        EXPECT_EQ(call.tcName, kTc) << i;
        if (c->hasProperty(types::DXCharacteristicPropertyReadable)) {
            EXPECT_EQ(call.valueFromRead, *AccessorySimulator::shared().value("lock", type, c->service()->serviceType()))
                << i << " " << c->localizedDescription();
        } else {
            EXPECT_TRUE(call.valueFromRead.isNull()) << i << ": nothing was read";
        }
        ++verified[type];
    }
    // A read-write characteristic: read three times, verified twice.  The write-only control
    // point: never read, verified once with no value.  The Information Name: read once.
    auto targetC = characteristicOf(lock, target);
    auto controlC = characteristicOf(lock, controlPoint);
    auto infoName = characteristicOf(lock, types::DXCharacteristicTypeName, types::DXServiceTypeAccessoryInformation);
    ASSERT_TRUE(targetC && controlC && infoName);
    EXPECT_EQ(countLines(readingLine(targetC)), 3u);
    EXPECT_EQ(verified[target], 2);
    EXPECT_EQ(countLines(readingLine(controlC)), 0u);
    // A write-only characteristic is in the writable list alone, which gives one verification,
    // against two for the target state.
    EXPECT_EQ(verified[controlPoint], 1);
    EXPECT_EQ(countLines(readingLine(infoName)), 1u);
    // A read-only one: read in both passes, never verified.
    for (const auto& c : readOnly) {
        EXPECT_EQ(countLines(readingLine(c)), 2u) << c->localizedDescription();
        // count is used here since indexing the map would insert the missing type with 0.
        EXPECT_EQ(verified.count(c->characteristicType()), 0u) << c->localizedDescription();
    }
}

TEST_F(ReadAllChecksTest, ReadAllStopsAtTheFirstFailure) {
    useAccessories({"lock"}, {{"vendor-only", checkaccessories::kVendorOnly},
                              {"bare", checkaccessories::kWithoutInformation}});
    auto lock = pair("lock");
    auto vendorOnly = pair("vendor-only");
    auto bare = pair("bare");
    ASSERT_TRUE(lock && vendorOnly && bare);
    const std::string refused = "Write verification failed with error: " +
                                vetrix::enginelog::describe(
                                    VTDDomora::errorResponseWithMessage("stand-in refused the write").error());
    struct Case {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        int failAt;  // of the stand-in; -1: none installed
        std::string text;
        std::size_t calls;
        std::string line;  // the console line it ends with
    };
    const Case cases[] = {
        {"the second verification fails", lock, 2, "stand-in refused the write", 2, refused},
        {"no write verification installed", lock, -1, VTDDomora::kNoVerifyWriteText, 0,
         VTDDomora::kNoVerifyWriteText},
        {"only the Information service is platform-defined", vendorOnly, 0,
         "Did not find characteristic with specified properties.", 0, "Failed to find readable characteristc"},
        {"no Information service", bare, 0, "Service not found: Information", 0,
         "Failed to verify Information Service Read with error: " +
             vetrix::enginelog::describe(
                 VTDDomora::errorResponseWithMessage("Service not found: Information").error())},
    };
    for (const auto& c : cases) {
        screen->clear();
        // The hook of the previous row would otherwise still be in place, and the row with -1 is
        // meant to run without one.
        VTDDomora::setVerifyWriteHook({});
        RecordingVerifyWrite verifier(c.failAt);
        if (c.failAt >= 0) verifier.install();
        auto run = runOnWorker([&] { return engine().verifyReadAllAndWriteAll(c.accessory, kTc); });
        ASSERT_TRUE(run.result) << c.what;
        expectFailure(*run.result, c.text, 1, c.what);
        EXPECT_EQ(verifier.calls().size(), c.calls) << c.what;
        // Only the last line is compared, because reads made before the failure have printed lines
        // of their own.
        EXPECT_EQ(consoleLines().back(), c.line) << c.what << console();
    }
}

TEST_F(ReadAllChecksTest, TransportMasksAreComparedWhole) {
    useAccessories({"lightbulb", "lock"}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    struct Case {
        const char* accessory;
        std::uint64_t expected;
        bool applicable;
    };
    // The mask must equal the expected value as a whole. The switch has 3, that is 1 and 2
    // together; expecting 1 is refused although 3 & 1 is 1, while expecting 3 passes.
    const Case cases[] = {
        {"lightbulb", 1, true},  // IP
        {"checks-switch", 1, false},  // IP and Bluetooth LE: 3
        {"lock", 1, false},  // Bluetooth LE
        {"checks-switch", 3, true},
        {"lock", 2, true},
    };
    std::map<std::string, std::shared_ptr<DXAccessory>> paired;
    for (const auto& c : cases) {
        // The switch and the lock each occur in two rows but are paired once: the reference points
        // into the map, so the assignment below keeps the accessory for the later row.
        auto& accessory = paired[c.accessory];
        if (!accessory) accessory = pair(c.accessory);
        ASSERT_TRUE(accessory) << c.accessory;
        // This comes after the pairing, so the console lines checked below are those of the
        // transport check alone.
        screen->clear();
        auto result = engine().verifyAccessoryTransport(accessory, c.expected, "TCT");
        const std::string what = std::string(c.accessory) + " expecting " + std::to_string(c.expected);
        if (c.applicable) {
            // A match is silent: the answer equals a default Response and nothing is printed.
            EXPECT_EQ(result, VTDDomora::Response()) << what;
            EXPECT_TRUE(consoleLines().empty()) << what;
            continue;
        }
        // A mismatch has its own code, 106, where the failures in the tests above carry 1, and the
        // response must also report itself as not applicable.
        expectFailure(result, "Wrong accessory transport type", 106, what);
        EXPECT_TRUE(result.isNotApplicable()) << what;
        EXPECT_EQ(consoleLines(), (std::vector<std::string>{"Wrong accessory transport type",
                                                            ">>>>>> TCT N/A <<<<<<\r\r"}))
            << what;
    }
}

}  // namespace
