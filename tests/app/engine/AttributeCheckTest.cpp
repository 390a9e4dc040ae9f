// The attribute check over simulated accessories: what it reads, writes and reads back, and what
// it answers, for descriptions the tests bring.
#include <gtest/gtest.h>

#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/CheckAccessories.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace {

using namespace enginetest;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;
namespace types = platform::home;

// The test case name given to each check. The verdict line below contains it, so the two must
// change together.
constexpr const char* kTc = "TCA";
constexpr const char* kFailVerdict = ">>>>>> TCA FAIL <<<<<<\r\r";

class AttributeCheckTest : public PairedAccessoryFixture {
protected:
    // Runs the check on a worker and flattens two levels of optional. An empty return can mean
    // that the check passed without an answer or that it never ended; the expectation inside marks
    // the second as a failure.
    std::optional<vetrix::VTDDomora::Response> check(const Dictionary& description,
                                                      const std::shared_ptr<DXCharacteristic>& c, bool expectSuccess) {
        auto run = runOnWorker([&] { return engine().verifyAttribute(description, c, expectSuccess, kTc); });
        EXPECT_TRUE(run.result) << "the check did not end";
        return run.result.value_or(std::nullopt);
    }
    std::size_t linesStartingWith(const std::string& prefix) {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test that does not scan the rest.
        for (const auto& line : consoleLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Rebuilds the whole line the check prints before a read, so that countLines can count the
    // reads of one characteristic.
    static std::string readingLine(const std::shared_ptr<DXCharacteristic>& c) {
        return "=> Reading: " + c->service()->name() + " | " + c->localizedDescription();
    }
};

TEST_F(AttributeCheckTest, IdentifyIsWrittenWithOneAndNeverRead) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto accessory = pair("checks-switch");
    auto identify = characteristicOf(accessory, types::DXCharacteristicTypeIdentify);
    ASSERT_TRUE(identify);
    const Dictionary description{{"CharName", Value("Identify")},
                                 {"CharUUID", Value(types::DXCharacteristicTypeIdentify)},
                                 {"Readable", Value(false)},
                                 {"Writable", Value(true)},
                                 {"Format", Value("bool")}};
    auto result = check(description, identify, true);
    ASSERT_TRUE(result) << "the Identify write is the answer";
    EXPECT_FALSE(result->error());
    // Other characteristics described as not readable are still read once with failure expected,
    // as the next tests show. Identify is spared even that read.
    EXPECT_EQ(linesStartingWith("=> Reading:"), 0u);
    EXPECT_EQ(countLines("=> Writing: " + identify->service()->name() + " | " + identify->localizedDescription() +
                         " | 1"),
              1u);
    EXPECT_EQ(linesStartingWith("=> Checking range"), 0u);
    // The accessory's own count confirms the single write seen on the console: one line ending in
    // 1, one identification.
    EXPECT_EQ(AccessorySimulator::shared().identifyCount("checks-switch"), 1);
}

TEST_F(AttributeCheckTest, ACharacteristicDescribedAsNotReadableThatReadsGoesOn) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto accessory = pair("checks-switch");
    auto power = characteristicOf(accessory, types::DXCharacteristicTypePowerState);
    ASSERT_TRUE(power);
    // This description contradicts the accessory on purpose: it says the power state cannot be
    // read, while the simulated switch does return a value.
    const Dictionary description{{"CharName", Value("Power State")},
                                 {"Readable", Value(false)},
                                 {"Writable", Value(true)},
                                 {"Format", Value("bool")}};
    auto result = check(description, power, true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error()) << result->description();
    // Read expecting failure: the unexpected success fails its checkpoint without ending the test.
    const auto lines = consoleLines();
    // The one read is the probe that expects a failure. A second line here would mean that the
    // written value was read back.
    EXPECT_EQ(countLines(readingLine(power)), 1u);
    EXPECT_EQ(countLines("=> Expected: FAILURE"), 1u);
    EXPECT_EQ(countLines("=> Checking range and new value"), 1u);
    // The failed checkpoint stays a matter of its own: the check goes on to make and write a
    // value, and no verdict for the whole test is printed.
    EXPECT_EQ(countLines(kFailVerdict), 0u);
    // The value for a characteristic that cannot be read: YES, written, not read back.
    EXPECT_EQ(AccessorySimulator::shared().value("checks-switch", types::DXCharacteristicTypePowerState),
              Value(true));
    // The confirming step is announced and its expectation printed, but no "Actual" line follows,
    // because a characteristic described as not readable is not read back.
    EXPECT_EQ(lines.back(), "=> Expected: SUCCESS");
    EXPECT_EQ(lines[lines.size() - 2], "=> Confirming the new value is set");
}

TEST_F(AttributeCheckTest, AWriteOnlyStringGetsTheFixedTextWithoutReadBack) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto accessory = pair("checks-switch");
    auto label = characteristicOf(accessory, "com.norvale.characteristic.label");
    ASSERT_TRUE(label);
    // No range and no readable value are available to build a string from, so the check falls back
    // on its fixed text.
    const Dictionary description{{"CharName", Value("Label")},
                                 {"Readable", Value(false)},
                                 {"Writable", Value(true)},
                                 {"Format", Value("string")}};
    auto result = check(description, label, true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error()) << result->description();
    // A device keeps no value of a write-only characteristic: the write line shows what went out.
    EXPECT_EQ(countLines("=> Writing: Switch | Label | Trelmo"), 1u) << console();
    EXPECT_EQ(countLines(readingLine(label)), 1u) << "read once, expecting failure; no read-back";
    EXPECT_EQ(countLines("=> Expected: FAILURE"), 1u);
}

TEST_F(AttributeCheckTest, TheReadBackDecides) {
    struct Case {
        const char* accessory;
        const char* name;
        std::optional<std::string> failure;
    };
    // Both accessories are sent 81. The good lamp keeps it; the faulty one still reads 10
    // afterwards, so the comparison of 10 with 81 fails and both numbers appear in the text.
    const Case cases[] = {
        {"lightbulb", "Vetrix Lightbulb", std::nullopt},
        {"faulty-brightness-write", "Faulty Brightness Write",
         "Brightness : value read (10) does not match new value (81)"},
    };
    // One description serves both accessories, so a difference in the outcome can come only from
    // how they behave. The bounds and the step are given as strings although the format is int.
    const Dictionary description{{"CharName", Value("Brightness")}, {"Readable", Value(true)},
                                 {"Writable", Value(true)},         {"Format", Value("int")},
                                 {"MinValue", Value("0")},          {"MaxValue", Value("100")},
                                 {"Step", Value("1")}};
    useAccessories({"lightbulb", "faulty-brightness-write"}, {});
    for (const auto& c : cases) {
        // Cleared in each pass, since the counts below must cover this accessory alone.
        screen->clear();
        auto accessory = pair(c.accessory);
        auto brightness = characteristicOf(accessory, types::DXCharacteristicTypeBrightness);
        ASSERT_TRUE(brightness) << c.name;
        auto result = check(description, brightness, true);
        ASSERT_TRUE(result) << c.name;
        // Two reads are expected in the failing case as well, because the mismatch can be found
        // only after the value has been read back.
        EXPECT_EQ(countLines(readingLine(brightness)), 2u) << c.name << ": read, then read back" << console();
        if (c.failure) {
            EXPECT_EQ(result->response(), Value(*c.failure)) << c.name << ": " << result->description();
            ASSERT_TRUE(result->error()) << c.name;
            EXPECT_EQ(result->error()->code, 1) << c.name;
            EXPECT_EQ(consoleLines().back(), kFailVerdict) << c.name << ": the mismatch ends the test";
        } else {
            EXPECT_FALSE(result->error()) << c.name << ": " << result->description();
            EXPECT_EQ(countLines(kFailVerdict), 0u) << c.name;
            EXPECT_EQ(AccessorySimulator::shared().value(c.accessory, types::DXCharacteristicTypeBrightness),
                      Value(81));
        }
    }
}

TEST_F(AttributeCheckTest, AValueOutOfTheDescribedRangeGetsNoNewValue) {
    // The faulty thermostat reports 150 for a temperature described up to 100.
    const Dictionary description{{"CharName", Value("Current Temperature")}, {"Readable", Value(true)},
                                 {"Writable", Value(false)},                 {"Format", Value("float")},
                                 {"MinValue", Value("0")},                   {"MaxValue", Value("100")},
                                 {"Step", Value("0.1")}};
    useAccessories({"faulty-thermostat"}, {});
    auto accessory = pair("faulty-thermostat");
    auto temperature = characteristicOf(accessory, types::DXCharacteristicTypeCurrentTemperature);
    ASSERT_TRUE(temperature);
    struct Case {
        bool expectSuccess;
        bool fails;
    };
    // The same reading of 150 against a maximum of 100 is judged twice. With success expected it
    // is an error and ends the test; with failure expected it is the wanted outcome and gives no
    // response.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        screen->clear();
        auto result = check(description, temperature, c.expectSuccess);
        EXPECT_EQ(linesStartingWith("=> Writing:"), 0u) << c.expectSuccess;
        if (c.fails) {
            ASSERT_TRUE(result);
            // The text speaks of a write although the description is not writable: the new value
            // is made from the reading before it matters whether it would be sent.
            EXPECT_EQ(result->response(), Value("Current Temperature no new value returned for write!"));
            ASSERT_TRUE(result->error());
            EXPECT_EQ(result->error()->domain, "DomoraCert");
            EXPECT_EQ(result->error()->code, 1);
            EXPECT_EQ(consoleLines().back(), kFailVerdict);
        } else {
            // Failure expected: it passes silently, its checkpoint closed as passed.
            EXPECT_FALSE(result) << result->description();
            const auto lines = consoleLines();
            // Guards the index below: with fewer than two lines the unsigned subtraction would
            // wrap round to a huge number.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], "=> Actual: FAILURE");
            EXPECT_EQ(lines.back(), "=> PASS");
        }
    }
}

// The check's own failure to make a value, and a refused write, end it before anything more is
// written or read back, with the verdict line when success was expected.  (A readable
// characteristic of the simulator always reads a value, so "no value returned from read!" has no
// accessory to show it.)
TEST_F(AttributeCheckTest, TheCheckStopsAtItsOwnFailuresAndAtARefusedWrite) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto mixed = pair("checks-switch");
    ASSERT_TRUE(mixed);
    // On this switch the brightness can be written but not read, so no current value exists from
    // which the check could derive a new one.
    auto writeOnly = characteristicOf(mixed, types::DXCharacteristicTypeBrightness);
    auto power = characteristicOf(mixed, types::DXCharacteristicTypePowerState);
    ASSERT_TRUE(writeOnly && power);
    const Error refused("platform.home", 5, {{Error::kLocalizedDescriptionKey, Value("Refused.")}});
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        Dictionary description;
        bool refuseWrite;
        std::optional<std::string> failure;  // the check's own text; else the write's error
        // How many "Writing" lines must appear, which tells whether the check stopped before the
        // write or because of it.
        std::size_t writes;
    };
    // The first description has a numeric format but no bounds and no readable value, so no value
    // can be made and nothing is written: 0 lines. In the second a bool value is made and sent,
    // and the accessory refuses it: 1 line.
    const Case cases[] = {
        {"a write-only one the description gives no value", writeOnly,
         {{"CharName", Value("Brightness")}, {"Readable", Value(false)}, {"Writable", Value(true)},
          {"Format", Value("uint8")}},
         false, "Brightness failed to generate new value!", 0},
        {"a write the accessory refuses", power,
         {{"CharName", Value("Power State")}, {"Readable", Value(true)}, {"Writable", Value(true)},
          {"Format", Value("bool")}},
         true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        // Both cases use the same accessory, so the refusal is scripted only for the case that
        // needs it.
        if (c.refuseWrite) {
            AccessorySimulator::shared().setScript("checks-switch", platform::home::SimOperation::Write,
                                                   {std::chrono::seconds(0), refused, true, 1});
        }
        auto result = check(c.description, c.characteristic, true);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->error()) << result->description() << console();
        if (c.failure) {
            EXPECT_EQ(result->response(), Value(*c.failure));
            EXPECT_EQ(result->error()->code, 1);
        } else {
            // A refused write hands back the framework's error unchanged, while the check's own
            // failures carry code 1 and a text of their own.
            EXPECT_EQ(*result->error(), refused);
        }
        // The line is printed for the attempt and not for its success, so a refused write counts
        // as well.
        EXPECT_EQ(linesStartingWith("=> Writing:"), c.writes) << console();
        EXPECT_EQ(linesStartingWith("=> Confirming the new value is set"), 0u) << console();
        EXPECT_EQ(consoleLines().back(), kFailVerdict) << console();
    }
}

}  // namespace
