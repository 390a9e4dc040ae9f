// TCH042 to TCH045 over accessory files the tests write, called by name as the test-run manager
// calls them.  TCH044's table writes its own descriptions; the others read the shipped ones.
#include "app/testcases/protocol/ConformanceCases.h"
#include "platform/foundation/Formatters.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"

namespace protocoltest {
namespace {

// Runs four conformance cases by name against simulated accessories and compares their responses,
// errors and console lines. TCH044 holds characteristics against descriptions; its table gives
// each light a single characteristic and rewrites the description before each run, so one
// difference decides the outcome. The other cases deal with custom characteristics, the
// Information service and duplicates. The cases are registered in SetUp, accessories must be in
// place before a run, and the screen is cleared between runs because the line counts cover all it
// holds.
constexpr const char* kBrightness = "00000102-0000-1000-8000-00D4A7C35E19";
constexpr const char* kPowerState = "00000114-0000-1000-8000-00D4A7C35E19";
constexpr const char* kHardwareVersion = "00000140-0000-1000-8000-00D4A7C35E19";  // a text, not in the Information service here

class ConformanceCaseTest : public ProtocolCaseFixture {
protected:
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        vetrix::ConformanceCases::registerIn(vetrix::EngineOperations::shared());
    }
    // Taking the folder override away brings back the shipped texts. A test calls this before its
    // run, or else writes the description files it needs.
    static void useShippedDescriptions() { vetrix::CharacteristicDescriptions::setFolderForTesting(std::nullopt); }

    // Checks a run's verdict: passes with `success`, or fails (DomoraCert 1) with `failure`.
    void expectVerdict(const std::string& testCase, const Response& r, const std::optional<std::string>& failure,
                       const std::string& success) {
        const auto lines = consoleLines();
        ASSERT_FALSE(lines.empty());
        if (!failure) {
            EXPECT_FALSE(r.didFail()) << desc(r) << console();
            EXPECT_EQ(r.response(), Value(success));
            EXPECT_EQ(lines.back(), ">>>>>> " + testCase + " PASS <<<<<<\r\r");
            return;
        }
        // The success text plays no part from here on. The last line is not checked, because one
        // failure of TCH044 ends without a FAIL verdict; a caller that expects one checks it
        // itself. The failure text must be both the error's description and the response.
        ASSERT_TRUE(r.didFail()) << console();
        EXPECT_EQ(desc(r), *failure) << console();
        EXPECT_EQ(r.response(), Value(*failure));
        EXPECT_EQ(r.error()->code, 1);
    }
};

// One Lightbulb service with the given characteristic and no other, so nothing else in the light
// can decide the result.
std::string lightWith(const std::string& characteristic) {
    return R"({"type": "Lightbulb", "name": "Light", "characteristics": [)" + characteristic + "]}";
}

// --- TCH044 ------------------------------------------------------------------------------------------

TEST_F(ConformanceCaseTest, TCH044ComparesEachDescribedCharacteristicWithItsDescription) {
    struct Case {
        const char* stem;
        std::string characteristic;  // the light's one characteristic, as the file gives it
        const char* type;            // the type whose description the case writes
        Dictionary description;
        std::optional<std::string> failure;
        std::vector<std::string> lines;   // each appears exactly once
        std::vector<std::string> absent;  // no line starts with these
        bool commaLocale = false;
    };
    // A null format leaves the Format key out, which is how the no-format case gets its missing
    // entry. Entries in extra are written last and replace one of the same name.
    const auto describe = [](const char* format, bool readable, bool writable, Dictionary extra = {}) {
        Dictionary d{{"Readable", Value(readable)}, {"Writable", Value(writable)}};
        if (format) d["Format"] = Value(format);
        for (auto& [k, v] : extra) d[k] = v;
        return d;
    };
    const Dictionary percent{{"Unit", Value("Percentage")}};
    // Unit is always set, but a null bound leaves its key out: range(nullptr, "100.5") gives Unit
    // and MaxValue only, so no minimum is checked. Bounds are given as text, so the case has to
    // turn them into numbers.
    const auto range = [&](const char* minimum, const char* maximum) {
        Dictionary d = percent;
        if (minimum) d["MinValue"] = Value(minimum);
        if (maximum) d["MaxValue"] = Value(maximum);
        return d;
    };
    // Names no bounds of its own; the Actual lines show 100 as the maximum and 0 as the minimum
    // for such a light.
    const std::string brightness = R"({"type": "Brightness", "value": 80})";
    const std::string powerState = R"({"type": "PowerState", "value": false})";
    const std::string boolOrString = " is of type bool or string, skipping verification of max/min value";
    // A mismatch ends the run, so later checks must leave no line: not-readable stops before
    // writability, no-format before the unit. Letter case is ignored, as INT matches int. A unit
    // missing on both sides matches, on one side it fails. 256 is the greatest length allowed. For
    // the maximum, 100.5 becomes 100, which matches 100 but not 99.
    const Case cases[] = {
        {"not-readable", R"({"type": "Brightness", "properties": ["writable"]})", kBrightness,
         describe("int", true, true, percent), "Brightness readable attribute doesn't match with the specification.",
         {"=> Expected: Readable", "=> Actual: Characteristic is Not Readable"}, {"=> Checking writability"}},
        {"format-case", brightness, kBrightness, describe("INT", true, true, range("0", "100")), std::nullopt,
         {"=> Actual: Format matches specification", "=> Actual: Unit matches specification",
          "=> Actual: Maximum length matches specification", "=> Expected: 100", "=> Expected: 0"},
         {}},
        {"no-format", brightness, kBrightness, describe(nullptr, true, true, percent),
         "Brightness format doesn't match with the specification.", {"=> Expected: (null)", "=> Actual: int"},
         {"=> Checking unit"}},
        {"no-units", powerState, kPowerState, describe("bool", true, true), std::nullopt,
         {"=> Actual: Unit matches specification", "Characteristic Power State" + boolOrString},
         {"=> Checking maximum value", "=> Checking minimum value"}},
        {"unit-one-side", powerState, kPowerState, describe("bool", true, true, percent),
         "Power State unit doesn't match with specification.", {"=> Expected: percentage", "=> Actual: (null)"}, {}},
        {"length-256", R"({"type": "HardwareVersion", "value": "1.0", "maxLength": 256})", kHardwareVersion,
         describe("string", true, false), std::nullopt, {"Characteristic Hardware Version" + boolOrString},
         {"=> Checking maximum value"}},
        {"length-257", R"({"type": "HardwareVersion", "value": "1.0", "maxLength": 257})", kHardwareVersion,
         describe("string", true, false), "Hardware Version maximum length can't be greater than 256.",
         {"=> Expected: <= 256", "=> Actual: > 256"}, {}},
        // Bounds compare as integers.
        {"max-fraction", brightness, kBrightness, describe("int", true, true, range(nullptr, "100.5")), std::nullopt,
         {"=> Expected: 100.5", "=> Actual: 100"}, {"=> Expected: 0"}},
        {"max-in-comma-locale", R"({"type": "Brightness", "value": 80, "maximumValue": 99})", kBrightness,
         describe("int", true, true, range(nullptr, "100.5")),
         "Brightness maximum value doesn't match value from specification", {"=> Expected: 100.5", "=> Actual: 99"},
         {"=> Checking minimum value"}, true},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : cases) {
        // The last part grows with the list, from 101 to 109 for the nine cases, so each accessory
        // gets a code of its own.
        const std::string code = std::to_string(101 + files.size());
        files.emplace_back(c.stem, accessoryJson(std::string("Conformance ") + c.stem, "302-01-" + code,
                                                 lightWith(c.characteristic)));
    }
    useAccessories({}, files);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // Removes what the case before wrote, so that a single type is described. remove() on a
        // file that is not there just returns false, which the first round relies on.
        for (const char* type : {kBrightness, kPowerState, kHardwareVersion}) std::filesystem::remove(descriptions / (std::string(type) + ".plist"));
        writeDescription(c.type, c.description);
        platform::foundation::locale::setLocaleOverride(c.commaLocale ? std::optional<std::string>("de_DE") : std::nullopt);
        screen->clear();
        const auto r = runByName("TCH044", c.stem);
        expectVerdict("TCH044", r, c.failure, "TCH044 is successful.");
        // Checked here because expectVerdict leaves the last line of a failed run open. A single
        // FAIL line also shows that the run stopped at its first mismatch.
        if (c.failure) {
            EXPECT_EQ(consoleLines().back(), ">>>>>> TCH044 FAIL <<<<<<\r\r");
            EXPECT_EQ(countLines("=> FAIL"), 1u) << console();
        }
        for (const auto& line : c.lines) EXPECT_EQ(countLines(line), 1u) << line << console();
        for (const auto& prefix : c.absent) EXPECT_TRUE(linesStartingWith(prefix).empty()) << prefix << console();
        // Only the described characteristic is checked: the Information service has no descriptions here.
        EXPECT_EQ(linesStartingWith("=> Checking readability of ").size(), 1u) << console();
    }
}

TEST_F(ConformanceCaseTest, TCH044WritesItsMinimumFailureToTheHeaderOnly) {
    useAccessories({}, {{"minimum", accessoryJson("Conformance Minimum", "302-02-001",
                                                  lightWith(R"({"type": "Brightness", "value": 80})"))}});
    // The maximum agrees with the light's 100, so the run gets as far as the minimum, where 5
    // stands against 0.
    describeCharacteristic(kBrightness, "Brightness", true, true, "int",
                           {{"Unit", Value("percentage")}, {"MinValue", Value("5")}, {"MaxValue", Value("100")}});
    const auto r = runByName("TCH044", "minimum");
    const std::string failure = "Brightness minimum value doesn't match value from specification";
    expectVerdict("TCH044", r, failure, "");
    const auto lines = consoleLines();
    // Guards the iterator arithmetic below: with fewer lines, end() - 4 would point before the
    // beginning.
    ASSERT_GE(lines.size(), 4u);
    // The lines of the check, then the description as it is: no "FAIL", no verdict.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"=> Checking minimum value of 'Brightness'", "=> Expected: 5", "=> Actual: 0",
                                        failure}));
    EXPECT_EQ(countLines(">>>>>> TCH044 FAIL <<<<<<\r\r"), 0u) << console();
}

TEST_F(ConformanceCaseTest, TCH044AsksTheModeAnewAndKeepsTheDescribedMaximumWhenTheQuestionIsNotShown) {
    useShippedDescriptions();
    useAccessories({"climate-thermostat"}, {});
    // A mode known before the run is asked again; this screen shows no question, so the mode
    // stays 0 and the described maximum (2) stands against the announced one.
    engine().setSupportedHeatingCoolingMode(1);
    const auto r = runByName("TCH044", "climate-thermostat");
    expectVerdict("TCH044", r, std::nullopt, "TCH044 is successful.");
    // Getting 0 and not the 1 set above shows that the old mode was dropped.
    EXPECT_EQ(engine().supportedHeatingCoolingMode(), 0);
    const auto lines = consoleLines();
    const auto check = std::find(lines.begin(), lines.end(), "=> Checking maximum value of 'Current Heating Cooling'");
    // Covers a missing line too, since find then gives end() and the distance is 0. With at least
    // 3, the two lines after the check can be copied.
    ASSERT_GE(std::distance(check, lines.end()), 3) << console();
    EXPECT_EQ(std::vector<std::string>(check + 1, check + 3), (std::vector<std::string>{"=> Expected: 2", "=> Actual: 2"}));
}

// --- TCH042 ------------------------------------------------------------------------------------------

TEST_F(ConformanceCaseTest, TCH042VerifiesCustomCharacteristicsAndSkipsWritingRawData) {
    useShippedDescriptions();
    // Blob can be read and written, Payload only written. The table therefore expects a Reading
    // line for Blob alone, while both reach the write step, where their formats make the case skip
    // them and still pass.
    const std::string raw = R"({"type": "com.norvale.service.raw", "name": "Raw", "characteristics": [
        {"type": "com.norvale.blob", "description": "Blob", "format": "tlv8",
         "properties": ["readable", "writable"], "value": {"hex": "0a0b"}},
        {"type": "com.norvale.payload", "description": "Payload", "format": "data",
         "properties": ["writable"]}]})";
    useAccessories({"lightbulb", "vendor-extras", "faulty-vendor-write"},
                   {{"raw-vendor", accessoryJson("Raw Vendor", "302-03-001", raw)}});
    struct Case {
        const char* stem;
        std::optional<std::string> failure;
        std::vector<std::string> lines;  // each appears exactly once
        std::size_t writes;
    };
    // Skipped formats write nothing, hence 0. The other two accessories get one write each: 1501
    // goes to Power Limit, and the faulty one still reads 1000 afterwards, so the run fails with a
    // text that names the service, the characteristic and both values.
    const Case cases[] = {
        {"raw-vendor",
         std::nullopt,
         {"=> Reading: Raw | Blob",
          "Skipping write verification for characteristic Blob that had format tlv8 as TLV or Data type formats are "
          "not currently supported.",
          "Skipping write verification for characteristic Payload that had format data as TLV or Data type formats "
          "are not currently supported."},
         0},
        {"vendor-extras", std::nullopt, {"=> Writing: Energy | Power Limit | 1501"}, 1},
        // The verification's own failure, handed back as it is.
        {"faulty-vendor-write", "Energy|Power Limit: value read (1000) does not match new value (1501)", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const auto r = runByName("TCH042", c.stem);
        expectVerdict("TCH042", r, c.failure, "TCH042 is successful.");
        EXPECT_EQ(countLines("Verifying read/write of custom characteristics"), 1u) << console();
        for (const auto& line : c.lines) EXPECT_EQ(countLines(line), 1u) << line << console();
        EXPECT_EQ(linesStartingWith("=> Writing: ").size(), c.writes) << console();
        // Only custom characteristics are read: none of the Information service.
        EXPECT_TRUE(linesStartingWith("=> Reading: " + AccessorySimulator::shared().description(c.stem)->name).empty());
    }
}

TEST_F(ConformanceCaseTest, TCH042IsNotApplicableWithoutCustomCharacteristicsAndNamesAFailedPairing) {
    useShippedDescriptions();
    useAccessories({"lightbulb"}, {});
    // A wrong setup code first, while the lamp is in no home.
    auto r = runByName("TCH042", "lightbulb", "000-00-000");
    EXPECT_EQ(r.response(), Value("Failed to pair with accessory"));
    // The two texts differ by one word: the console says "the accessory", the response leaves
    // "the" out. Both are counted so that neither can stand in for the other.
    EXPECT_EQ(countLines("Failed to pair with the accessory"), 1u) << console();
    EXPECT_EQ(countLines("Failed to pair with accessory"), 0u) << console();
    EXPECT_EQ(countLines(">>>>>> TCH042 FAIL <<<<<<\r\r"), 2u) << "the pairing's and the case's" << console();

    screen->clear();
    r = runByName("TCH042", "lightbulb");
    ASSERT_TRUE(r.didFail());
    // Code 106 sets not applicable apart from a failed check, which has code 1, though didFail()
    // is true for both. expectVerdict accepts only code 1 and so is not used here.
    EXPECT_EQ(r.error()->code, 106);
    EXPECT_EQ(r.response(), Value("No custom characteristics found."));
    EXPECT_EQ(desc(r), "No custom characteristics found.");
    // The console line has no full stop, unlike the response and the error's description.
    EXPECT_EQ(countLines("No custom characteristics found"), 1u) << console();
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCH042 N/A <<<<<<\r\r");
}

// --- TCH043 and TCH045 ---------------------------------------------------------------------------------

TEST_F(ConformanceCaseTest, TCH043FailsOnlyACustomInformationCharacteristic) {
    useShippedDescriptions();
    const std::string light = lightWith(R"({"type": "PowerState", "value": false})");
    // Brightness is a defined type, here placed in the Information service. The case must let it
    // pass, since only a custom type counts as a failure.
    useAccessories({"faulty-information-custom"},
                   {{"defined-extra", accessoryJson("Defined Extra", "302-04-001", light,
                                                    R"("informationExtras": [{"type": "Brightness", "value": 10}])")}});
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"defined-extra", std::nullopt},
        {"faulty-information-custom",
         "The characteristic: Vendor Tag in Information Service is not required or optional."}};
    for (const auto& [stem, failure] : cases) {
        SCOPED_TRACE(stem);
        screen->clear();
        const auto r = runByName("TCH043", stem);
        expectVerdict("TCH043", r, failure,
                      "TCH043 is successful. No custom characteristics defined in Information Service.");
        // On a failure the detail line names the same characteristic as the error; on a pass it
        // says None.
        EXPECT_EQ(countLines(failure ? "=> Actual: Found non-required characteristic 'Vendor Tag'" : "=> Actual: None"),
                  1u)
            << console();
    }
}

TEST_F(ConformanceCaseTest, TCH045FailsOneTypeTwiceInOneServiceOnly) {
    useShippedDescriptions();
    // Both types appear once in each of the two sockets. They repeat within the accessory but not
    // within a service, so the case has to look at each service by itself.
    const std::string socket = R"({"type": "Outlet", "name": "Socket", "characteristics": [
        {"type": "PowerState", "value": true}, {"type": "OutletInUse", "value": true}]})";
    useAccessories({"faulty-fan-duplicate"},
                   {{"two-sockets", accessoryJson("Two Sockets", "302-05-001", socket + ", " + socket)}});
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"two-sockets", std::nullopt}, {"faulty-fan-duplicate", "Rotation Speed is duplicated in Fan"}};
    for (const auto& [stem, failure] : cases) {
        SCOPED_TRACE(stem);
        screen->clear();
        const auto r = runByName("TCH045", stem);
        expectVerdict("TCH045", r, failure, "TCH045 is successful.");
        if (failure) {
            // The console repeats the error's text as the actual result. A pass has no failure
            // text, so there is nothing to look for.
            EXPECT_EQ(countLines("=> Actual: " + *failure), 1u) << console();
        }
    }
}

}  // namespace
}  // namespace protocoltest
