// TCH020 to TCH022 over simulated thermostats, called by name as the run manager calls them, with
// a person at the thermostat who sets what each prompt asks and waits for what it says; every
// wait on the virtual clock.  Also the walk-throughs' helpers, and the endings without a
// thermostat or without a test screen.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/ThermoStatTestCase.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/protocol/PersonFixture.h"

namespace protocoltest {
namespace {

namespace home = platform::home;
using platform::home::SimOperation;
using platform::home::SimScript;
using vetrix::ThermoStatTestCase;

// The expected line includes the two carriage returns at its end, because the tests compare whole
// console lines.
constexpr const char* kPass20 = ">>>>>> TCH020 PASS <<<<<<\r\r";

// A thermostat of the test's own: room `room`, and its characteristics beyond the room's.
std::string thermostatJson(const std::string& name, const std::string& code, double room,
                           const std::string& more = R"(, {"type": "CurrentHeatingCooling", "value": 0},
    {"type": "TargetHeatingCooling", "value": 0}, {"type": "TargetTemperature", "value": 21.0},
    {"type": "CoolingThreshold", "value": 25.0}, {"type": "HeatingThreshold", "value": 18.0})") {
    // The room's value becomes text with six decimals, so 21.5 is written as 21.500000, which JSON
    // reads as the same number. `more` is joined directly behind the first characteristic and so
    // must begin with a comma. Passing it replaces the whole default set; nothing is merged.
    return accessoryJson(name, code,
                         R"({"type": "Thermostat", "name": "Climate", "characteristics": [{"type": "CurrentTemperature", "value": )" +
                             std::to_string(room) + "}" + more + "]}");
}

class ThermostatCaseTest : public PersonFixture {
protected:
    void SetUp() override {
        PersonFixture::SetUp();
        // The cases are run by name, so they must be among the shared operations before a test
        // calls runByName.
        ThermoStatTestCase::registerIn(vetrix::EngineOperations::shared());
    }

    // One thing the person does at a prompt whose title or message holds `key`: `action` with
    // their hands, then, once `until` holds (the clock moves meanwhile), a tap on "OK" (or on
    // `button`).
    struct Step {
        // Looked for as a part of the title or the message, with case counting. An empty key would
        // match every prompt.
        std::string key;
        // Carried out once for a prompt, when it is first seen, however long the wait after it
        // takes.
        std::function<void()> action = nullptr;
        // Without a condition the button is tapped in the same moment as the action. With one, the
        // tap waits until a later quiet moment finds it true.
        std::function<bool()> until = nullptr;
        std::string button = "OK";
    };
    // Replaces the earlier steps and forgets the prompts recorded so far. Steps are not used up:
    // each prompt is matched against the whole list from the top, so one step can answer several
    // prompts and unused steps do no harm.
    void personDoes(std::vector<Step> steps) {
        prompts.clear();
        // Remembers the prompt already acted on between calls. The lambda cannot change its own
        // captures, so the memory lies behind a shared pointer, which copies of the lambda would
        // share too.
        auto acted = std::make_shared<std::shared_ptr<platform::ui::AlertController>>();
        atQuietMoments = [this, steps = std::move(steps), acted] {
            const auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            const std::string title = alert->alertTitle().value_or(""), message = alert->message().value_or("");
            // The first step that fits is taken. Callers rely on this: they put a case's special
            // steps before the usual ones, and general keys such as "Error" last.
            for (const auto& s : steps) {
                if (title.find(s.key) == std::string::npos && message.find(s.key) == std::string::npos) continue;
                // The same prompt is seen again at every quiet moment while the person waits.
                // Comparing it with the remembered one keeps the action from being repeated and
                // the prompt from being recorded twice.
                if (*acted != alert) {
                    *acted = alert;
                    prompts.push_back(title + ": " + message);
                    if (s.action) s.action();
                    // Reports that something was done, so the condition is first examined at the
                    // next quiet moment, after the action.
                    if (s.until) return true;
                }
                if (s.until && !s.until()) return false;  // the person waits: time moves on
                // Forgotten before the tap, so that the next prompt counts as new even if it
                // should be the same alert object shown again.
                acted->reset();
                return keyWindow.tap(s.button);
            }
            // A prompt that no step fits fails the test, so a list of steps also states which
            // prompts may appear.
            ADD_FAILURE() << "an unexpected prompt: " << title << ": " << message;
            return false;
        };
    }

    // The thermostat `stem` put back by hand after an earlier case: off, its room and thresholds as
    // its file describes them, and the target at the room (so that the room stays where it is).
    static void restore(const std::string& stem) {
        auto d = AccessorySimulator::shared().description(stem);
        ASSERT_TRUE(d);
        // The room's temperature is looked up before anything is changed, because the target is
        // set from it ahead of the room itself.
        Value room;
        for (const auto& service : d->services)
            for (const auto& c : service.characteristics)
                if (c.type == home::DXCharacteristicTypeCurrentTemperature) room = c.value;
        // The outer loop runs over the types, so the changes are made in the order listed here,
        // whatever the order in the file. A type the accessory lacks is simply not found, which
        // lets the thermostats with parts left out be restored as well.
        for (const char* type : {home::DXCharacteristicTypeCurrentHeatingCooling, home::DXCharacteristicTypeTargetTemperature,
                                 home::DXCharacteristicTypeCurrentTemperature, home::DXCharacteristicTypeCoolingThreshold,
                                 home::DXCharacteristicTypeHeatingThreshold})
            for (const auto& service : d->services)
                for (const auto& c : service.characteristics)
                    if (c.type == type) {
                        // The list holds plain character pointers. Making one side a string
                        // compares the text and not the addresses.
                        const bool target = type == std::string(home::DXCharacteristicTypeTargetTemperature);
                        // With a room of 21.5 the target becomes 21.5, whatever the file says. A
                        // thermostat without a room temperature leaves `room` null, and its target
                        // goes back to the file's own value.
                        EXPECT_TRUE(hands().changeValue(stem, type, target && !room.isNull() ? room : c.value)) << type;
                    }
    }
    // Gives an action to be run later, at the prompt, so the stem and the value are copied into
    // it. The type is kept as a pointer and must outlive the step, as a literal or a constant
    // does.
    static std::function<void()> set(const std::string& stem, const char* type, Value value) {
        return [stem, type, value] { EXPECT_TRUE(hands().changeValue(stem, type, value)) << type; };
    }
    // A condition for a Step. A value that is absent or no number counts as not shown, since -1 is
    // none of the states waited for, and the person goes on waiting.
    static std::function<bool()> shows(const std::string& stem, double state) {
        return [stem, state] {
            auto v = AccessorySimulator::shared().value(stem, home::DXCharacteristicTypeCurrentHeatingCooling);
            return v && v->numberOr(-1) == state;
        };
    }
    // The comparison is exact, so the room has to land on the number itself. The temperatures used
    // here, such as 23.5 and 20, have exact binary forms.
    static std::function<bool()> roomAt(const std::string& stem, double t) {
        return [stem, t] {
            auto v = AccessorySimulator::shared().value(stem, home::DXCharacteristicTypeCurrentTemperature);
            return v && v->numberOr(-1) == t;
        };
    }
    // The next read of `stem` fails.
    static std::function<void()> nextReadFails(const std::string& stem) {
        // The failure is used up by one read, whichever characteristic that read is for. A step
        // must therefore set it directly before the read it is meant for; later reads work again.
        return [stem] {
            AccessorySimulator::shared().setScript(
                stem, SimOperation::Read, SimScript{.error = platform::foundation::Error{"platform.home", 4, {}}, .count = 1});
        };
    }

    // What a person does for the mode walk-throughs on `stem`: heat to 23.5, cool to 19.
    std::vector<Step> modeWalk(const std::string& stem, const std::string& answer) {
        // Steps are found by their text, so a heating-only run leaves the cooling ones unused. The
        // order still matters for "Temperature Verification": the prompt to wait for the target
        // bears that title too, and the step for "Target Temperature is reached" must fit first,
        // or OK would be tapped before the room is there.
        return {
            {"User Input Required", nullptr, nullptr, answer},
            {"mode to heat", set(stem, "TargetHeatingCooling", Value(1)), shows(stem, 1)},
            {"mode to cool", set(stem, "TargetHeatingCooling", Value(2)), shows(stem, 2)},
            {"Target Temperature above", set(stem, "TargetTemperature", Value(23.5))},
            {"Target Temperature below", set(stem, "TargetTemperature", Value(19.0))},
            {"Target Temperature is reached", nullptr,
             [stem] {
                 auto room = AccessorySimulator::shared().value(stem, home::DXCharacteristicTypeCurrentTemperature);
                 auto target = AccessorySimulator::shared().value(stem, home::DXCharacteristicTypeTargetTemperature);
                 // The two fallbacks differ on purpose: if neither value were a number, 0 against
                 // 1 would keep the condition false instead of making them look equal.
                 return room && target && room->numberOr(0) == target->numberOr(1);
             }},
            {"Error"},
            {"Temperature Verification"},  // a failed check
        };
    }
};

TEST_F(ThermostatCaseTest, TCH020WalksTheModesTheAnswerNamesAndAsksOnEveryRun) {
    useWorld({"climate-thermostat"});
    struct Case {
        const char* answer;
        std::vector<std::string> headings;
    };
    const Case cases[] = {
        {"Heating Only", {"Verifying heating mode"}},
        {"Cooling Only", {"Verifying cooling mode"}},
        {"Heating Cooling", {"Verifying heating mode", "Verifying cooling mode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The case before leaves the room at the target its last walk reached, 23.5 after heating
        // or 19 after cooling. The prompts checked below quote 21.50, so the room has to be put
        // back first.
        restore("climate-thermostat");
        screen->clear();
        engine().setSupportedHeatingCoolingMode(3);  // answered before: asked again all the same
        personDoes(modeWalk("climate-thermostat", c.answer));
        const auto r = runByName("TCH020", "climate-thermostat");
        EXPECT_FALSE(r.didFail()) << desc(r) << console();
        EXPECT_EQ(r.response(), Value()) << "a pass carries no value";
        EXPECT_EQ(engine().supportedHeatingCoolingMode(), 0) << "left unanswered";
        ASSERT_FALSE(prompts.empty());
        EXPECT_EQ(prompts.front(), std::string("User Input Required: ") + ThermoStatTestCase::kModeQuestionMessage);
        // One question, then three prompts for each mode: set the mode, set the target, wait for
        // it. That makes 4 for a single mode and 7 for both.
        EXPECT_EQ(prompts.size(), 1 + 3 * c.headings.size());
        std::vector<std::string> headings;
        for (const auto& line : consoleLines())
            if (line.rfind("Verifying ", 0) == 0) headings.push_back(line);
        EXPECT_EQ(headings, c.headings) << console();
        EXPECT_EQ(consoleLines().back(), kPass20);
        // The wording is checked on the run through both modes, since there the second walk must
        // read the room anew: it starts at the 23.50 that heating reached, not at 21.50.
        if (c.headings.size() == 2) {
            EXPECT_EQ(prompts[1], "Temperature Setting: Current Temperature is 21.50. Please set the heating cooling mode "
                                  "to heat.");
            EXPECT_EQ(prompts[2], "Temperature Setting: Current Temperature is 21.50. Please set Target Temperature "
                                  "above current temperature.");
            EXPECT_EQ(prompts[3], "Temperature Verification: Please wait until the Target Temperature is reached and "
                                  "tap OK when you are ready to verify.");
            // The cool walk starts from the room the heat walk left.
            EXPECT_EQ(prompts[4], "Temperature Setting: Current Temperature is 23.50. Please set the heating cooling mode "
                                  "to cool.");
        }
    }
}

// What the person does wrong, and what the thermostat does wrong, in the mode walk-through; a
// failed walk-through ends TCH020 without a verdict line of its own.
TEST_F(ThermostatCaseTest, TCH020FailsAtTheStepThatDoesNotHold) {
    // Each written thermostat lacks what one check needs: "no-room" has no Current Temperature,
    // "no-target" no Target Temperature and "no-state" no Current Heating Cooling. The walk is
    // expected to get as far as that check and then name the absent characteristic.
    useWorld({"climate-thermostat", "faulty-thermostat-idle", "thermostat"},
             {{"no-room", accessoryJson("Thermo No Room", "301-05-001",
                                        R"({"type": "Thermostat", "name": "Climate", "characteristics": [
                                            {"type": "CurrentHeatingCooling", "value": 0},
                                            {"type": "TargetHeatingCooling", "value": 0}]})")},
              {"no-target", thermostatJson("Thermo No Target", "301-05-002", 21.5, R"(,
                  {"type": "CurrentHeatingCooling", "value": 0}, {"type": "TargetHeatingCooling", "value": 0})")},
              {"no-state", thermostatJson("Thermo No State", "301-05-003", 21.5, R"(,
                  {"type": "TargetTemperature", "value": 21.0})")}});
    struct Case {
        const char* what;
        std::string stem;
        std::vector<Step> changes;  // before the person's usual steps: the first fitting one is taken
        // For a failure the whole text must match, both as the error's description and as the
        // response.
        std::optional<std::string> failure;  // nothing: passes
        std::optional<std::string> lastPrompt;  // the last prompt shown, when it tells
        bool readFailed = false;  // a failed read's checkpoint writes the fail verdict
    };
    const std::string c = "climate-thermostat";
    // A changed step without an action, such as the bare "mode to heat", taps OK with nothing
    // done. Two cases mark the limit for the room after heating, which began at 21.5: lowered to
    // 20 it fails, set back to exactly 21.5 it passes. In both, the person first waits for 23.5
    // and then changes the room by hand.
    const Case cases[] = {
        {"the mode left as it was", c, {{"mode to heat"}}, "Heating Cooling Mode is not Heat.",
         "Error: Heating Cooling Mode is not Heat."},
        {"a target equal to the room", c, {{"Target Temperature above", set(c, "TargetTemperature", Value(21.5))}},
         "Target Temperature is 21.50. It is not higher than the current temperature of 21.50.",
         "Temperature Verification: Target Temperature is 21.50. It is not higher than the current temperature of "
         "21.50."},
        {"the room cooled instead", c,
         {{"Target Temperature above", set(c, "TargetTemperature", Value(23.5)), roomAt(c, 23.5)},
          {"Target Temperature is reached", set(c, "CurrentTemperature", Value(20.0)), roomAt(c, 20)}},
         "Current Temperature is 20.00. It is lower than previous temperature of 21.50", std::nullopt},
        // Without thresholds the room set back by hand changes nothing else: unchanged, it passes.
        {"an unchanged room", "thermostat",
         {{"Target Temperature above", set("thermostat", "TargetTemperature", Value(23.5)), roomAt("thermostat", 23.5)},
          {"Target Temperature is reached", set("thermostat", "CurrentTemperature", Value(21.5)),
           roomAt("thermostat", 21.5)}},
         std::nullopt, std::nullopt},
        {"keeps heating at its target", "faulty-thermostat-idle", {}, "Heating Cooling Mode is not Off.",
         "Error: Heating Cooling Mode is not Off."},
        {"no room temperature", "no-room", {}, "Characteristic not found: CurrentTemperature", std::nullopt},
        {"no target temperature", "no-target", {{"Target Temperature above"}},
         "Characteristic not found: Target Temperature", std::nullopt},
        {"no heating cooling state", "no-state", {{"mode to heat"}}, "Characteristic not found: Current Heating Cooling",
         std::nullopt},
        {"the state read fails", c, {{"mode to heat", nextReadFails(c)}}, "Failed to read Current Heating Cooling mode.",
         std::nullopt, true},
        {"the target read fails", c, {{"Target Temperature above", nextReadFails(c)}},
         "Failed to read Target Temperature", std::nullopt, true},
        {"the second room read fails", c,
         {{"Target Temperature is reached",
           [c] {
               // The action here makes the failing-read action and runs it at once. This step
               // displaces the usual one and its wait for the target, so the very next read, the
               // second of the room, is the one that fails.
               nextReadFails(c)();
           },
           [] { return true; }}},
         "Failed to read current temperature.", std::nullopt, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A case that ended early may leave its failing read unused. Without this it would strike
        // the first read of the next case.
        AccessorySimulator::shared().clearScripts();
        restore(k.stem);
        screen->clear();
        auto steps = k.changes;
        // The usual steps go in behind the case's own, because the first step that fits a prompt
        // is the one taken.
        for (auto& s : modeWalk(k.stem, "Heating Only")) steps.push_back(s);
        personDoes(steps);
        const auto r = runByName("TCH020", k.stem);
        // Counted on every path: a failed walk-through must not leave a pass verdict in the
        // console either.
        EXPECT_EQ(countLines(kPass20), k.failure ? 0u : 1u) << console();
        if (k.lastPrompt) {
            ASSERT_FALSE(prompts.empty());
            EXPECT_EQ(prompts.back(), *k.lastPrompt);
        }
        if (!k.failure) {
            EXPECT_FALSE(r.didFail()) << desc(r) << console();
            continue;
        }
        EXPECT_EQ(desc(r), *k.failure) << console();
        EXPECT_EQ(r.response(), Value(*k.failure));
        EXPECT_EQ(r.error()->code, 1);
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(countLines(">>>>>> TCH020 FAIL <<<<<<\r\r"), k.readFailed ? 1u : 0u)
            << "only a failed read's own checkpoint writes one" << console();
    }
}

TEST_F(ThermostatCaseTest, AFailedFirstRoomReadShowsItInTheHeader) {
    useWorld({"climate-thermostat"});
    // The read fails once the pairing has settled (the first wait after the mode question).
    personDoes({{"User Input Required", nextReadFails("climate-thermostat"), nullptr, "Heating Only"}});
    // The only step answers the mode question. Any further prompt would be reported as unexpected,
    // so the test also shows that the walk ends at this failed read.
    const auto r = runByName("TCH020", "climate-thermostat");
    EXPECT_EQ(desc(r), "Failed to read Current Temperature");
    EXPECT_EQ(countLines("Failed to read Current Temperature"), 1u) << "in the header" << console();
}

// The threshold walk-throughs: the person sets the threshold and heats or cools the room.
TEST_F(ThermostatCaseTest, TCH021AndTCH022FollowTheThresholdsAndFailWhereTheyShould) {
    // "room-21" starts at 21.0 where "climate-thermostat" starts at 21.5, which gives its failure
    // text a different room. "no-state" has a cooling threshold, so the walk can get past that
    // check before it looks for the state.
    useWorld({"climate-thermostat", "faulty-thermostat-thresholds", "thermostat"},
             {{"room-21", thermostatJson("Thermo Room 21", "301-05-004", 21.0)},
              {"no-state", thermostatJson("Thermo No State", "301-05-005", 21.5, R"(,
                  {"type": "CoolingThreshold", "value": 25.0})")}});
    struct Case {
        const char* what;
        const char* testCase;
        std::string stem;
        double threshold;  // what the person sets
        double room;  // what they heat or cool the room to
        std::vector<Step> changes;  // taken before the usual steps
        std::optional<std::string> failure;
        // The last checkpoint may have passed although the case fails: a wrong heating cooling
        // state ends with "=> PASS" here, and only the verdict tells of the failure.
        std::optional<std::string> lastDetail;  // the last "=> " line, when it tells
        std::optional<std::string> heading;  // a heading the failure writes
    };
    const std::string c = "climate-thermostat";
    // With the room at 21.5 and a cooling threshold of 24, heating to 26 passes. A room of 24 gets
    // through the temperature check, yet the state is not Cool, so the case fails there; a room of
    // 23 already fails the temperature check. The threshold must itself lie strictly beyond the
    // room: 21.5 against 21.5 fails.
    const Case cases[] = {
        {"cooling", "TCH021", c, 24, 26, {}, std::nullopt, "=> PASS", "Verifying heating/cooling temperature"},
        {"heating", "TCH022", c, 20, 17, {}, std::nullopt, "=> PASS", std::nullopt},
        {"the room at the threshold", "TCH021", c, 24, 24, {}, "Current Heating Cooling Mode is not set to Cool.",
         "=> PASS", std::nullopt},
        {"the state ignores the thresholds", "TCH021", "faulty-thermostat-thresholds", 24, 26, {},
         "Current Heating Cooling Mode is not set to Cool.", "=> PASS", std::nullopt},
        {"the room not heated enough", "TCH021", c, 24, 23, {},
         "Current Temperature is 23.00. It is not higher than the Cooling Threshold of 24.00", "=> FAIL", std::nullopt},
        {"a threshold equal to the room", "TCH021", c, 21.5, 26, {},
         "Current Cooling Threshold is 21.50. It is not higher than the current room temperature of 21.50.", std::nullopt,
         std::nullopt},
        {"a heating threshold above the room", "TCH022", "room-21", 22, 17, {},
         "Current Heating Threshold is 22.00. It is not lower than the current room temperature of 21.00.", std::nullopt,
         std::nullopt},
        {"no cooling threshold", "TCH021", "thermostat", 0, 26, {{"set the cooling threshold"}},
         "Characteristic not found: Cooling Threshold", std::nullopt, "Characteristic not found: Cooling Threshold"},
        {"no heating threshold", "TCH022", "thermostat", 0, 17, {{"set the heating threshold"}},
         "Characteristic not found: Heating Threshold", std::nullopt, "Characteristic not found: Heating Threshold"},
        {"no heating cooling state", "TCH021", "no-state", 24, 26, {},
         "Characteristic not found: Current Heating Cooling", std::nullopt, "Characteristic not found: Current Heating Cooling"},
        {"the threshold read fails", "TCH021", c, 24, 26,
         {{"set the cooling threshold",
           [c] {
               // This step displaces the usual one for the same prompt, so it has to set the
               // threshold as well. The failing read is prepared last, so that it meets the case's
               // read of the threshold.
               EXPECT_TRUE(hands().changeValue(c, "CoolingThreshold", Value(24.0)));
               nextReadFails(c)();
           }}},
         "Failed to read current Heating/Cooling Threshold.", std::nullopt, "Failed to read current Heating/Cooling threshold'"},
        {"the state read fails", "TCH021", c, 24, 26,
         {{"Please heat the room",
           [c] {
               // The room is heated here because the usual step for this prompt is displaced. With
               // that done, the next read is the one for the state.
               EXPECT_TRUE(hands().changeValue(c, "CurrentTemperature", Value(26.0)));
               nextReadFails(c)();
           }}},
         "Failed to read current heating cooling mode.", std::nullopt, "Failed to read 'Current Heating Cooling Mode'"},
        // After a state mismatch the walk-through goes on: the room read that fails replaces it.
        {"the second room read fails", "TCH021", c, 24, 26,
         {{"Please heat the room"}, {"is not set to", nextReadFails(c)}}, "Failed to read current temperature", std::nullopt,
         "Failed to read 'Current Temperature'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.testCase) + ": " + k.what);
        AccessorySimulator::shared().clearScripts();
        restore(k.stem);
        screen->clear();
        // TCH022 mirrors TCH021: it sets the heating threshold and cools the room, where TCH021
        // sets the cooling threshold and heats it. The steps below choose texts and types by this
        // flag.
        const bool heating = std::string(k.testCase) == "TCH022";
        auto steps = k.changes;
        steps.push_back({heating ? "set the heating threshold" : "set the cooling threshold",
                         set(k.stem, heating ? "HeatingThreshold" : "CoolingThreshold", Value(k.threshold))});
        steps.push_back({heating ? "Please cool the room" : "Please heat the room",
                         set(k.stem, "CurrentTemperature", Value(k.room))});
        // The two general keys come last, so they take only the prompts that no step above fits.
        steps.push_back({"Error"});
        steps.push_back({"Temperature Setting"});  // a failed threshold check
        personDoes(steps);
        const auto r = runByName(k.testCase, k.stem);
        const std::string verdict = std::string(">>>>>> ") + k.testCase + (k.failure ? " FAIL" : " PASS") + " <<<<<<\r\r";
        // Pass or fail, these cases close with a verdict line of their own. In TCH020 a failed
        // walk-through leaves it out unless a read failed.
        EXPECT_EQ(consoleLines().back(), verdict) << console();
        if (k.heading) {
            EXPECT_EQ(countLines(*k.heading), 1u) << console();
        }
        if (k.lastDetail) {
            const auto details = linesStartingWith("=> ");
            ASSERT_FALSE(details.empty());
            EXPECT_EQ(details.back(), *k.lastDetail) << console();
        }
        if (!k.failure) {
            EXPECT_FALSE(r.didFail()) << desc(r) << console();
            EXPECT_EQ(r.response(), Value());
            continue;
        }
        EXPECT_EQ(desc(r), *k.failure) << console();
        EXPECT_EQ(r.response(), Value(*k.failure));
        EXPECT_EQ(r.error()->code, 1);
    }
}

TEST_F(ThermostatCaseTest, WithoutAThermostatEachCaseIsSkippedAndWithoutAScreenEachEndsAtOnce) {
    useAccessories({"lightbulb", "climate-thermostat"}, {});  // the recording screen presents nothing
    // Each case is run twice. A Lightbulb gives code 106 and a SKIP verdict, as the case does not
    // apply to it; a thermostat whose prompt cannot be shown gives code 1 and a FAIL verdict.
    for (const char* testCase : {"TCH020", "TCH021", "TCH022"}) {
        SCOPED_TRACE(testCase);
        screen->clear();
        auto r = runByName(testCase, "lightbulb");
        EXPECT_EQ(desc(r), "This test does not cover accessories with this service type");
        EXPECT_EQ(r.error()->code, 106);
        auto lines = consoleLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Test case not applicable");
        EXPECT_EQ(lines.back(), std::string(">>>>>> ") + testCase + " SKIP <<<<<<\r\r");

        // Cleared between the two runs, so that the lines examined from the end belong to the
        // second run alone.
        screen->clear();
        r = runByName(testCase, "climate-thermostat");
        EXPECT_EQ(desc(r), vetrix::DCPTestCases::kPromptNotShownText);
        EXPECT_EQ(r.error()->code, 1);
        lines = consoleLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], vetrix::DCPTestCases::kPromptNotShownText) << console();
        EXPECT_EQ(lines.back(), std::string(">>>>>> ") + testCase + " FAIL <<<<<<\r\r");
    }
}

// The helpers are static and work on plain values, so this test needs no fixture, accessory or
// clock.
TEST(ThermostatHelpersTest, DisplaysFormatsAndOrderings) {
    // The four known states have words. A number outside 0 to 3, above or below, is shown as its
    // own digits, so 4 gives "4" and -1 gives "-1".
    const std::pair<std::int64_t, const char*> displays[] = {{0, "Off"}, {1, "Heat"}, {2, "Cool"},
                                                             {3, "Auto"}, {4, "4"}, {-1, "-1"}};
    for (const auto& [state, text] : displays) EXPECT_EQ(ThermoStatTestCase::getHeatingCoolingDisplay(state), text);

    // Two decimals in every case, for whole numbers too. -3.125 has an exact binary form and lies
    // midway between two results; the even last digit is expected, so it gives "-3.12" and not
    // "-3.13".
    const std::pair<Value, const char*> formats[] = {{Value(20), "20.00"},   {Value(21.5), "21.50"},
                                                     {Value(-3.125), "-3.12"}, {Value(0.1), "0.10"},
                                                     {Value(22.004), "22.00"}};
    for (const auto& [number, text] : formats)
        EXPECT_EQ(ThermoStatTestCase::newTemperatureFormat(number), text) << number.description();

    struct Ordering {
        Value first, second;
        int ordering;
    };
    // The ordering is -1, 0 or 1 as the first is below, equal to or above the second. The last
    // pair sets a whole 21 against 21.0, which must count as equal although the two are written as
    // different number types.
    const Ordering orderings[] = {{Value(20), Value(21.5), -1}, {Value(21.5), Value(21.5), 0}, {Value(22), Value(21), 1},
                                  {Value(21), Value(21.0), 0}};
    // Each pair is asked about all three orderings, twelve checks for the four pairs. Exactly one
    // answer per pair may be true, so a helper that agreed to everything would fail.
    for (const auto& o : orderings)
        for (int expected : {-1, 0, 1})
            EXPECT_EQ(ThermoStatTestCase::verifyTwoTemperatures(o.first, o.second, expected), expected == o.ordering)
                << o.first.description() << " against " << o.second.description() << " as " << expected;
}

}  // namespace
}  // namespace protocoltest
