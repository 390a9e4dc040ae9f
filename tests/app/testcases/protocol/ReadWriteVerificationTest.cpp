// Read and write verification against simulated accessories, with descriptions the test writes.
#include <gtest/gtest.h>

#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Data;
using trelmo::Response;
using vetrix::DCPTestCases;
namespace home = platform::home;

constexpr char kSwitchType[] = "5A000001-0000-1000-8000-0A0B0C0D0E0F";    // bool on the device
constexpr char kLevelType[] = "5A000002-0000-1000-8000-0A0B0C0D0E0F";     // write-only number
constexpr char kBlobType[] = "5A000003-0000-1000-8000-0A0B0C0D0E0F";      // write-only TLV
constexpr char kSecretType[] = "5A000004-0000-1000-8000-0A0B0C0D0E0F";    // not readable at all

const char* kLabAccessory = R"({
  "name": "Vetrix Lab", "category": "Lightbulb", "manufacturer": "Norvale Labs", "model": "LAB-1",
  "serialNumber": "LAB1-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-077", "transports": ["ip"],
  "services": [
    {"type": "com.norvale.service.lab", "name": "Lab", "characteristics": [
      {"type": "5A000001-0000-1000-8000-0A0B0C0D0E0F", "format": "bool", "value": false,
       "properties": ["readable", "writable"], "description": "Lab Switch"},
      {"type": "5A000002-0000-1000-8000-0A0B0C0D0E0F", "format": "uint8",
       "properties": ["writable"], "maximumValue": 100, "description": "Lab Level"},
      {"type": "5A000003-0000-1000-8000-0A0B0C0D0E0F", "format": "tlv8",
       "properties": ["writable"], "description": "Lab Blob"},
      {"type": "5A000004-0000-1000-8000-0A0B0C0D0E0F", "format": "uint8", "value": 3,
       "properties": ["writable"], "description": "Lab Secret"}
    ]}
  ]
})";

class ReadWriteVerificationTest : public PairedAccessoryFixture {
protected:
    DCPTestCases cases() { return DCPTestCases(engine()); }

    Response verifyRead(const std::shared_ptr<DXCharacteristic>& c, bool inSpec, Value& value) {
        auto run = runOnWorker([&] { return cases().verifyRead(c, inSpec, value, true, "TCX"); });
        EXPECT_TRUE(run.result);
        return run.result.value_or(Response());
    }
    Response verifyWrite(const std::shared_ptr<DXCharacteristic>& c, const Value& old, bool inSpec) {
        auto run = runOnWorker([&] { return cases().verifyWrite(c, old, inSpec, true, "TCX"); });
        EXPECT_TRUE(run.result);
        return run.result.value_or(Response());
    }
    // Whether a read of the characteristic named `name` was attempted (its checkpoint).
    bool readAttempted(const std::string& name) {
        for (const auto& line : consoleLines()) {
            if (line.find("Reading: ") != std::string::npos && line.find(name) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(ReadWriteVerificationTest, ALightbulbBrightnessIsWrittenAndReadBack) {
    useAccessories({"lightbulb"}, {});
    auto lamp = pair("lightbulb");
    ASSERT_TRUE(lamp);
    auto brightness = characteristicOf(lamp, home::DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    writeDescription(home::DXCharacteristicTypeBrightness,
                     {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("int")},
                      {"MinValue", Value("0")}, {"MaxValue", Value("100")}, {"Step", Value("1")}});

    Value read;
    const Response readResult = verifyRead(brightness, true, read);
    EXPECT_TRUE(readResult.didPass()) << readResult.description();
    EXPECT_EQ(read, Value(80));
    EXPECT_EQ(readResult.response(), Value("Verify Read for Brightness return result = 80"));

    const Response written = verifyWrite(brightness, read, true);
    EXPECT_TRUE(written.didPass()) << written.description() << console();
    EXPECT_EQ(written.response(), Value("Write verification is successful for Light|Brightness"));
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", home::DXCharacteristicTypeBrightness), std::optional<Value>(Value(81)));
}

TEST_F(ReadWriteVerificationTest, AReadabilityMismatchIsCaughtBeforeAnyRead) {
    useAccessories({}, {{"lab", kLabAccessory}});
    auto lab = pair("lab");
    ASSERT_TRUE(lab);
    auto secret = characteristicOf(lab, kSecretType);
    ASSERT_TRUE(secret);
    writeDescription(kSecretType, {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("uint8")}});

    Value read("untouched");
    const Response r = verifyRead(secret, true, read);
    const std::string text = "Lab Secret readable attribute from spec = YES doesn't match value from controller = NO.";
    EXPECT_EQ(r.response(), Value(text));
    EXPECT_EQ(r.errorDescription(), text);
    EXPECT_EQ(read, Value("untouched"));
    EXPECT_EQ(countLines(text), 1u);
    EXPECT_FALSE(readAttempted("Lab Secret")) << console();

    // By what the accessory announced, there is no mismatch: the read is made and, failing as a
    // characteristic that is not readable should, passes.
    const Response announced = verifyRead(secret, false, read);
    EXPECT_TRUE(announced.didPass()) << announced.description();
    EXPECT_EQ(read, Value("untouched"));
}

TEST_F(ReadWriteVerificationTest, WriteOnlyCharacteristicsGetTheirFixedValues) {
    useAccessories({}, {{"lab", kLabAccessory}});
    auto lab = pair("lab");
    ASSERT_TRUE(lab);
    writeDescription(kLevelType, {{"Writable", Value(true)}, {"Readable", Value(false)}, {"Format", Value("uint8")},
                                  {"MaxValue", Value("100")}});
    writeDescription(kBlobType, {{"Writable", Value(true)}, {"Readable", Value(false)}, {"Format", Value("TLV8")}});

    const Response level = verifyWrite(characteristicOf(lab, kLevelType), Value(), true);
    EXPECT_TRUE(level.didPass()) << level.description() << console();
    EXPECT_EQ(level.response(), Value("Writing to Lab Level succeeded"));
    EXPECT_EQ(countLines("=> Writing: Lab | Lab Level | 100"), 1u) << console();

    const Response blob = verifyWrite(characteristicOf(lab, kBlobType), Value(), true);
    const std::string skipped = "Write verification for TLV type not supported, so skipped: Lab|Lab Blob";
    EXPECT_TRUE(blob.didPass());
    EXPECT_EQ(blob.response(), Value(skipped));
    EXPECT_EQ(countLines(skipped), 1u);
}

TEST_F(ReadWriteVerificationTest, AReadBackOneEqualsAWrittenTrue) {
    useAccessories({}, {{"lab", kLabAccessory}});
    auto lab = pair("lab");
    ASSERT_TRUE(lab);
    // Described as a number 0 to 1: the verification writes 1, the device keeps it as true.
    writeDescription(kSwitchType, {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("uint8")},
                                   {"MinValue", Value("0")}, {"MaxValue", Value("1")}});
    auto sw = characteristicOf(lab, kSwitchType);
    const Response r = verifyWrite(sw, Value(false), true);
    EXPECT_TRUE(r.didPass()) << r.description() << console();
    EXPECT_EQ(r.response(), Value("Write verification is successful for Lab|Lab Switch"));
    EXPECT_EQ(AccessorySimulator::shared().value("lab", kSwitchType), std::optional<Value>(Value(true)));
}

TEST(ReadBackComparison, NumbersBooleansTextsAndData) {
    struct Case {
        Value readBack, written;
        bool match;
    };
    const Case cases[] = {
        {Value(1), Value(true), true},
        {Value(true), Value(1), true},
        {Value(0), Value(false), true},
        {Value(1.0), Value(1), true},
        {Value(2), Value(true), false},
        {Value("21"), Value(21), false},
        {Value(21), Value("21"), false},
        {Value("bluB"), Value("bluB"), true},
        {Value(Data{1, 2}), Value(Data{1, 2}), true},
        {Value(Data{1, 2}), Value(Data{1, 3}), false},
        {Value(18446744073709551615ull), Value(18446744073709551615ull), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DCPTestCases::valuesMatch(c.readBack, c.written), c.match)
            << c.readBack.description() << " vs " << c.written.description();
}

TEST(ReadResultJudgement, ReadableOrNotAgainstWhatTheReadGave) {
    const Response failedRead(Value(), platform::foundation::Error("X", 5));
    struct Case {
        bool readable;
        Response read;
        Value value;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {false, Response(), Value(1), "Thing is not readable, but returned a valid read response without an error."},
        {false, failedRead, Value(), std::nullopt},
        {false, Response(), Value(), std::nullopt},
        {true, Response(), Value(), "Thing is readable, but the read failed"},
        {true, failedRead, Value(1), "Thing is readable, but the read failed"},
        {true, Response(), Value(1), std::nullopt},
    };
    for (const auto& c : cases) {
        const Response r = DCPTestCases::verifyReadResultForChar("Thing", c.read, c.readable, c.value);
        if (c.failure) {
            EXPECT_EQ(r.response(), Value(*c.failure));
            EXPECT_EQ(r.errorDescription(), *c.failure);
        } else {
            EXPECT_TRUE(r.didPass());
            EXPECT_EQ(r.response(), Value("read verification is successful for Thing."));
        }
    }
}

}  // namespace
}  // namespace enginetest
