// The notification checks over the simulated accessories, on the virtual clock: a person at the
// accessory changes values on the device and answers the manual-change prompt on a real test
// screen, at the moments when the check waits.
#include <algorithm>

#include "app/engine/EngineLog.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/OperatorActions.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/app/engine/PairingFixture.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::foundation::Error;
using trelmo::Response;
using vetrix::VTDDomora;

// The engine names a characteristic as service, bar, readable name. The expected lines below
// splice this label in, as in "Enabling notifications 2 time(s) for <Light | Brightness>", so it
// must match character for character.
constexpr char kBrightness[] = "<Light | Brightness>";
// The check writes this sentence to the console and also gives it as its failure text, so one
// constant serves both expectations.
constexpr char kSameValue[] = "The latest value is the same as before. Please follow the instruction.";

// A change made on the accessory under test: a characteristic type (name or identifier) and
// the value it takes.
struct Change {
    std::string characteristic;
    Value value;
};
// What the person does at a prompt: the changes on the device, then a tap on the button.
struct Answer {
    // Matched against the titles on the alert, which the edge cases require to be "OK" and "SKIP".
    std::string button;
    // Made in this order and before the tap, so the last one is the value the check finds when it
    // goes on.
    std::vector<Change> changes;
};
// What a prompt showed.
struct Shown {
    std::string title, message;
    std::vector<std::string> buttons;
};

// The arguments of a check after the characteristic.
struct Counts {
    // A designated initializer must name the fields in this order. A row that gives nothing means
    // one enable, no disable and no update expected.
    std::int64_t enable = 1, disable = 0, received = 0;
    // The tables show how these combine. With one update expected and `exact` off, three updates
    // pass after a manual change, but two updates without a manual change fail as unexpected.
    bool manual = false, exact = false, onlyEnable = false;
};

// Runs a check on a worker while a scripted person acts on the device. A test first calls
// underTest, then person, which arms the `atQuietMoments` hook, and then verify or
// verifyAccessory. While the check waits, the hook answers prompts and records them in `prompts`,
// which the test reads afterwards together with the console.
class NotificationFixture : public PairingFixture {
protected:
    void SetUp() override {
        PairingFixture::SetUp();
        // Comes after the base set-up, because the key window is installed on `screen`, which this
        // class does not create itself.
        keyWindow.install(screen);
    }
    void TearDown() override {
        // The hook holds `this` and uses `keyWindow`, so it is dropped before the window is
        // removed and the base is torn down.
        atQuietMoments = nullptr;
        keyWindow.remove();
        PairingFixture::TearDown();
    }

    // The accessory `stem` paired into the test home with the engine as its delegate, as the
    // engine's own pairing leaves it, and its characteristic of `type`.
    std::shared_ptr<DXCharacteristic> underTest(const std::string& stem, const std::string& type) {
        auto accessory = pairDirectly(testHome(), stem);
        if (!accessory) return nullptr;
        // pairDirectly goes round the engine's own pairing, so the engine has to be made the
        // delegate here. Without that it would not hear of the value changes that the tests count.
        accessory->setDelegate(VTDDomora::sharedPointer());
        // The edge cases compare the whole console, so nothing written during the pairing may stay
        // in it.
        screen->clear();
        return characteristicOf(accessory, type);
    }

    static void change(const std::string& stem, const std::vector<Change>& changes) {
        OperatorActions hands(AccessorySimulator::shared());
        // A change that cannot be made is reported without ending the loop, so the later changes
        // are still tried and the check can run to its end.
        for (const auto& c : changes) {
            EXPECT_TRUE(hands.changeValue(stem, c.characteristic, c.value))
                << "the person could not set " << c.characteristic << " of " << stem;
        }
    }

    // The next switch request to `stem` fails with `switchError`, and leaves the state as it was.
    static std::function<void()> failTheNextSwitch(const std::string& stem) {
        // Returns the action instead of doing it, so a test can run it at once to hit the first
        // switch, or hand it to person to hit a later one.
        return [stem] {
            AccessorySimulator::shared().setScript(stem, SimOperation::Notify,
                                                   SimScript{.error = switchError(), .count = 1});
        };
    }
    // Built afresh on each call with the same contents. The scripted failure and the expected text
    // both come from here, so they cannot drift apart.
    static Error switchError() { return makeHomeError(DXErrorCommunicationFailure, "The accessory did not answer."); }

    // The person at accessory `stem` during the next run: answers each prompt in turn, and does
    // `action` once at the first quiet moment `at` or more of platform time from now.
    void person(const std::string& stem, std::vector<Answer> answers, std::optional<Duration> at = std::nullopt,
                std::function<void()> action = nullptr) {
        // The record starts empty for each run, so the number of prompts can be compared with the
        // number of answers of that run alone.
        prompts.clear();
        const auto start = platform::dispatch::clock().now();
        // The hook is stored as a std::function, and its by-value captures are const inside the
        // lambda. Shared pointers let it advance these two marks, and copies of the hook share
        // them.
        auto next = std::make_shared<std::size_t>(0);
        // Starts as true when no time was given. The test of `*acted` then short-circuits, so the
        // empty `at` is not dereferenced and the empty action is not called.
        auto acted = std::make_shared<bool>(!at);
        atQuietMoments = [this, stem, answers, at, action, start, next, acted] {
            // The timed action takes a quiet moment for itself. A prompt that is up at the same
            // time is answered at a later call, after the action has taken effect.
            if (!*acted && platform::dispatch::clock().now() - start >= *at) {
                *acted = true;
                action();
                return true;
            }
            auto alert = keyWindow.shownAlert();
            // False tells the caller that the person had nothing to do. A prompt that comes after
            // the last answer is left alone and is not recorded.
            if (!alert || *next >= answers.size()) return false;
            // Recorded while the alert is still up, before the tap below answers it.
            prompts.push_back(
                {alert->alertTitle().value_or(""), alert->message().value_or(""), KeyWindowScreen::buttons(*alert)});
            const Answer& answer = answers[(*next)++];
            // The device changes before the button is tapped, since the tap lets the check go on
            // to look at the value and count the updates.
            change(stem, answer.changes);
            EXPECT_TRUE(keyWindow.tap(answer.button));
            return true;
        };
    }

    // The console from its first line equal to `first` on.
    std::vector<std::string> consoleFrom(const std::string& first) {
        drainMainQueue();
        auto lines = screen->lines();
        // If the line is missing, the result is an empty vector. The comparison in the test then
        // fails and prints the whole console.
        auto at = std::find(lines.begin(), lines.end(), first);
        return {at, lines.end()};
    }
    // The console, one line each, for failure messages.
    std::string console() {
        drainMainQueue();
        std::string all;
        for (const auto& line : screen->lines()) all += "\n  " + line;
        return all;
    }
    // The value updates the engine counted.
    std::size_t updatesCounted() const {
        const auto lines = generalLines();
        // Counts log lines that begin with this text; rfind with position 0 is a prefix test. This
        // is the engine's running record, which can be higher than the "Actual" of a check: an
        // update during the enabling pause is logged here but left out of the check's count.
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("charUpdateCount increased!", 0) == 0;
        }));
    }

    static void expectResult(const std::optional<Response>& r, const std::optional<std::string>& failure,
                             std::int64_t code) {
        // No expected failure means a pass, and a check may report that either with no response at
        // all or with one that did not fail. The code is ignored in that case.
        if (!failure) {
            EXPECT_TRUE(!r || !r->didFail()) << (r ? r->response().textOr("") : "");
            return;
        }
        // The assertion leaves this helper before the lines below read the missing error. The
        // calling test still goes on to its own remaining checks.
        ASSERT_TRUE(r && r->error()) << "passed; expected: " << *failure;
        EXPECT_EQ(r->response(), Value(*failure));
        EXPECT_EQ(r->error()->domain, "DomoraCert");
        EXPECT_EQ(r->error()->code, code) << *failure;
        EXPECT_EQ(r->error()->userInfo.at("desc"), Value(*failure));
    }

    Timed<std::optional<Response>> verify(const std::shared_ptr<DXCharacteristic>& c, Counts n) {
        // The check blocks while it waits, so it runs on a worker and the person can act
        // meanwhile. The result has two layers: the outer one is empty if the run did not end, the
        // inner one is the engine's own optional response.
        return runOnWorker([c, n] {
            return engine().notificationVerification(c, n.enable, n.disable, n.received, n.manual, n.exact,
                                                     n.onlyEnable);
        });
    }
    Timed<Response> verifyAccessory(const std::string& name, const std::string& stem, Counts n) {
        const std::string code = setupCode(stem);
        // This operation pairs the accessory by name before it checks it, so it takes the setup
        // code and the home's name. It has no argument for `onlyEnable`, so setting that field has
        // no effect at this level.
        return runOnWorker([name, code, n] {
            return engine().basicDCPTestWithNotification(name, code, std::string(kTestHomeName), Value(10), n.enable,
                                                         n.disable, n.received, n.manual, n.exact, "TCN001");
        });
    }

    KeyWindowScreen keyWindow;
    std::vector<Shown> prompts;
};

// --- The edge cases, one table ------------------------------------------------------------------

struct EdgeCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    Counts counts;
    bool accessoryLevel = false;  // the whole lightbulb, paired by the check; else its Brightness
    std::vector<Answer> answers = {};
    std::optional<Duration> changeAt = {};  // changes on the device that no prompt asked for, and when
    std::vector<Change> unasked = {};
    bool staleCount = false;  // an earlier check left its count for this type
    std::vector<std::string> lines = {};  // the console (the accessory level's from its first line on)
    std::size_t updates = 0;  // value updates the engine counted
    std::optional<std::string> failure = {};
    // Read only when `failure` is set. The rows where the person skips expect 106, the other
    // failures 1.
    std::int64_t code = 1;
    // Leave it unset for accessory-level rows: that branch does not measure the time, so a value
    // here would be compared with zero.
    std::optional<Duration> elapsed = {};
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// Must stay above the table, which copies it while it is being initialised; objects in one file
// are initialised in the order they are defined.
const std::string kEnablingOnce = std::string("Enabling notifications 1 time(s) for ") + kBrightness;

// The times add up from one second of pause after a switch and five seconds of counting: two
// enables take 2 + 5 = 7 s, no enable takes 5 s, and a check that ends before the count, by
// `onlyEnable` or SKIP, takes 1 s. So a change at 0 s falls in the enabling pause and is not
// counted, while one at 1 s falls in the count.
const EdgeCase kEdgeCases[] = {
    {.name = "TwoEnablesThenAQuietCount",
     .counts = {.enable = 2},
     .lines = {std::string("Enabling notifications 2 time(s) for ") + kBrightness, "1 Notification(s) Enabled",
               "2 Notification(s) Enabled", "=> Actual: 0", "=> PASS"},
     .elapsed = 7s},
    {.name = "OnlyEnablePassesAtTheFirstEnable",
     .counts = {.enable = 3, .onlyEnable = true},
     .lines = {std::string("Enabling notifications 3 time(s) for ") + kBrightness},
     .elapsed = 1s},
    {.name = "NoSwitchesOnlyTheCount", .counts = {.enable = 0}, .lines = {"=> Actual: 0", "=> PASS"}, .elapsed = 5s},
    {.name = "AnUpdateWhileEnablingIsNotCounted",
     .counts = {.enable = 1},
     .changeAt = 0s,
     .unasked = {{"Brightness", Value(40)}},
     .staleCount = true,
     .lines = {kEnablingOnce, "1 Notification(s) Enabled", "=> Actual: 0", "=> PASS"},
     .updates = 1,
     .elapsed = 6s},
    {.name = "TwoUpdatesWhereOneIsExpectedWithoutAManualChange",
     .counts = {.enable = 1, .received = 1},
     .changeAt = 1s,
     .unasked = {{"Brightness", Value(41)}, {"Brightness", Value(42)}},
     .lines = {kEnablingOnce, "1 Notification(s) Enabled", "=> Actual: 2", "=> FAIL"},
     .updates = 2,
     .failure = "Error: Brightness: Unexpected notification received. Update count: 2",
     .elapsed = 6s},
    {.name = "ThreeUpdatesReachOneWithAManualChange",
     .counts = {.enable = 1, .received = 1, .manual = true},
     .answers = {{"OK", {{"Brightness", Value(41)}, {"Brightness", Value(42)}, {"Brightness", Value(43)}}}},
     .lines = {kEnablingOnce, "1 Notification(s) Enabled", "=> Verifying the number of notifications received",
               "=> Expected: 1", "=> Actual: 3", "=> PASS"},
     .updates = 3,
     .elapsed = 6s},
    {.name = "SkipIsNotApplicable",
     .counts = {.enable = 1, .received = 1, .manual = true, .exact = true},
     .answers = {{"SKIP", {}}},
     .lines = {kEnablingOnce, "1 Notification(s) Enabled"},
     .failure = std::string("Characteristic ") + kBrightness + " skipped",
     .code = 106,
     .elapsed = 1s},
    {.name = "TheSameValueAfterTheChangeFailsThoughUpdatesCame",
     .counts = {.enable = 1, .received = 1, .manual = true, .exact = true},
     .answers = {{"OK", {{"Brightness", Value(41)}, {"Brightness", Value(80)}}}},
     .lines = {kEnablingOnce, "1 Notification(s) Enabled", "=> Verifying the number of notifications received",
               "=> Expected: 1", kSameValue},
     .updates = 2,
     .failure = kSameValue,
     .elapsed = 6s},
    {.name = "AnAccessoryWhoseCharacteristicsAreAllSkipped",
     .counts = {.enable = 0, .received = 1, .manual = true, .exact = true},
     .accessoryLevel = true,
     .answers = {{"SKIP", {}}, {"SKIP", {}}, {"SKIP", {}}, {"SKIP", {}}},
     .lines = {"Searching for characteristics that support notification",
               "Found characteristics that support notification"},
     .failure = "No characteristic verified",
     .code = 106},
};

// The fixture also serves plain TEST_F tests, so the parameter interface is mixed in here and not
// in the fixture.
class NotificationEdgeCaseTest : public NotificationFixture, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(NotificationEdgeCaseTest, LinesCountsAndResult) {
    const EdgeCase& c = GetParam();
    std::optional<Response> result;
    Duration took{0};
    if (c.accessoryLevel) {
        testHome();
        person("lightbulb", c.answers);
        auto run = verifyAccessory("Vetrix Lightbulb", "lightbulb", c.counts);
        ASSERT_TRUE(run.result);
        result = *run.result;
        // Pairing writes its own lines first, so the comparison starts at the first expected line.
        // Rows of this kind must therefore list at least one line, or front() has nothing to
        // return.
        EXPECT_EQ(consoleFrom(c.lines.front()), c.lines) << console();
    } else {
        auto brightness = underTest("lightbulb", DXCharacteristicTypeBrightness);
        ASSERT_TRUE(brightness);
        if (c.staleCount) {
            // Leaves a count of 7 for the same type, as an earlier check would. The row expects
            // "Actual: 0", so the check has to start its count anew and not add to what it finds.
            engine().setCharType(std::string(DXCharacteristicTypeBrightness));
            engine().setCharUpdateCount(7);
        }
        // The action is passed for each row, but person ignores it when `changeAt` is empty.
        person("lightbulb", c.answers, c.changeAt, [unasked = c.unasked] { change("lightbulb", unasked); });
        auto run = verify(brightness, c.counts);
        ASSERT_TRUE(run.result);
        result = *run.result;
        took = run.elapsed;
        drainMainQueue();
        EXPECT_EQ(screen->lines(), c.lines) << console();
    }
    expectResult(result, c.failure, c.code);
    // Equal numbers mean that each prepared answer was used. A check that ended too early would
    // leave some over.
    EXPECT_EQ(prompts.size(), c.answers.size()) << "prompts shown";
    for (const auto& p : prompts) {
        EXPECT_EQ(p.title, "Manual Change Required");
        EXPECT_EQ(p.buttons, (std::vector<std::string>{"OK", "SKIP"}));
    }
    EXPECT_EQ(updatesCounted(), c.updates);
    if (c.elapsed) {
        EXPECT_EQ(took, *c.elapsed) << seconds(took) << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NotificationEdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A person changes the value by hand ---------------------------------------------------------

struct ManualCase {
    const char* name;
    const char* stem;
    const char* type;
    Counts counts;
    bool failSecondEnable = false;
    Answer answer = {};
    std::optional<std::string> failure = {};  // "<switch error>": the scripted switch error's text
};
void PrintTo(const ManualCase& c, std::ostream* os) { *os << c.name; }

// A marker and not a text of the engine. The test replaces it with the full message, which is put
// together from the row's type and the scripted error.
constexpr char kSwitchErrorText[] = "<switch error>";

// In the two switch rows the second enable fails, but the first has already turned notifications
// on. The check therefore goes on to the prompt and reports the switch error at its end, whether
// the person taps OK or SKIP. The faulty lock takes its new value but sends no update, so it fails
// with 0 received and 1 expected.
const ManualCase kManualCases[] = {
    {.name = "TheLightbulbsBrightnessPasses",
     .stem = "lightbulb",
     .type = DXCharacteristicTypeBrightness,
     .counts = {.enable = 1, .received = 1, .manual = true, .exact = true},
     .answer = {"OK", {{"Brightness", Value(41)}}}},
    {.name = "TheLocksCurrentStatePasses",
     .stem = "lock",
     .type = DXCharacteristicTypeCurrentLockMechanismState,
     .counts = {.enable = 1, .received = 1, .manual = true, .exact = true},
     .answer = {"OK", {{"CurrentLockMechanismState", Value(0)}}}},
    {.name = "ALockStateThatDoesNotNotifyFailsOnItsCount",
     .stem = "faulty-lock-notify",
     .type = DXCharacteristicTypeCurrentLockMechanismState,
     .counts = {.enable = 1, .received = 1, .manual = true, .exact = true},
     .answer = {"OK", {{"CurrentLockMechanismState", Value(1)}}},
     .failure = "Error: <Lock | Current Lock Mechanism State>: 0 number of value update was received. 1 expected."},
    {.name = "AFailedSwitchWhoseStateWasRightFailsAtTheEnd",
     .stem = "switch",
     .type = DXCharacteristicTypePowerState,
     .counts = {.enable = 2, .received = 1, .manual = true, .exact = true},
     .failSecondEnable = true,
     .answer = {"OK", {{"PowerState", Value(true)}}},
     .failure = kSwitchErrorText},
    {.name = "AFailedSwitchStaysAFailureWhenTheUserSkips",
     .stem = "switch",
     .type = DXCharacteristicTypePowerState,
     .counts = {.enable = 2, .received = 1, .manual = true, .exact = true},
     .failSecondEnable = true,
     .answer = {"SKIP", {}},
     .failure = kSwitchErrorText},
};

class ManualChangeTest : public NotificationFixture, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualChangeTest, ThePersonChangesTheValueOnTheDeviceAndAnswers) {
    const ManualCase& c = GetParam();
    auto characteristic = underTest(c.stem, c.type);
    ASSERT_TRUE(characteristic);
    if (c.failSecondEnable) {
        // The first quiet moment comes after the first enable has gone through, so the script hits
        // the second one.
        person(c.stem, {c.answer}, 0s, failTheNextSwitch(c.stem));
    } else {
        person(c.stem, {c.answer});
    }
    auto run = verify(characteristic, c.counts);
    ASSERT_TRUE(run.result);
    std::optional<std::string> failure = c.failure;
    if (failure == kSwitchErrorText) {
        // This message carries the type constant itself, where the other console lines carry the
        // readable name.
        failure = "Error enabling notifications on <Switch | " + std::string(c.type) +
                  ">: " + vetrix::enginelog::describe(switchError());
        drainMainQueue();
        // Index 2 is the third line, after "Enabling notifications 2 time(s)" and "1
        // Notification(s) Enabled". It appears although the second request failed, because the
        // state was already on.
        EXPECT_EQ(screen->lines()[2], "2 Notification(s) Enabled") << "the state check passed" << console();
    }
    expectResult(*run.result, failure, 1);
    // An assertion and not an expectation, because the next statement reads the first element.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, "Please make one value change for <" + characteristic->service()->name() + " | " +
                                      characteristic->localizedDescription() +
                                      ">. Once done tap OK to proceed. If the value is not controllable, tap SKIP.");
}

INSTANTIATE_TEST_SUITE_P(Cases, ManualChangeTest, ::testing::ValuesIn(kManualCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Waits, switch failures, the prompt that nobody sees ---------------------------------------

class NotificationCheckTest : public NotificationFixture {};

TEST_F(NotificationCheckTest, EveryWaitIsOnThePlatformClock) {
    auto brightness = underTest("lightbulb", DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    auto run = verify(brightness, {.enable = 2, .disable = 1});
    ASSERT_TRUE(run.result);
    expectResult(*run.result, std::nullopt, 0);
    EXPECT_EQ(run.elapsed, 8s) << "two enables and a disable: 3 s of pauses and 5 s of counting";
    EXPECT_FALSE(brightness->isNotificationEnabled());
    // The closing apostrophe is part of the engine's line. Starting here leaves the enabling lines
    // out of the comparison.
    EXPECT_EQ(consoleFrom(std::string("Disabling notification 1 time(s) for ") + kBrightness + "'"),
              (std::vector<std::string>{std::string("Disabling notification 1 time(s) for ") + kBrightness + "'",
                                        "1 Notification(s) Disabled", "=> Actual: 0", "=> PASS"}))
        << console();
}

TEST_F(NotificationCheckTest, ASwitchThatDoesNotTakeEffectEndsTheCheck) {
    struct Row {
        const char* name;
        Counts counts;
        std::optional<Duration> failAt;  // the next switch after this fails (else the first)
        std::string failure;
        std::vector<std::string> lines;
        std::string subsystem, category;  // where the switch error was written
        platform::oslog::LogType type;
        std::string errorLine;
    };
    // The error lines name the characteristic by its type constant, while the failure texts and
    // the progress lines use the readable label.
    const std::string typeLabel = std::string("<Light | ") + DXCharacteristicTypeBrightness + ">: ";
    const std::string error = vetrix::enginelog::describe(switchError());
    const Row rows[] = {
        {"enable",
         {.enable = 1},
         std::nullopt,
         std::string("Enabling notifications for ") + kBrightness + " failed.",
         {kEnablingOnce, "Notifications not enabled"},
         "com.vetrix.engine",
         "console",
         platform::oslog::LogType::Error,
         "Error enabling notifications on " + typeLabel + error},
        {"disable",
         {.enable = 1, .disable = 1},
         0s,
         std::string("Can't disable notifications for ") + kBrightness + ".",
         {kEnablingOnce, "1 Notification(s) Enabled",
          std::string("Disabling notification 1 time(s) for ") + kBrightness + "'"},
         trelmo::kTrelmoLogSubsystem,
         "GeneralLogFacility",
         platform::oslog::LogType::Debug,
         "Error disabling notifications on " + typeLabel + error},
    };
    auto brightness = underTest("lightbulb", DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows use the one paired lightbulb, so the console and the log are emptied between
        // them. The failed enable of the first row leaves notifications off, which is where the
        // second row has to start.
        screen->clear();
        log.clear();
        if (row.failAt) {
            person("lightbulb", {}, row.failAt, failTheNextSwitch("lightbulb"));
        } else {
            // The very first switch has to fail here, so the script is set before the run, and a
            // hook left from another row must not act in it.
            atQuietMoments = nullptr;
            failTheNextSwitch("lightbulb")();
        }
        auto run = verify(brightness, row.counts);
        ASSERT_TRUE(run.result);
        expectResult(*run.result, row.failure, 1);
        drainMainQueue();
        EXPECT_EQ(screen->lines(), row.lines) << console();
        const auto records = log.records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
            return r.subsystem == row.subsystem && r.category == row.category && r.type == row.type &&
                   r.message == row.errorLine;
        })) << row.errorLine;
    }
}

TEST_F(NotificationCheckTest, WithoutATestScreenTheCheckFailsAtOnce) {
    auto brightness = underTest("lightbulb", DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    // Taken away after the pairing, so the enable still works and the check fails when it has to
    // ask the person. It ends there after 1 s, without the five seconds of counting.
    engine().setTestVC(nullptr);
    auto run = verify(brightness, {.enable = 1, .received = 1, .manual = true, .exact = true});
    ASSERT_TRUE(run.result);
    expectResult(*run.result, VTDDomora::kUserNotAskedText, 1);
    EXPECT_EQ(run.elapsed, 1s) << "only the pause after the enable";
    EXPECT_FALSE(keyWindow.shownAlert());
}

// --- The accessory level ------------------------------------------------------------------------

TEST_F(NotificationCheckTest, TheAccessoryLevelEndsAtTheFirstFailureAndPassesWhatItVerified) {
    struct Row {
        const char* name;
        const char* accessory;
        const char* stem;
        Counts counts;
        std::vector<Answer> answers;
        std::optional<std::string> failure;
        std::string lastLine;
    };
    // The lightbulb prompts four times, and Brightness comes second. One verified characteristic
    // is enough for a pass, while the edge case that skips all four fails. The faulty lock has a
    // single prompt, because its first failure ends the check.
    const Row rows[] = {
        {"a pairing that fails", "No Such Accessory", "", {}, {}, "Failed to pair with accessory",
         "Failed to pair with accessory"},
        {"an accessory without notifications", "Vetrix Bridge", "bridge", {}, {},
         "Did not find characteristic with specified properties.",
         "Searching for characteristics that support notification"},
        {"the first failing characteristic", "Faulty Lock Notify", "faulty-lock-notify",
         {.enable = 1, .received = 1, .manual = true, .exact = true},
         {{"OK", {{"CurrentLockMechanismState", Value(1)}}}},
         "Characteristics Current Lock Mechanism State failed the test.", "=> FAIL"},
        {"a skipped one, then one verified", "Vetrix Lightbulb", "lightbulb",
         {.enable = 1, .received = 1, .manual = true, .exact = true},
         {{"SKIP", {}}, {"OK", {{"Brightness", Value(41)}}}, {"SKIP", {}}, {"SKIP", {}}},
         std::nullopt, "1 Notification(s) Enabled"},
    };
    testHome();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        screen->clear();
        person(row.stem, row.answers);
        auto run = verifyAccessory(row.accessory, row.stem, row.counts);
        ASSERT_TRUE(run.result);
        expectResult(*run.result, row.failure, 1);
        if (!row.failure) {
            EXPECT_EQ(run.result->response(), Value()) << "a pass carries no value";
        }
        EXPECT_EQ(prompts.size(), row.answers.size());
        drainMainQueue();
        const auto lines = screen->lines();
        // back() on an empty console would be undefined, so the test stops here if nothing was
        // written.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), row.lastLine) << console();
    }
}

}  // namespace
}  // namespace enginetest
