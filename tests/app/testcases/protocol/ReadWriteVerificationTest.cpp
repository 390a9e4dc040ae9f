// Read and write verification against simulated accessories, with descriptions the test writes.
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Data;
using platform::foundation::Error;
using trelmo::Response;
using vetrix::DCPTestCases;
namespace home = platform::home;

constexpr char kSwitchType[] = "5A000001-0000-1000-8000-0A0B0C0D0E0F";    // bool on the device
constexpr char kLevelType[] = "5A000002-0000-1000-8000-0A0B0C0D0E0F";     // write-only number
constexpr char kBlobType[] = "5A000003-0000-1000-8000-0A0B0C0D0E0F";      // write-only TLV
constexpr char kSecretType[] = "5A000004-0000-1000-8000-0A0B0C0D0E0F";    // not readable at all

// The type texts repeat the constants above, because a raw string cannot refer to them; change
// both together. Lab Secret has a value but lacks the readable property, so a test can describe it
// as readable and get a disagreement with what the accessory announces.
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
    // Each call makes a new object over the fixture's engine, so nothing a verification might keep
    // in the cases object carries over to the next one.
    DCPTestCases cases() { return DCPTestCases(engine()); }

    Response verifyRead(const std::shared_ptr<DXCharacteristic>& c, bool inSpec, Value& value) {
        // The lambda captures value by reference, so what the verification reads lands directly in
        // the caller's variable. If the verification leaves it alone, the caller still sees what
        // it put in, which the mismatch test relies on.
        auto run = runOnWorker([&] { return cases().verifyRead(c, inSpec, value, true, "TCX"); });
        EXPECT_TRUE(run.result);
        return run.result.value_or(Response());
    }
    Response verifyWrite(const std::shared_ptr<DXCharacteristic>& c, const Value& old, bool inSpec) {
        auto run = runOnWorker([&] { return cases().verifyWrite(c, old, inSpec, true, "TCX"); });
        EXPECT_TRUE(run.result);
        // A missing result has already been recorded as a failure by the line before; the default
        // Response only gives the caller something to return.
        return run.result.value_or(Response());
    }
    // Whether a read of the characteristic named `name` was attempted (its checkpoint).
    bool readAttempted(const std::string& name) {
        for (const auto& line : consoleLines()) {
            // Both texts must be on the same line, so a line that names the characteristic for
            // another reason, such as the mismatch message, does not count as a read.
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
    // The description supplies the limits and step as text, while the accessory deals in numbers.
    // With 80 read, a step of 1 and a maximum of 100, the expected write is 81.
    writeDescription(home::DXCharacteristicTypeBrightness,
                     {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("int")},
                      {"MinValue", Value("0")}, {"MaxValue", Value("100")}, {"Step", Value("1")}});

    Value read;
    const Response readResult = verifyRead(brightness, true, read);
    EXPECT_TRUE(readResult.didPass()) << readResult.description();
    EXPECT_EQ(read, Value(80));
    EXPECT_EQ(readResult.response(), Value("Verify Read for Brightness return result = 80"));

    // The value from the read is the starting point of the write, so the order of the two
    // verifications matters: a null value here would leave nothing to derive 81 from.
    const Response written = verifyWrite(brightness, read, true);
    EXPECT_TRUE(written.didPass()) << written.description() << console();
    EXPECT_EQ(written.response(), Value("Write verification is successful for Light|Brightness"));
    // Asking the simulator directly shows that the accessory really holds 81, independently of the
    // text the verification returned.
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", home::DXCharacteristicTypeBrightness), std::optional<Value>(Value(81)));
}

TEST_F(ReadWriteVerificationTest, AReadabilityMismatchIsCaughtBeforeAnyRead) {
    useAccessories({}, {{"lab", kLabAccessory}});
    auto lab = pair("lab");
    ASSERT_TRUE(lab);
    auto secret = characteristicOf(lab, kSecretType);
    ASSERT_TRUE(secret);
    writeDescription(kSecretType, {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("uint8")}});

    // A marker that no read of this accessory could produce. If it survives, the verification did
    // not assign to its output, which a null starting value could not show.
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
    // No minimum or step is given, only the maximum. The expected 100 is also the maximum the
    // accessory announces, so this test does not tell which of the two sources was used.
    writeDescription(kLevelType, {{"Writable", Value(true)}, {"Readable", Value(false)}, {"Format", Value("uint8")},
                                  {"MaxValue", Value("100")}});
    writeDescription(kBlobType, {{"Writable", Value(true)}, {"Readable", Value(false)}, {"Format", Value("TLV8")}});

    // A null old value is accepted here because the characteristic is write-only: its value comes
    // from the limits, not from a read. Success is judged by the write alone, hence a result text
    // different from that of a write that is read back.
    const Response level = verifyWrite(characteristicOf(lab, kLevelType), Value(), true);
    EXPECT_TRUE(level.didPass()) << level.description() << console();
    EXPECT_EQ(level.response(), Value("Writing to Lab Level succeeded"));
    EXPECT_EQ(countLines("=> Writing: Lab | Lab Level | 100"), 1u) << console();

    // The skip counts as a pass, and its text must appear both as the result and once on the
    // console. The description spells the format TLV8 while the accessory says tlv8, so the check
    // also covers the upper-case spelling.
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
    // The read back gives true where 1 was written. The pass therefore depends on the comparison
    // treating a boolean as the number 0 or 1, the rule ReadBackComparison checks by itself.
    const Response r = verifyWrite(sw, Value(false), true);
    EXPECT_TRUE(r.didPass()) << r.description() << console();
    EXPECT_EQ(r.response(), Value("Write verification is successful for Lab|Lab Switch"));
    EXPECT_EQ(AccessorySimulator::shared().value("lab", kSwitchType), std::optional<Value>(Value(true)));
}

// The write verification of characteristics that are not write-only (those are above), one
// simulated characteristic a row: the accessory keeps what is written, keeps a value of its own
// ("storesOnWrite", fractions among them), or fails the next write or read; and the header lines
// of the value generator on the way.  Two failure texts have no row because no accessory can bring
// them about: the generator gives a value whenever it is given one ("no new value returned for
// write verification."), and a passing read verification of a readable characteristic has a
// value ("read doesn't return result while validating write value.").
TEST_F(ReadWriteVerificationTest, WriteVerificationOutcomesOverSimulatedCharacteristics) {
    using home::SimOperation;
    using platform::foundation::Dictionary;
    // The rows show that the step of 0.1 does not set the new value: 20 becomes 21, 21 becomes 22
    // and -1 becomes 0. The limits do matter: where a row raises the minimum to 10.5, an old value
    // of 5 leads to 10.5 being written.
    const Dictionary number{{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("float")},
                            {"MinValue", Value("-10")}, {"MaxValue", Value("38")}, {"Step", Value("0.1")}};
    // The dictionary is taken by value, so a row's changes go into its own copy and the shared
    // number description stays the same for the rows after it.
    const auto described = [](Dictionary d, std::initializer_list<std::pair<const std::string, Value>> more) {
        for (const auto& [k, v] : more) d[k] = v;
        return d;
    };
    struct Case {
        const char* name;             // the characteristic's description, in the service "Lab"
        std::string fields;           // its other fields in the accessory file
        Dictionary description;
        // None and a null Value are different cases. None makes the test read first; a null Value
        // is passed straight on, as if an earlier read had given nothing, which is what Lab Unread
        // does.
        std::optional<Value> valueRead;  // handed to the write verification; none: read first, as the walk does
        std::optional<SimOperation> failing;  // the accessory's next request of this kind fails
        std::optional<std::string> failure;   // the result's text when it fails
        std::string passText;                 // the result's text when it passes
        std::vector<std::string> lines;       // each begins exactly one console line
        std::optional<Value> kept;            // what the accessory holds afterwards
    };
    // The same failure appears in two forms: the result carries only the quoted sentence, while
    // the console line carries the whole error with its domain and code.
    const std::string busy = "Error Domain=DomoraCert Code=1 \"Lab Busy is readable, but the read failed\"";
    // The fractions are chosen so that dropping the decimals would hide the difference. Lab Upper
    // is written 22 and keeps 22.9, and Lab Lower is written 0 and keeps -0.5; read as integers
    // both would match, yet both must fail. Lab Whole is the counterpart: 21.0 against 21 passes.
    const Case rows[] = {
        // Fractions read back after a whole number was written.
        {"Lab Setpoint", R"("format": "float", "value": 20.0, "simulation": {"storesOnWrite": 21.5})", number,
         Value(20.0), {}, "Lab|Lab Setpoint: value read (21.5) does not match new value (21)", "",
         {"=> Writing: Lab | Lab Setpoint | 21"}, Value(21.5)},
        {"Lab Upper", R"("format": "float", "value": 21.0, "simulation": {"storesOnWrite": 22.9})", number,
         Value(21.0), {}, "Lab|Lab Upper: value read (22.9) does not match new value (22)", "", {}, Value(22.9)},
        {"Lab Lower", R"("format": "float", "value": -1.0, "simulation": {"storesOnWrite": -0.5})", number,
         Value(-1.0), {}, "Lab|Lab Lower: value read (-0.5) does not match new value (0)", "", {}, Value(-0.5)},
        // The same number as a double, and a fraction kept as written, match.
        {"Lab Whole", R"("format": "float", "value": 20.0, "simulation": {"storesOnWrite": 21.0})", number,
         Value(20.0), {}, {}, "Write verification is successful for Lab|Lab Whole", {}, Value(21.0)},
        {"Lab Floor", R"("format": "float", "value": 5.0)", described(number, {{"MinValue", Value("10.5")}}),
         Value(5.0), {}, {}, "Write verification is successful for Lab|Lab Floor",
         {"=> Writing: Lab | Lab Floor | 10.5"}, Value(10.5)},
        // The write fails: the engine's result, unchanged.
        {"Lab Jammed", R"("format": "float", "value": 20.0)", number, Value(20.0), SimOperation::Write,
         "Error writing to characteristic Lab|Lab Jammed", "", {"=> Actual: FAILURE"}, Value(20.0)},
        // The read back fails: the read verification's result, after a failed checkpoint.
        {"Lab Busy", R"("format": "float", "value": 20.0)", number, Value(20.0), SimOperation::Read,
         "Lab Busy is readable, but the read failed", "",
         {"=> Actual: Failed to verify read for characteristic Lab Busy with error: " + busy},
         Value(21)},
        // Nothing read before: nothing written.
        {"Lab Unread", R"("format": "float", "value": 20.0)", number, Value(), {}, {},
         "No value returned from read for Lab Unread", {"No value returned from read for Lab Unread"}, Value(20.0)},
        // Neither readable nor writable, read first as the walk does: no value of its own, nothing written.
        {"Lab Sealed", R"("format": "uint8", "value": 3, "properties": [])",
         {{"Readable", Value(false)}, {"Writable", Value(false)}, {"Format", Value("uint8")}}, std::nullopt, {}, {},
         "No value returned from read for Lab Sealed", {"No value returned from read for Lab Sealed"}, Value(3)},
        // The generator's header lines: the old value is written again and reads back.
        {"Lab Tape", R"("format": "tlv8", "value": {"hex": "0a0b"})",
         {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("tlv8")}}, Value(Data{10, 11}), {},
         {}, "Write verification is successful for Lab|Lab Tape",
         {"Not generating new write value for Lab Tape, in tlv8 format. Using old value from previous read instead."},
         Value(Data{10, 11})},
        {"Lab Free", R"("format": "float", "value": 21.5)",
         {{"Readable", Value(true)}, {"Writable", Value(true)}, {"Format", Value("float")}}, Value(21.5), {}, {},
         "Write verification is successful for Lab|Lab Free",
         {"No minimum or maximum found for Lab Free, using previous read instead.",
          "=> Writing: Lab | Lab Free | 21.5"},
         Value(21.5)},
        // Described as a number, announced as raw data.
        {"Lab Packed", R"("format": "tlv8", "value": {"hex": "0a0b"})",
         described(number, {{"Format", Value("uint8")}}), Value(Data{10, 11}), {}, {},
         "Write verification is successful for Lab|Lab Packed",
         {"Value read from characteristics Lab Packed is {length = 2, bytes = 0x0a0b}"}, Value(Data{10, 11})},
    };
    auto type = [](std::size_t i) {
        char text[40];
        // The row's index becomes two hexadecimal digits, so row 0 gets 5A000100 and row 10 gets
        // 5A00010A as its first group. The text is 36 characters plus the terminator, which fits
        // the buffer; an index above 255 would need a third digit and break the pattern.
        std::snprintf(text, sizeof text, "5A0001%02X-0000-1000-8000-0A0B0C0D0E0F", static_cast<unsigned>(i));
        return std::string(text);
    };
    std::string characteristics;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // A row may state its own properties, as Lab Sealed does with an empty list. The default
        // pair is added only when the key is absent, so the object never has the key twice.
        const std::string properties = rows[i].fields.find("\"properties\"") == std::string::npos
                                           ? R"("properties": ["readable", "writable"], )"
                                           : "";
        characteristics += std::string(i ? ",\n" : "") + R"({"type": ")" + type(i) + R"(", "description": ")" +
                           rows[i].name + "\", " + properties + rows[i].fields + "}";
        // Descriptions are looked up by type, and each row has a type of its own, so rows can
        // describe the same format differently without affecting one another.
        writeDescription(type(i), rows[i].description);
    }
    // All rows become characteristics of one accessory, paired once. Each row then works on its
    // own characteristic, so a value left by one does not alter the start of another.
    useAccessories({}, {{"bench", R"({"name": "Vetrix Bench", "category": "Lightbulb", "manufacturer": "Norvale Labs",
        "model": "LAB-2", "serialNumber": "LAB2-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-078",
        "transports": ["ip"], "services": [{"type": "com.norvale.service.lab", "name": "Lab", "characteristics": [)" +
                                              characteristics + "]}]}"}});
    auto bench = pair("bench");
    ASSERT_TRUE(bench);
    const Error scripted(home::DXErrorDomain, home::DXErrorAccessoryBusy, {{"NSLocalizedDescription", Value("busy")}});
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& c = rows[i];
        SCOPED_TRACE(c.name);
        auto characteristic = characteristicOf(bench, type(i));
        ASSERT_TRUE(characteristic);
        // The line counts below are for this row alone, so output from pairing and from earlier
        // rows has to go first.
        screen->clear();
        // Set just before the run so that the verification's own request meets the failure. Both
        // rows that use it hand in a value, so no preliminary read can use the failure up. For Lab
        // Busy the write goes through and only the read back fails, which is why 21 is kept; Lab
        // Jammed stays at 20.
        if (c.failing) AccessorySimulator::shared().setScript("bench", *c.failing, {{}, scripted, true, 1});
        auto run = runOnWorker([&] {
            Value read = c.valueRead.value_or(Value());
            // The read's result is dropped on purpose; only the value it leaves behind matters.
            // For Lab Sealed that stays null, and the write verification must then report that no
            // value was returned.
            if (!c.valueRead) static_cast<void>(cases().verifyRead(characteristic, true, read, false, "TCX"));
            return cases().verifyWrite(characteristic, read, true, true, "TCX");
        });
        // Cleared before any check, because a failing ASSERT leaves the test at once and would
        // skip a later cleanup.
        AccessorySimulator::shared().clearScripts();
        ASSERT_TRUE(run.result);
        const Response& r = *run.result;
        if (c.failure) {
            EXPECT_TRUE(r.didFail()) << console();
            EXPECT_EQ(r.response(), Value(*c.failure)) << r.description() << console();
        } else {
            EXPECT_TRUE(r.didPass()) << r.description() << console();
            EXPECT_EQ(r.response(), Value(c.passText)) << r.description() << console();
        }
        const auto lines = consoleLines();
        const auto starting = [&](const std::string& start) {
            // Searching backwards from position 0 can only match at the start of the line, so this
            // is a prefix test. Expected lines can thus leave out whatever follows.
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        };
        for (const auto& line : c.lines) EXPECT_EQ(starting(line), 1) << line << console();
        // Covers the row with a null value and the row without one: with nothing to start from,
        // not even an attempt at writing may show on the console.
        if (!c.valueRead || c.valueRead->isNull()) {
            EXPECT_EQ(starting("=> Writing:"), 0) << console();
        }
        // The value comes from the simulator and not through a read, so it can be checked even for
        // Lab Sealed, which is not readable, and after a failed read back.
        EXPECT_EQ(AccessorySimulator::shared().value("bench", type(i)), c.kept);
    }
}

TEST(ReadBackComparison, NumbersBooleansTextsAndData) {
    struct Case {
        Value readBack, written;
        bool match;
    };
    // Some pairs differ only if compared exactly. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold; converted, it would become 9007199254740992 and match wrongly. Likewise -1
    // turned into an unsigned 64-bit number would equal 18446744073709551615. True stands for 1
    // and not for any nonzero number, so 2 does not match it, and a text never matches a number
    // here, even "21" and 21.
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
        // Numbers by value, never by their integer reading.
        {Value(21.5), Value(21), false},
        {Value(22.9), Value(22), false},
        {Value(-0.5), Value(0), false},
        {Value(21), Value(21.5), false},
        {Value(0.5), Value(false), false},
        {Value(1.5), Value(true), false},
        {Value(21.0), Value(21), true},
        {Value(10.5), Value(10.5), true},
        {Value(9007199254740993ll), Value(9007199254740992.0), false},
        {Value(-1), Value(18446744073709551615ull), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DCPTestCases::valuesMatch(c.readBack, c.written), c.match)
            << c.readBack.description() << " vs " << c.written.description();
}

TEST(ReadResultJudgement, ReadableOrNotAgainstWhatTheReadGave) {
    // Carries an error and no value, standing for a read that the accessory refused. A default
    // Response stands for a read without an error.
    const Response failedRead(Value(), platform::foundation::Error("X", 5));
    struct Case {
        bool readable;
        Response read;
        Value value;
        std::optional<std::string> failure;
    };
    // The two kinds are judged differently. A readable characteristic needs both a read without an
    // error and a value, so an error fails it even when a value of 1 is present. One that is not
    // readable fails only when there is no error and a value came back; no error with a null value
    // still passes.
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
            // The success text is the same for both kinds, so a pass on an unreadable
            // characteristic means that it behaved as announced, not that a value was obtained.
            EXPECT_EQ(r.response(), Value("read verification is successful for Thing."));
        }
    }
}

}  // namespace
}  // namespace enginetest
