// The TXT record, configuration-number and firmware-update cases (TCI029, TCI030, TCI032, TCI033,
// TCI043) called by name on simulated accessories, on the virtual clock, with the person at the
// accessory answering the prompts.
#include <fstream>

#include "app/discovery/DiscoveryCases.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::FirmwareChange;

// Each test writes or picks accessory files, tells the person what to do at which prompt, runs a
// case by its name on one accessory, and then compares the reason, the prompts, the console and
// the verdict lines.
class DiscoveryCasesTest : public FunctionalCaseFixture {
protected:
    // The cases are registered after the base set-up, because the tests call them by name.
    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        vetrix::registerDiscoveryTestCases();
    }

    // A lightbulb of its own: `name`, a setup code ending in `n`, and more top-level fields.
    static std::string bulb(const std::string& name, int n, const std::string& more) {
        // Sixteen characters hold the ten of a code and its end mark. A three-digit `n` is padded
        // with zeros, so 30 gives "101-49-030"; accessories used together need different numbers.
        char code[16];
        std::snprintf(code, sizeof code, "101-49-%03d", n);
        // `more` is placed into the JSON as it stands, so it must be a valid run of top-level
        // fields without the outer braces.
        return protocoltest::accessoryJson(
            name, code, R"({"type": "Lightbulb", "name": "Light", "characteristics": [{"type": "PowerState", "value": false}]})",
            more);
    }
    // Only builds the action; the update itself happens when the person carries it out at a
    // prompt. The arguments are captured by value because that is after this function has
    // returned.
    static std::function<void()> updates(const std::string& stem, const std::string& revision, FirmwareChange change) {
        return act([=](OperatorActions& h) { return h.updateFirmware(stem, revision, change); });
    }
    static std::function<void()> powerCycles(const std::string& stem) {
        return act([=](OperatorActions& h) { return h.powerCycle(stem); });
    }
    // Folds a run that did not finish and a run that gave no response into one empty value, so
    // that failureOf and codeOf can take either.
    static std::optional<Response> answer(const enginetest::Timed<std::optional<Response>>& run) {
        return run.result ? *run.result : std::nullopt;
    }
    // Matches any part of a line, which suits the check that no browsing line appears, whatever
    // else the line says.
    bool consoleContains(const std::string& part) {
        for (const auto& line : console())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

// TCI029: each key rule the record breaks reaches the case's reason; a record that does not parse
// fails with the parse's text; a sound record passes with every value in its text.
TEST_F(DiscoveryCasesTest, TCI029ChecksEveryKeyOfTheRecord) {
    // One accessory per broken key. The pinned fields are put over an otherwise sound record, so
    // each row breaks a single rule and its reason can come only from that rule.
    struct Case {
        const char* stem;
        const char* pins;  // "discovery" "txtFixed"
        std::string reason;  // "(passed)" for a pass
    };
    // A null pin takes the entry out of the record, while "0" or "" leaves it there with a bad
    // value. That is why "ci" has two rows with different reasons: one for a missing entry and one
    // for a value outside 1-65535.
    const Case cases[] = {
        {"no-colons", R"({"id": "1A2B3C4D5E90"})", "Invalid Device ID: 1A2B3C4D5E90"},
        {"bad-version", R"({"pv": "1.x"})", "Invalid Protocol Version: 1.x"},
        {"no-model-text", R"({"md": ""})", "Invalid Model: "},
        {"state-zero", R"({"s#": "0"})", "Invalid State Flag 0"},
        {"category-zero", R"({"ci": "0"})", "Invalid Category ID 0, not in the range of 1-65535"},
        {"no-category", R"({"ci": null})", "No Category Identifier (ci) entry found."},
        {"config-zero", R"({"c#": "0"})", "Configuration number (c#) entry is out of range."},
    };
    std::vector<std::pair<std::string, std::string>> files;
    // The seven rows get the codes 101-49-010 to 101-49-016.
    int n = 10;
    for (const auto& c : cases)
        files.emplace_back(c.stem, bulb(std::string("Bulb ") + c.stem, n++, R"("discovery": {"txtFixed": )" +
                                                                                 std::string(c.pins) + "}"));
    // All the broken accessories are present at the same time, so the case must also pick the
    // record of the right one among them.
    useAccessories({"lightbulb", "lock"}, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // Clears the output of the row before, so the single verdict expected below belongs to
        // this run.
        screen->clear();
        const auto run = runCase("TCI029", c.stem);
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI029 FAIL"});
        // Browsing must be stopped on the failing paths too, not just after a pass.
        EXPECT_TRUE(consoleHas(std::string(vetrix::discoverycase::kBrowsingStopped)));
    }

    screen->clear();
    auto run = runCase("TCI029", "lightbulb");
    // Both levels are checked, since the run may not have finished or may have given no response,
    // and the lines below read through both.
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_FALSE((*run.result)->didFail()) << consoleText();
    // "sf" shows the record's state flag, which holds the number of "s#".
    EXPECT_EQ((*run.result)->response().textOr(""),
              "Echoway TXT Keys are successfully returned for \"Vetrix Lightbulb\". id = 1A:2B:3C:4D:5E:01; md = VL-100; "
              "pv = 1.1; c# = 1; s# = 1; sf = 1; ci = 9");
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI029 PASS"});

    // A Bluetooth LE accessory is not applicable before any browsing.
    screen->clear();
    run = runCase("TCI029", "lock");
    EXPECT_EQ(codeOf(answer(run)), VTDDomora::kErrorCodeNotApplicable);
    // Shows that the refusal comes first: the screen was cleared before this run, so a browsing
    // line could only be its own.
    EXPECT_FALSE(consoleContains("Echoway browsing"));
}

// TCI030 and TCI032 across a power cycle: the values must come back exactly as they were.
TEST_F(DiscoveryCasesTest, TCI030AndTCI032CompareTheRecordAcrossAPowerCycle) {
    // The identifier is written in capitals so that a later edit can change nothing but its letter
    // case.
    const std::string upper = bulb("Cased Bulb", 30, R"("discovery": {"txt": {"id": "AA:BB:CC:DD:EE:30", "ci": 5}})");
    useAccessories({"lightbulb", "faulty-device-id-boot", "faulty-config-boot"}, {{"cased-bulb", upper}});
    const auto folder = dataRoot.path() / "accessories-under-test";
    // The accessory comes back from its power cycle with the file's `edit` made: the same device
    // but for one value of its record.
    auto comesBackWith = [folder](const std::string& from, const std::string& to) {
        // The captures are copies, because the edit runs later, while the person answers the
        // prompt.
        return [folder, from, to] {
            std::ifstream in(folder / "cased-bulb.json");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // Replaces the first match only. The text must be present: a failed find gives npos,
            // and replace throws on that.
            text.replace(text.find(from), from.size(), to);
            // The temporary stream closes at the end of this statement, so the file is completely
            // written before the simulator loads the folder again.
            std::ofstream(folder / "cased-bulb.json") << text;
            AccessorySimulator::shared().reset(folder);
        };
    };
    struct Case {
        const char* testCase;
        const char* stem;
        std::function<void()> action;
        std::string reason;
    };
    // The shared start of the TCI032 reasons, up to the category, which is 9 for the faulty
    // accessory and 5 or 6 for the cased bulb.
    const std::string tci032Before = "Values are not equal. previous: Configuration Number = 1, Category ID = ";
    // The order of the rows matters, because edits to cased-bulb.json stay in the file. The TCI030
    // row turns the identifier to small letters, the next cased row finds it so and raises "ci"
    // from 5 to 6, and the last row starts from 6 and brings the capitals back. Those identifier
    // rows fail on letter case alone, so the comparison is exact.
    const Case cases[] = {
        {"TCI030", "lightbulb", powerCycles("lightbulb"), "(passed)"},
        {"TCI030", "faulty-device-id-boot", powerCycles("faulty-device-id-boot"),
         "Device ID does not persistent after power cycle."},
        {"TCI030", "cased-bulb", comesBackWith("AA:BB:CC:DD:EE:30", "aa:bb:cc:dd:ee:30"),
         "Device ID does not persistent after power cycle."},
        {"TCI032", "lightbulb", powerCycles("lightbulb"), "(passed)"},
        {"TCI032", "faulty-config-boot", powerCycles("faulty-config-boot"),
         tci032Before + "9, Device ID = 1A:2B:3C:4D:5E:75. Current: Configuration Number = 2, Category ID = 9, "
                        "Device ID = 1A:2B:3C:4D:5E:75"},
        {"TCI032", "cased-bulb", comesBackWith("\"ci\": 5", "\"ci\": 6"),
         tci032Before + "5, Device ID = aa:bb:cc:dd:ee:30. Current: Configuration Number = 1, Category ID = 6, "
                        "Device ID = aa:bb:cc:dd:ee:30"},
        {"TCI032", "cased-bulb", comesBackWith("aa:bb:cc:dd:ee:30", "AA:BB:CC:DD:EE:30"),
         tci032Before + "6, Device ID = aa:bb:cc:dd:ee:30. Current: Configuration Number = 1, Category ID = 6, "
                        "Device ID = AA:BB:CC:DD:EE:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.testCase) + " on " + c.stem);
        screen->clear();
        // The action is done at the prompt and the tap follows 10 s later, so the accessory has
        // this time to return before the case goes on.
        person(c.stem, {{.at = "power cycle", .action = c.action, .waitBeforeTap = 10s}});
        const auto run = runCase(c.testCase, c.stem);
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        // One prompt in each row, whether it passes or fails: the values before and after are
        // taken around a single power cycle.
        EXPECT_EQ(prompts.size(), 1u);
        const bool passes = c.reason == "(passed)";
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string(c.testCase) + (passes ? " PASS" : " FAIL")});
        // Only a passing TCI032 is checked for its text, which repeats the three values it
        // compared.
        if (std::string(c.testCase) == "TCI032" && passes) {
            EXPECT_EQ((*run.result)->response().textOr(""),
                      "Configuration Number: 1, Category ID: 9, Device ID: 1A:2B:3C:4D:5E:01 are equal.");
        }
    }
}

// TCI033: two upgrades, each of which must raise the configuration number by exactly one.
TEST_F(DiscoveryCasesTest, TCI033WantsOneMoreAtEachUpgrade) {
    useAccessories({"lightbulb", "faulty-config-step"}, {});
    const std::string service =
        "Please upgrade to a new firmware with the same revision number but including a new service, and choose OK "
        "when you are done.";
    const std::string characteristic =
        "Please upgrade to a new firmware with the same revision number but including a new characteristic, and "
        "choose OK when you are done.";

    // Both updates carry the same revision, 1.2.0, as the prompts ask, so the configuration number
    // has to grow because of the added service or characteristic: from 1 to 2, then to 3.
    person("lightbulb", {{.at = "new service", .action = updates("lightbulb", "1.2.0", FirmwareChange::AddService)},
                         {.at = "new characteristic",
                          .action = updates("lightbulb", "1.2.0", FirmwareChange::AddCharacteristic)}});
    auto run = runCase("TCI033", "lightbulb");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_FALSE((*run.result)->didFail()) << consoleText();
    // A pass leaves the response empty here; the numbers appear in the second prompt and, on a
    // failure, in the response.
    EXPECT_TRUE((*run.result)->response().isNull());
    // The first message begins with a blank; the second with the carried text.
    EXPECT_EQ(prompts, (std::vector<std::string>{
                           "Firmware Upgrade:  " + service,
                           "Firmware Upgrade: Previous Configuration Number = 1, current Configuration Number = 2. " +
                               characteristic}));
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI033 PASS"});

    // Two more at the first upgrade: the second prompt never comes.
    screen->clear();
    person("faulty-config-step",
           {{.at = "new service", .action = updates("faulty-config-step", "1.2.0", FirmwareChange::AddService)}});
    run = runCase("TCI033", "faulty-config-step");
    // The number goes from 1 to 3 where 2 was expected, so growing is not enough: the step must be
    // exactly one.
    EXPECT_EQ(failureOf(answer(run)), "Previous Configuration Number = 1, current Configuration Number = 3");
    // On this failure the same text is both the reason and the response.
    EXPECT_EQ((*run.result)->response().textOr(""), "Previous Configuration Number = 1, current Configuration Number = 3");
    EXPECT_TRUE(consoleHas("=> Expected: :2") && consoleHas("=> Actual: 3")) << consoleText();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI033 FAIL"});

    // An accessory that never comes back: the fetch gives up after 240 s of platform time.
    screen->clear();
    person("lightbulb", {{.at = "new service", .action = act([](OperatorActions& h) { return h.unplug("lightbulb"); })}});
    run = runCase("TCI033", "lightbulb");
    EXPECT_EQ(failureOf(answer(run)), "Did not get controller update event");
    // A lower bound and not an exact time, because the steps before the fetch may take platform
    // time too.
    EXPECT_GE(run.elapsed, 240s);
    EXPECT_TRUE(consoleHas("Failed to get Configuration Number"));
    // Giving up on the fetch must still stop the browsing.
    EXPECT_TRUE(consoleHas(vetrix::discoverycase::kBrowsingStopped));
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI033 FAIL"});
}

// TCI043 as a table of revisions and configuration numbers across one update.
TEST_F(DiscoveryCasesTest, TCI043WantsAHigherRevisionAndAGrownNumber) {
    // `before` and `after` are the firmware revisions around the update; the reason is "(passed)"
    // when the case should succeed.
    struct Case {
        const char* stem;
        const char* before;
        const char* after;
        int perUpdate;  // how much the update raises "c#" (from 4)
        std::string reason;
    };
    const std::string notIncremented = "Firmware Version was not incremented after firmware update.";
    // Parts are compared as numbers, so 1.9 to 1.10 is a rise although it would be a fall as text,
    // and 2.0 to 1.0.5 is a fall in spite of its extra part. In the rows for a lower or unchanged
    // revision the configuration number still grows from 4 to 5, so only the revision can fail
    // them; "stuck-number" is the reverse, with a higher revision and a number that stays at 4.
    const Case cases[] = {
        {"one-one", "1.0", "1.1", 1, "(passed)"},
        {"four-parts", "1.2.3.4", "1.2.3.5", 1, "Initial Firmware Version (1.2.3.4) does not have the correct format"},
        {"to-four-parts", "1.2", "1.2.3.5", 1, "Current Firmware Version (1.2.3.5) does not have the correct format"},
        {"one-ten", "1.9", "1.10", 1, "(passed)"},
        {"downgrade", "2.0", "1.0.5", 1, notIncremented},
        {"unchanged", "1.0", "1.0", 1, notIncremented},
        {"stuck-number", "1.0", "1.1", 0, "Configuration Number was not incremented after firmware update."},
    };
    std::vector<std::pair<std::string, std::string>> files;
    // The rows take the codes from 101-49-040 on; the accessory without firmware uses 060, which
    // is clear of them.
    int n = 40;
    for (const auto& c : cases) {
        std::string json = bulb(std::string("Bulb ") + c.stem, n++,
                                R"("discovery": {"txt": {"c#": 4}}, "simulation": {"network": {"configNumberPerUpdate": )" +
                                    std::to_string(c.perUpdate) + "}}");
        // This must match the generated JSON to the letter, as the replace below throws if it is
        // not found. It puts the row's starting revision in place of 1.0.0.
        const std::string from = R"("firmwareVersion": "1.0.0")";
        json.replace(json.find(from), from.size(), std::string(R"("firmwareVersion": ")") + c.before + "\"");
        files.emplace_back(c.stem, json);
    }
    files.emplace_back("no-firmware", bulb("Bulb without firmware", 60, R"("informationOmits": ["FirmwareVersion"])"));
    useAccessories({}, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        // The person installs the row's `after` revision, and the added service comes with it. The
        // tap waits 10 s after the update.
        person(c.stem, {{.at = "firmware update", .action = updates(c.stem, c.after, FirmwareChange::AddService),
                         .waitBeforeTap = 10s}});
        const auto run = runCase("TCI043", c.stem);
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        if (c.reason == "(passed)") {
            EXPECT_EQ((*run.result)->response().textOr(""), "TCI043 is successful");
            EXPECT_TRUE(consoleHas("=> Actual: Old Configuration Number = 4, New Configuration Number = 5"));
            EXPECT_TRUE(verdicts().empty());  // it passes without a verdict line
        } else {
            // Unlike the wrong step in TCI033, a failure here leaves the response empty and gives
            // its text only as the reason.
            EXPECT_TRUE((*run.result)->response().isNull());
            EXPECT_EQ(verdicts(), std::vector<std::string>{"TCI043 FAIL"});
        }
    }

    screen->clear();
    // The person has no answers ready, since the case should fail on the missing characteristic
    // before it asks for anything. The empty prompt list below confirms that.
    person("no-firmware", {});
    const auto run = runCase("TCI043", "no-firmware");
    EXPECT_EQ(failureOf(answer(run)), "Characteristic not found: Firmware Version");
    EXPECT_TRUE(prompts.empty());
}

}  // namespace
}  // namespace functionaltest
