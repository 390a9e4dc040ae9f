// The IP accessory operations (state number, instance numbers, the write by identifiers) and the
// re-pairing and limit cases TCI002, TCI038, TCI017, TCI037 and TCI026, called by name on
// simulated accessories, on the virtual clock, with the person at the accessory answering the
// prompts.
#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/IPAccessoryOperations.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/DeviceWorld.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::SimOperation;
using platform::home::SimScript;
namespace ops = vetrix::IPAccessoryOperations;

// Adds the discovery cases and a few shortcuts to the functional fixture. Tests describe
// accessories in JSON, pair them, run an operation or a named case on a worker, then compare the
// answer, the console lines and the verdicts.
class IPAccessoryCasesTest : public FunctionalCaseFixture {
protected:
    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        // Cases are run by name, such as "TCI002", so they have to be registered before a test
        // asks for one.
        vetrix::registerDiscoveryTestCases();
    }

    // An IP accessory of its own: `name`, a setup code ending in `n`, and the JSON of its services.
    static std::string device(const std::string& name, int n, const std::string& services) {
        // Seven fixed characters, three digits and the terminator need 11 bytes, which fit in 16.
        // The number is padded to three digits, so 4 ends the code in 004. Each device in these
        // tests uses its own number from 1 to 9, which keeps the codes distinct.
        char code[16];
        std::snprintf(code, sizeof code, "101-47-%03d", n);
        return protocoltest::accessoryJson(name, code, services);
    }
    // Folds two kinds of "nothing" into one: a run that gave no result and a run whose case
    // returned no response.
    static std::optional<Response> answer(const enginetest::Timed<std::optional<Response>>& run) {
        return run.result ? *run.result : std::nullopt;
    }
    static std::function<void()> powerCycles(const std::string& stem) {
        // The stem is captured by copy because the action is carried out later, when the prompt
        // appears and this call has long returned.
        return act([=](OperatorActions& h) { return h.powerCycle(stem); });
    }
    // Looks for the text anywhere inside a line, so a test can rule out a whole family of messages
    // without knowing the numbers they would contain.
    bool consoleContains(const std::string& part) {
        for (const auto& line : console())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // The instance-number map of the accessory paired under `accessoryName`, or the failure text.
    std::pair<std::optional<ops::InstanceIDMap>, std::string> instanceIDs(const std::optional<std::string>& homeName,
                                                                           const std::optional<std::string>& accessoryName) {
        auto run = runOnWorker([&] {
            // The marker text shows whether the out-parameter was written: on success it must come
            // back unchanged as the second half of the pair, and on failure the failure text takes
            // its place.
            Response failed(Value("untouched"));
            auto map = ops::fetchInstanceID(engine(), homeName, accessoryName, &failed);
            return std::pair{map, failed.didFail() ? failureOf(failed) : failed.response().textOr("")};
        });
        // A run that never finished gives a text that none of the expected reasons equals, so the
        // comparison in the test fails visibly.
        return run.result.value_or(std::pair{std::nullopt, std::string("did not end")});
    }
    static std::string lightbulbService() { return platform::home::DXServiceTypeLightbulb; }
};

// The map holds one entry per type, the last occurrence winning; each way of failing has its text.
TEST_F(IPAccessoryCasesTest, InstanceMapKeepsTheLastOccurrenceAndNamesWhatIsMissing) {
    // Both lights have the same types but different numbers (10, 11, 12 and 20, 21, 22), so the
    // number found in the map tells which occurrence was kept.
    const std::string twoLights = device("Two Lights", 1, R"(
        {"type": "Lightbulb", "name": "Upper", "instanceId": 10, "characteristics": [
            {"type": "PowerState", "value": false, "instanceId": 12}, {"type": "Name", "value": "Upper", "instanceId": 11}]},
        {"type": "Lightbulb", "name": "Lower", "instanceId": 20, "characteristics": [
            {"type": "PowerState", "value": false, "instanceId": 22}, {"type": "Name", "value": "Lower", "instanceId": 21}]})");
    // An explicit null is what makes the number missing. Leaving the key out does not: the next
    // accessory's service has no "instanceId" key, and its fetch still gets as far as the null on
    // Brightness.
    const std::string noServiceID = device("No Service ID", 2, R"(
        {"type": "Lightbulb", "name": "Light", "instanceId": null, "characteristics": [{"type": "PowerState", "value": false}]})");
    const std::string noCharacteristicID = device("No Characteristic ID", 3, R"(
        {"type": "Lightbulb", "name": "Light", "characteristics": [
            {"type": "PowerState", "value": false}, {"type": "Brightness", "value": 5, "instanceId": null}]})");
    useAccessories({}, {{"two-lights", twoLights}, {"no-service-id", noServiceID}, {"no-characteristic-id", noCharacteristicID}});
    // Pairing puts the three accessories in the home, where the fetch looks them up by name. A
    // failed pairing ends the test, since later checks would fail for the wrong reason.
    for (const char* stem : {"two-lights", "no-service-id", "no-characteristic-id"}) ASSERT_TRUE(pair(stem)) << stem;

    auto [map, left] = instanceIDs(kHomeName, "Two Lights");
    ASSERT_TRUE(map);
    EXPECT_EQ(left, "untouched");  // the out-parameter stays as the caller set it
    // 20 belongs to the Lower light, which comes second; 10 here would mean that the first
    // occurrence had been kept.
    EXPECT_EQ((*map)[lightbulbService()], Value(std::int64_t{20}));
    EXPECT_EQ((*map)[platform::home::DXCharacteristicTypePowerState], Value(std::int64_t{22}));
    // The Information service's Name comes first; the Lower light's last.
    EXPECT_EQ((*map)[platform::home::DXCharacteristicTypeName], Value(std::int64_t{21}));
    // Uses count because the subscript used above would insert a missing key and so hide its
    // absence.
    EXPECT_EQ(map->count(platform::home::DXServiceTypeAccessoryInformation), 1u);

    struct Case {
        std::optional<std::string> home, accessory;
        std::string reason;
    };
    // The cases follow the lookup inwards: home, accessory, service, characteristic. An accessory
    // name that was not given is reported as "(null)" and matches nothing.
    const Case cases[] = {
        {"Nowhere", "Two Lights", "Home Nowhere not found."},
        {kHomeName, "Nobody", std::string("Accessory Nobody not found in home ") + kHomeName + "."},
        {kHomeName, std::nullopt, std::string("Accessory (null) not found in home ") + kHomeName + "."},
        {kHomeName, "No Service ID", "Instance ID of service Light is nil"},
        {kHomeName, "No Characteristic ID", "Instance ID of characteristic Brightness is nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto [none, reason] = instanceIDs(c.home, c.accessory);
        EXPECT_FALSE(none);
        EXPECT_EQ(reason, c.reason);
    }
}

// The write by identifiers, as the second controller's responder calls it by its selector.
TEST_F(IPAccessoryCasesTest, WriteByIdentifiersFindsHomeThenAccessoryThenWrites) {
    // The limit is writable and has a valid range, so its custom type is what sets it apart from
    // the lightbulb's Power State in the write below.
    const std::string customOnly = device("Custom Only", 4, R"(
        {"type": "com.norvale.service.energy", "name": "Energy", "characteristics": [
            {"type": "com.norvale.characteristic.limit", "description": "Power Limit", "format": "uint16",
             "properties": ["readable", "writable"], "minimumValue": 0, "maximumValue": 3000, "value": 10}]})");
    useAccessories({"lightbulb"}, {{"custom-only", customOnly}});
    auto bulb = pair("lightbulb");
    auto custom = pair("custom-only");
    ASSERT_TRUE(bulb && custom);
    // The operation takes its arguments by position, the accessory first and the home second,
    // although it looks up the home first.
    auto write = [&](const std::string& accessoryUUID, const std::string& homeUUID) {
        auto run = runOnWorker([=] {
            return vetrix::EngineOperations::shared().invoke(ops::kWriteAccessorySelector, engine(),
                                                             {Value(accessoryUUID), Value(homeUUID), Value("TCI014"),
                                                              Value(true)});
        });
        // The result has three layers: the worker finished, an operation was found under the
        // selector, and the operation gave a response. The first two are required here; the last
        // may be empty and is handed to the caller.
        EXPECT_TRUE(run.result && *run.result) << "no operation";
        return run.result && *run.result ? **run.result : std::nullopt;
    };

    screen->clear();
    // The accessory identifier is a real one, so the home alone is at fault. The missing accessory
    // message afterwards shows that the lookup stopped at the home.
    auto answer = write(bulb->uniqueIdentifier(), "no-such-home");
    EXPECT_EQ(failureOf(answer), "Unable to find a home with UUID no-such-home");
    EXPECT_TRUE(consoleHas("Unable to find a home with UUID no-such-home")) << consoleText();
    EXPECT_FALSE(consoleContains("Unable to find an accessory"));

    // With the home now valid, the search gets one step further and fails on the accessory.
    answer = write("no-such-accessory", home->uniqueIdentifier());
    EXPECT_EQ(failureOf(answer), "Unable to find an accessory with UUID no-such-accessory");

    // The lightbulb's Power State is the first writable standard characteristic: it is verified
    // and written.
    const auto before = AccessorySimulator::shared().value("lightbulb", "PowerState");
    answer = write(bulb->uniqueIdentifier(), home->uniqueIdentifier());
    EXPECT_EQ(failureOf(answer), "(passed)") << consoleText();
    EXPECT_NE(AccessorySimulator::shared().value("lightbulb", "PowerState"), before);

    // Nothing but a custom characteristic outside the Information service: nothing to write.
    answer = write(custom->uniqueIdentifier(), home->uniqueIdentifier());
    // With nothing to write the operation gives no response at all, which is different from a
    // failure, and the limit keeps its starting value of 10.
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(AccessorySimulator::shared().value("custom-only", "com.norvale.characteristic.limit"), Value(10));
}

// The state number comes from the record's "s#"; a scan that hears nothing leaves -1.
TEST_F(IPAccessoryCasesTest, StateNumberIsReadFromTheRecordOrStaysUnread) {
    useAccessories({"lightbulb"}, {});
    // The engine needs the name as well as the operation's argument, because the s# handler
    // compares events with the engine's accessory name.
    engine().setAccessoryName("Vetrix Lightbulb");
    // Kept as a function because the same fetch runs twice, once with the accessory broadcasting
    // and once with it unplugged.
    auto fetch = [&] {
        return runOnWorker([] {
            return vetrix::EngineOperations::shared().invoke(ops::kFetchStateNumberSelector, engine(),
                                                             {Value("Vetrix Lightbulb")});
        });
    };
    auto run = fetch();
    // Checks that the worker ended and that the selector named an operation, since the next line
    // dereferences both.
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(failureOf(**run.result), "(passed)");
    EXPECT_EQ(engine().stateNumber(), Value(std::int64_t{1}));

    OperatorActions hands(AccessorySimulator::shared());
    // An unplugged accessory broadcasts nothing, so the second scan hears no event and has to time
    // out.
    ASSERT_TRUE(hands.unplug("lightbulb"));
    run = fetch();
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(failureOf(**run.result), "Did not get controller update event");
    // A lower bound is used because the operation may spend time outside the 240-second wait.
    EXPECT_GE(run.elapsed, 240s);
    // The first fetch left 1 in the engine, so finding -1 shows that the second one reset the
    // number before scanning. Without the reset the old number would remain, and the handler would
    // ignore new events as already read.
    EXPECT_EQ(engine().stateNumber(), Value(std::int64_t{-1}));
}

// TCI002: the removal is timed (a warning above 5 s), one that never completes fails.
TEST_F(IPAccessoryCasesTest, TCI002TimesTheRemovalAndReadsTheNameAgain) {
    useAccessories({"lightbulb", "lock"}, {});
    struct Case {
        const char* what;
        std::optional<SimScript> removal;
        std::string reason;
        const char* warning;  // nullptr: none
    };
    // Builds a script meant for one removal, with a given delay. When it does not complete, the
    // engine's own completion time-out has to end the wait.
    auto once = [](std::chrono::milliseconds delay, bool completes) {
        SimScript script;
        script.delay = delay;
        script.completes = completes;
        script.count = 1;
        return script;
    };
    // Exactly 5.0 s passes without a warning and 7.5 s brings one, so the limit itself still
    // counts as quick enough. A slow removal is reported but does not fail the case.
    const Case cases[] = {
        {"at once", std::nullopt, "(passed)", nullptr},
        {"5.0 s", once(5s, true), "(passed)", nullptr},
        {"7.5 s", once(7500ms, true), "(passed)", "Warning: Removing the accessory took 7.5 secs"},
        // The engine's completion time-out is an error: the removal failed (no "desc", so its value).
        {"never", once(0ms, false), "Failed to remove accessory", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        if (c.removal) AccessorySimulator::shared().setScript("lightbulb", SimOperation::Remove, *c.removal);
        const auto run = runCase("TCI002", "lightbulb");
        // Scripts are cleared after every run, so a removal set never to complete cannot affect
        // the next case.
        AccessorySimulator::shared().clearScripts();
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        // Searches for the start of the warning without its seconds, so an unexpected warning is
        // caught whatever time it reports.
        EXPECT_EQ(consoleContains("Warning: Removing the accessory took"), c.warning != nullptr);
        if (c.warning) {
            EXPECT_TRUE(consoleHas(c.warning)) << consoleText();
        }
        const bool passes = c.reason == "(passed)";
        EXPECT_EQ(verdicts(), std::vector<std::string>{passes ? "TCI002 PASS" : "TCI002 FAIL"});
        if (passes) {
            EXPECT_TRUE((*run.result)->response().isNull());
            // After the removal the case pauses for 10 seconds before it goes on, so that the
            // accessory has begun to broadcast again.
            EXPECT_TRUE(consoleHas("Pausing 10 seconds for the accessory to begin broadcasting again"));
        } else {
            // Response and error say different things here: the response names the step that
            // failed, while the error is still the engine's time-out with its own domain and
            // description.
            EXPECT_EQ((*run.result)->response().textOr(""), "Failed to remove accessory");
            EXPECT_EQ((*run.result)->error()->domain, vetrix::VTDDomora::kCompletionTimeoutDomain);
            EXPECT_EQ((*run.result)->error()->localizedDescription(), vetrix::VTDDomora::kCompletionTimeoutText);
        }
    }

    screen->clear();
    // The lock is turned away with the "not applicable" code, so it is judged by the code and not
    // by a failure text.
    const auto run = runCase("TCI002", "lock");
    EXPECT_EQ(codeOf(answer(run)), VTDDomora::kErrorCodeNotApplicable);
}

// TCI038: after the reset the accessory pairs again and its Information service reads; one that
// stays silent fails in the second pairing.
TEST_F(IPAccessoryCasesTest, TCI038PairsAgainAfterAReset) {
    useAccessories({"lightbulb", "faulty-reset-silent", "lock"}, {});
    // Returns the action for the person to carry out at the prompt, so the reset happens in the
    // middle of the case and not before it starts.
    auto resets = [](const std::string& stem) {
        return act([=](OperatorActions& h) { return h.factoryReset(stem); });
    };
    person("lightbulb", {{.at = "Please reset the accessory", .action = resets("lightbulb")}});
    auto run = runCase("TCI038", "lightbulb");
    EXPECT_EQ(failureOf(answer(run)), "(passed)") << consoleText();
    // Comparing the whole list also shows that this was the one prompt: a second question would
    // fail the test even if the case passed.
    EXPECT_EQ(prompts, std::vector<std::string>{"User Action Required: Please reset the accessory. Once the accessory "
                                                "begins broadcasting again, tap OK to proceed."});

    screen->clear();
    // The person does just what was done for the lightbulb, so the different outcome is due to the
    // accessory staying silent after its reset.
    person("faulty-reset-silent", {{.at = "Please reset the accessory", .action = resets("faulty-reset-silent")}});
    run = runCase("TCI038", "faulty-reset-silent");
    EXPECT_EQ(failureOf(answer(run)), "Failed to pair with accessory") << consoleText();

    screen->clear();
    // The lock gets no scripted answers, since the case is expected to decline it.
    person("lock", {});
    run = runCase("TCI038", "lock");
    EXPECT_EQ(codeOf(answer(run)), VTDDomora::kErrorCodeNotApplicable);
}

// TCI017: the numbers before and after a power cycle.
TEST_F(IPAccessoryCasesTest, TCI017WantsTheSameInstanceNumbersAfterAPowerCycle) {
    // Brightness has a null number, so reading the instance numbers fails already at the start of
    // the case.
    const std::string noID = device("Bulb Without ID", 5, R"(
        {"type": "Lightbulb", "name": "Light", "characteristics": [
            {"type": "PowerState", "value": false}, {"type": "Brightness", "value": 5, "instanceId": null}]})");
    useAccessories({"lightbulb", "faulty-instance-renumber"}, {{"no-id", noID}});
    // Index 1 is the light, after the Information service. Its number is read now because the
    // power cycle changes it by 100: a light numbered 9 would have to be reported as 9 before and
    // 109 after.
    const auto faultyLight = AccessorySimulator::shared().description("faulty-instance-renumber")->services.at(1).instanceId;
    struct Case {
        const char* stem;
        std::function<void()> action;
        // An empty reason means that the text is not compared; such a case checks for a failure
        // and a console message instead.
        std::string reason;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        {"lightbulb", powerCycles("lightbulb"), "(passed)", {"TCI017 PASS"}},
        {"faulty-instance-renumber", powerCycles("faulty-instance-renumber"),
         "Instance ID of " + lightbulbService() + " are not equal. Inital value = " + std::to_string(faultyLight) +
             ", value after power cycle = " + std::to_string(faultyLight + 100),
         {"TCI017 FAIL"}},
        // Unplugged instead: the read after the prompt fails (its own fail verdict), an unreachable
        // accessory.
        {"lightbulb", act([](OperatorActions& h) { return h.unplug("lightbulb"); }), "", {"TCI017 FAIL", "TCI017 ERROR"}},
    };
    for (const auto& c : cases) {
        // The last verdict is part of the trace because the lightbulb appears twice and its stem
        // alone would not tell the two cases apart.
        SCOPED_TRACE(c.stem + std::string(" ") + c.verdicts.back());
        screen->clear();
        // The person acts first and taps OK 10 seconds of virtual time later, which gives the
        // accessory time to come back before its numbers are read again.
        person(c.stem, {{.at = "Please power cycle the accessory and the AP", .action = c.action, .waitBeforeTap = 10s}});
        const auto run = runCase("TCI017", c.stem);
        if (!c.reason.empty()) {
            EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        }
        // The whole list is compared, so the unplugged case has to show the fail verdict of the
        // reading and then the case's own ERROR.
        EXPECT_EQ(verdicts(), c.verdicts);
        if (c.reason.empty()) {
            EXPECT_TRUE(answer(run) && answer(run)->didFail());
            EXPECT_TRUE(consoleContains("Accessory may not be reachable. Reading Information Service failed with error: "))
                << consoleText();
        }
        (void)OperatorActions(AccessorySimulator::shared()).plug(c.stem);  // power back for the next case
    }

    screen->clear();
    // No answers are prepared, because the case should fail on the first reading; the empty prompt
    // list at the end confirms that nobody was asked to cut the power.
    person("no-id", {});
    const auto run = runCase("TCI017", "no-id");
    EXPECT_EQ(failureOf(answer(run)), "Instance ID of characteristic Brightness is nil");
    EXPECT_TRUE(consoleHas("=> Actual: Instance IDs are not valid")) << consoleText();
    EXPECT_TRUE(prompts.empty());
}

// TCI037 as a table of declared limits: which writes it makes, which it leaves out and why.
TEST_F(IPAccessoryCasesTest, TCI037WritesJustOutsideEachDeclaredLimit) {
    // Puts the limits into the JSON as raw text, so a case can leave one out or use a value such
    // as 1e19. The text must end without a comma, because the closing brackets follow directly.
    auto limited = [](const std::string& name, int n, const std::string& format, const std::string& limits) {
        return device(name, n, R"({"type": "com.norvale.service.limits", "name": "Limits", "characteristics": [
            {"type": "com.norvale.characteristic.level", "description": "Level", "format": ")" + format +
                                   R"(", "properties": ["readable", "writable"], )" + limits + "}]}");
    };
    // Power State is declared here without limits, so the case finds nothing to write outside of
    // and passes.
    const std::string powerOnly =
        device("Power Only", 6, R"({"type": "Switch", "name": "Switch", "characteristics": [{"type": "PowerState", "value": false}]})");
    useAccessories({"lightbulb", "faulty-brightness-limits"},
                   {{"halves", limited("Halves", 7, "float", R"("minimumValue": 10.5, "maximumValue": 99.5, "value": 20.0)")},
                    {"top-only", limited("Top Only", 8, "uint16", R"("maximumValue": 50, "value": 20)")},
                    {"edges", limited("Edges", 9, "float", R"("minimumValue": -1e19, "maximumValue": 1e19, "value": 0.0)")},
                    {"power-only", powerOnly}});
    // The prefixes repeat the console text letter for letter; a change of wording on one side
    // alone would break the match.
    const std::string refusedBelow = "=> Actual: Minimum value from metadata = ";
    const std::string refusedAbove = "=> Actual: Maxiumum value from metadata = ";
    struct Case {
        const char* stem;
        std::vector<std::string> lines;  // console lines that must be there
        std::vector<std::string> absent;  // parts no line may hold
        std::string reason;
    };
    // The value written is the limit without its fraction, moved one step outwards: 10.5 gives 10
    // - 1 = 9, and 99.5 gives 99 + 1 = 100. 1e19 lies beyond the 64-bit range of about 9.22e18, so
    // no step is left and nothing is written. With just a maximum declared, that limit is not
    // tried either.
    const Case cases[] = {
        {"lightbulb",
         {refusedBelow + "0, writing value -1 to accessory failed as expected",
          refusedAbove + "100, writing value 101 to accessory failed as expected"},
         {},
         "(passed)"},
        {"halves",
         {refusedBelow + "10.5, writing value 9 to accessory failed as expected",
          refusedAbove + "99.5, writing value 100 to accessory failed as expected"},
         {},
         "(passed)"},
        {"top-only", {}, {"value from metadata = 50"}, "(passed)"},
        {"edges",
         {"=> Minimum value from metadata = -1e+19 is the lowest 64-bit integer: no value below it can be written",
          "=> Maximum value from metadata = 1e+19 is the highest 64-bit integer: no value above it can be written"},
         {"Writing values"},
         "(passed)"},
        {"power-only", {}, {"Writing values"}, "(passed)"},
        {"faulty-brightness-limits",
         {},
         {"Writing values above"},
         "Minimum value from metadata = 0, writing value -1 to accessory didn't fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const auto run = runCase("TCI037", c.stem);
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        const bool passes = c.reason == "(passed)";
        // The expected lines are checked for passing cases; the faulty accessory lists none and is
        // judged by its reason and by what must be absent.
        if (passes) {
            EXPECT_EQ((*run.result)->response().textOr(""), "TCI037 is successful");
            for (const auto& line : c.lines) {
                EXPECT_TRUE(consoleHas(line)) << line << consoleText();
            }
        }
        // Checked for failing cases too: an accepted write below the minimum has to end the case
        // before it tries a value above the maximum.
        for (const auto& part : c.absent) {
            EXPECT_FALSE(consoleContains(part)) << part;
        }
        // A write that was not refused also ends the write's own check with a verdict line.
        EXPECT_EQ(verdicts().back(), passes ? "TCI037 PASS" : "TCI037 FAIL");
    }
}

// TCI026: write-only characteristics must not support notifications.
TEST_F(IPAccessoryCasesTest, TCI026LooksAtWriteOnlyCharacteristics) {
    useAccessories({"window-covering", "faulty-write-only-notify", "lightbulb"}, {});
    struct Case {
        const char* stem;
        std::vector<std::string> writeOnly;  // the "... is write only" lines, in order
        std::string reason;
    };
    // Identify is write-only on all three accessories. Where notifications are wrongly supported,
    // the reason names Hold Position and leaves out Identify, so it lists the offenders and not
    // every write-only characteristic.
    const Case cases[] = {
        {"window-covering", {"Identify is write only", "Hold Position is write only"}, "(passed)"},
        // Readable and writable characteristics are passed over silently.
        {"lightbulb", {"Identify is write only"}, "(passed)"},
        {"faulty-write-only-notify", {"Identify is write only", "Hold Position is write only"},
         "Notifications are supported by write-only characteristics Hold Position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        const auto run = runCase("TCI026", c.stem);
        EXPECT_EQ(failureOf(answer(run)), c.reason) << consoleText();
        std::vector<std::string> writeOnly;
        for (const auto& line : console())
            if (line.find(" is write only") != std::string::npos) writeOnly.push_back(line);
        // The count catches lines for characteristics that should have been passed over, and the
        // loop below catches expected ones that are missing; neither check would do alone.
        EXPECT_EQ(writeOnly.size(), c.writeOnly.size()) << consoleText();
        for (const auto& line : c.writeOnly) {
            EXPECT_TRUE(consoleContains(line)) << line;
        }
        const bool passes = c.reason == "(passed)";
        // Requires a single verdict, so reporting an offending characteristic must not add a
        // verdict line of its own.
        EXPECT_EQ(verdicts(), std::vector<std::string>{passes ? "TCI026 PASS" : "TCI026 FAIL"});
        if (passes) {
            EXPECT_EQ((*run.result)->response().textOr(""), "TCI026 is successful");
        } else {
            // The failing case also has to say on the console what it found, beside the reason in
            // its response.
            EXPECT_TRUE(consoleHas("=> Actual: Notifications are supported.")) << consoleText();
        }
    }
}

}  // namespace
}  // namespace functionaltest
