// The main stress screen: its table in every state, its entries, what its rows open, its run
// control as the run controllers' delegate, and the stress log's share and trash buttons.
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/stress/Model.h"
#include "app/stress/PairingSelectorController.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressHomeSelector.h"
#include "app/stress/StressResultController.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/ActivityViewController.h"
#include "tests/app/stress/StressMainScreenFixture.h"

namespace {

using stressscreens::ShownSection;
using vetrix::AccessoryStressTableViewController;
using Screen = AccessoryStressTableViewController;

// Drives the stress screen as a user would, by taps, typed text and alert answers, and compares
// what it then shows with what the run controllers and the shared result store hold. A test fills
// the controllers and the store, puts the screen up with showStressStack, forces or reaches a
// state, and reads the table back through shown(). Controllers and store live apart from the
// window, so settings survive a closed screen, and a change made behind an open screen needs
// reloadNow() before its rows are read or tapped. Work on the screen's own objects goes through
// onMain.
const std::string kBullet = "\u2022";

class StressMainScreen : public stressscreens::StressMainScreenFixture {
protected:
    // A failed write record in the store, as a run's report files it.
    static void fileFailedWrite() {
        // Going straight to the shared reporter gives the screen a failed write to list without
        // any iteration having to fail. The "Write Value" name is what makes it count in the row
        // "View Failed Writes".
        vetrix::StressIterationRecord record({{"testNum", platform::foundation::Value(1)}}, {"testNum"});
        vetrix::StressTestReporter::shared().addFailedResult(record, "Write Value");
    }
};

// Each case sets up the controllers, opens a new window, forces the state and compares the row
// texts section by section. A case's own lambda then checks details, entry fields and disclosure
// marks.
TEST_F(StressMainScreen, LayoutFollowsStateTypeTargetsAndThresholds) {
    auto home = addHome("Stress Home");
    auto lamp = pair(home, "lamp");
    ASSERT_TRUE(lamp);
    // The home and accessory flags apply to every controller, while accName and code reach only
    // the pairing controller and the characteristics only the accessory controller. The texts hold
    // one inner list per section, in table order.
    struct Case {
        const char* name;
        std::int32_t type;
        std::int32_t state;
        bool withHome, withAcc;
        std::string accName, code;
        // Number of copies of the lamp's brightness characteristic to select; 2 makes the row read
        // "2 ch".
        std::size_t characteristics;
        std::vector<double> thresholds;  // entered in this order
        std::vector<std::vector<std::string>> texts;
        // May be left empty, in which case only the texts and the common headers are checked.
        std::function<void(const std::vector<ShownSection>&)> more;
    };
    const std::vector<Case> cases = {
        {"idle, type 0, no home", 0, Screen::kIdle, false, false, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Select Home"}, {"Delay (s)", "Timeout (s)", "Thresholds (s)"},
          {"Start Run"}},
         [](const auto& s) {
             EXPECT_EQ(s[0].rows[0].detail, "Read/Write by Accessory");
             EXPECT_EQ(s[0].rows[1].detail, "Num Iterations");
             EXPECT_TRUE(s[0].rows[2].entry);
             EXPECT_EQ(s[1].rows[0].detail, "");
             EXPECT_TRUE(s[1].rows[0].disclosure);
             // The test sets neither delay nor time-out, so these are the values the controllers
             // already hold, printed with three decimals and an "s".
             EXPECT_EQ(s[2].rows[0].detail, "1.000s");
             EXPECT_EQ(s[2].rows[1].detail, "60.000s");
             EXPECT_EQ(s[2].rows[2].detail, "");
         }},
        {"idle, type 0, home without accessory", 0, Screen::kIdle, true, false, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Select Existing Accessory"},
          {"Delay (s)", "Timeout (s)", "Thresholds (s)"}, {"Start Run"}},
         [](const auto& s) {
             EXPECT_EQ(s[1].rows[0].detail, "Stress Home");
             EXPECT_TRUE(s[1].rows[1].disclosure);
         }},
        {"idle, type 1, two characteristics", 1, Screen::kIdle, true, true, "", "", 2, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Characteristics"},
          {"Delay (s)", "Timeout (s)", "Thresholds (s)"}, {"Start Run"}},
         [](const auto& s) { EXPECT_EQ(s[1].rows[1].detail, "2 ch"); }},
        {"idle, type 3, home, no unpaired accessory", 3, Screen::kIdle, true, false, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Select Unpaired Accessory"},
          {"Delay (s)", "Timeout (s)", "Thresholds (s)"}, {"Start Run"}},
         {}},
        {"idle, type 3, all targets", 3, Screen::kIdle, true, true, "Stress Lamp", "201-48-004", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory", "Setup Code"},
          {"Delay (s)", "Timeout (s)", "Thresholds (s)"}, {"Start Run"}},
         [](const auto& s) {
             // The mask has one bullet per character of the stored code, dashes included:
             // "201-48-004" has 10 characters, so 10 bullets.
             std::string ten;
             // The bullet takes more than one byte in UTF-8, so the whole string is appended ten
             // times; std::string's count-and-char constructor could not build this.
             for (int i = 0; i < 10; ++i) ten += kBullet;
             EXPECT_EQ(s[1].rows[1].detail, "Stress Lamp");
             EXPECT_EQ(s[1].rows[2].detail, ten);
             // The code row carries no disclosure mark because a tap on it asks for the code in an
             // alert, while the accessory row leads to another screen.
             EXPECT_FALSE(s[1].rows[2].disclosure);
             EXPECT_TRUE(s[1].rows[1].disclosure);
         }},
        {"initializing", 0, Screen::kInitializing, true, true, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory"}, {"Delay", "Timeout", "Thresholds"},
          {"Initializing"}},
         {}},
        {"running, type 0", 0, Screen::kRunning, true, true, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory"}, {"Delay", "Timeout", "Thresholds"},
          {"Pause Run", "Success Rate", "Completed 0 of 0"}, {"View Failed Writes", "Timed Out-60.000s", "View Mismatched Values"},
          {"View Failed Reads", "Timed Out-60.000s"}},
         [](const auto& s) {
             // Outside idle the iteration count is a plain label with a unit that follows the test
             // type: writes here, streams for type 2, pairings for type 3.
             EXPECT_FALSE(s[0].rows[2].entry);
             EXPECT_EQ(s[0].rows[2].detail, "0 writes");
             // The targets cannot be changed during a run, so none of their rows offers to open a
             // picker.
             for (const auto& r : s[1].rows) EXPECT_FALSE(r.disclosure) << r.text;
             EXPECT_EQ(s[3].rows[1].detail, "N/A");  // no iteration finished: "nan"
             // Headers from section 4 on depend on the test type, so the cases check them here;
             // the shared loop covers only the first four.
             EXPECT_EQ(s[4].header, "Writes");
             EXPECT_EQ(s[5].header, "Reads");
         }},
        {"paused, type 0, thresholds 2 then 0.5", 0, Screen::kPaused, true, true, "", "", 0, {2, 0.5},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory"},
          {"Delay", "Timeout", "Thresholds", "", ""}, {"Resume Run", "Reset Run", "Success Rate", "Completed 0 of 0"},
          {"View Failed Writes", "Threshold-0.500s", "Threshold-2.000s", "Timed Out-60.000s", "View Mismatched Values"},
          {"View Failed Reads", "Threshold-0.500s", "Threshold-2.000s", "Timed Out-60.000s"}, {"View Analysis"}},
         [](const auto& s) {
             // The thresholds went in as 2, then 0.5, and come out ascending. The same order holds
             // for the Threshold rows in the write and read sections.
             EXPECT_EQ(s[2].rows[3].detail, "0.500s");
             EXPECT_EQ(s[2].rows[4].detail, "2.000s");
             // With nothing in the store each summary row still appears, but with a count of 0 and
             // no disclosure mark.
             for (const auto& r : s[4].rows) {
                 EXPECT_EQ(r.detail, "0") << r.text;
                 EXPECT_FALSE(r.disclosure) << r.text;
             }
             // The analysis section is there for the paused and completed cases but not for the
             // running one, and it can be opened even when no result was recorded.
             EXPECT_EQ(s[6].header, "Analysis");
             EXPECT_TRUE(s[6].rows[0].disclosure);
         }},
        {"paused, type 2, no thresholds", 2, Screen::kPaused, true, true, "", "", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory"}, {"Delay", "Timeout", "Thresholds"},
          {"Resume Run", "Reset Run", "Success Rate", "Completed 0 of 0"}, {"View Failed Stream Starts", "Timed Out-60.000s"},
          {"View Failed Stream Stops", "Timed Out-60.000s"}, {"View Analysis"}},
         [](const auto& s) {
             EXPECT_EQ(s[0].rows[2].detail, "0 streams");
             EXPECT_EQ(s[4].header, "Start Stream");
             EXPECT_EQ(s[5].header, "Stop Stream");
         }},
        {"completed, type 3", 3, Screen::kCompleted, true, true, "Stress Lamp", "1234", 0, {},
         {{"Test Type", "Duration Mode", "Iterations"}, {"Home Name", "Accessory", "Setup Code"},
          {"Delay", "Timeout", "Thresholds"}, {"Reset Run", "Success Rate", "Completed 0 of 0"},
          {"View Failed Pairing", "Timed Out-60.000s", "View Failed Reads"}, {"View Failed Unpairing", "Timed Out-60.000s"},
          {"View Analysis"}},
         [](const auto& s) {
             EXPECT_EQ(s[0].rows[2].detail, "0 pairings");
             EXPECT_EQ(s[4].header, "Pair");
             EXPECT_EQ(s[5].header, "Unpair");
             // A completed run keeps its targets locked; the table offers Reset Run here, not
             // Start Run.
             for (const auto& r : s[1].rows) EXPECT_FALSE(r.disclosure) << r.text;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the controllers, so everything a case depends on is written again here,
        // including the nulls that clear the home or lamp of the case before.
        for (const auto& controller : all()) {
            controller->resetRun();
            controller->setHome(c.withHome ? home : nullptr);
            controller->setAcc(c.withAcc ? lamp : nullptr);
            std::vector<double> entered;
            // Hands over a growing list, as entering them one at a time would: for 2 and 0.5 the
            // calls carry {2} and then {2, 0.5}.
            for (double t : c.thresholds) {
                entered.push_back(t);
                controller->setTimeoutThresholds(entered);
            }
            // The loop above makes no call for an empty list, so without this the thresholds of
            // the previous paused case would still show in the type 2 case that follows it.
            if (c.thresholds.empty()) controller->setTimeoutThresholds({});
        }
        // This is the count-and-value constructor: 0 gives an empty list, which also drops the two
        // characteristics selected by an earlier case.
        acc()->setCharacteristics(std::vector<vetrix::AccessoryStressController::CharacteristicRef>(
            c.characteristics, characteristic(lamp, platform::home::DXCharacteristicTypeBrightness)));
        pairing()->setAccName(c.accName);
        pairing()->setSetupCode(c.code);
        // The controllers must be filled before this point, because the screen builds its rows
        // from them.
        showStressStack(c.type);
        onMain([&] { root->refreshControlSection(); });
        setState(c.state);
        const auto s = shown();
        // A fatal check, since the loop below indexes c.texts by the screen's section number and
        // the lambdas index sections directly. A mismatch ends the whole test, so later cases do
        // not run.
        ASSERT_EQ(s.size(), c.texts.size());
        const std::vector<std::string> headers = {"Test Setup", "Accessory Target", "Timing Controls", "Run Control"};
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].texts(), c.texts[i]) << "section " << i;
            if (i < headers.size()) EXPECT_EQ(s[i].header, headers[i]);
        }
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.more) c.more(s);
        // The window goes away on the main thread after each case, so the next one starts with a
        // screen that carries over no state of its own.
        onMain([&] { window.reset(); });
    }
}

// Puts a different mix of results under writes and reads, then checks that each count lands in its
// own row and that only rows with a count above 0 can be opened.
TEST_F(StressMainScreen, SummaryCountsShowAndDiscloseOnlyWhatTheStoreHolds) {
    auto home = addHome("Stress Home");
    auto lamp = pair(home, "lamp");
    // The same 0.5 goes to the controllers and to the store: the timing rows follow the
    // controllers' thresholds, and their counts come from results filed in the store under that
    // threshold.
    for (const auto& c : all()) c->setTimeoutThresholds({0.5});
    auto& store = vetrix::StressTestReporter::shared();
    store.setupWithThresholds({0.5}, {"Write Value", "Read Value"});
    vetrix::StressIterationRecord record({{"testNum", platform::foundation::Value(1)}}, {"testNum"});
    // The same record is filed twice and counts as 2, so the store counts filings and does not
    // merge equal records.
    store.addFailedResult(record, "Write Value");
    store.addFailedResult(record, "Write Value");
    store.addTimingResult(record, 0.5, "Read Value");
    store.addTimeoutResult(record, "Read Value");
    store.addMismatch(record);
    acc()->setHome(home);
    acc()->setAcc(lamp);
    showStressStack(0);
    setState(Screen::kCompleted);
    const auto s = shown();
    // Setup, targets, timing, run control, writes, reads and analysis make seven sections.
    ASSERT_EQ(s.size(), 7u);
    struct Expect {
        std::size_t section, row;
        const char* detail;
        bool disclosure;
    };
    // Section 4 lists failed, over 0.5, timed out and mismatched writes, giving 2, 0, 0, 1.
    // Section 5 lists failed, over 0.5 and timed out reads, giving 0, 1, 1. The mismatch was filed
    // without an operation name and shows under writes.
    for (const auto& e : {Expect{4, 0, "2", true}, Expect{4, 1, "0", false}, Expect{4, 2, "0", false},
                          Expect{4, 3, "1", true}, Expect{5, 0, "0", false}, Expect{5, 1, "1", true},
                          Expect{5, 2, "1", true}}) {
        const auto& row = s[e.section].rows.at(e.row);
        EXPECT_EQ(row.detail, e.detail) << row.text;
        EXPECT_EQ(row.disclosure, e.disclosure) << row.text;
    }
}

// Whatever is typed must reach every controller, not just the one for the selected test type, so
// that switching the type keeps the settings.
TEST_F(StressMainScreen, EntriesGoToAllThreeControllers) {
    showStressStack(0);
    // Duration mode: hours, saturated, unchanged by what does not read.
    ASSERT_TRUE(tapRow(0, 1));
    for (const auto& c : all()) EXPECT_TRUE(c->durationMode());
    // Pairs the typed hours with the whole seconds the controllers should then hold.
    struct Hours {
        const char* text;
        std::int64_t seconds;
    };
    // The order matters, because "abc" is expected to leave the 9000 from 2.5 * 3600 in place.
    // 0.0001 h is 0.36 s and becomes 0, blanks around " 1 " are ignored, and 1000000 h would be
    // 3.6 billion seconds, so it stops at the 32-bit maximum.
    for (const auto& h : {Hours{"2.5", 9000}, Hours{"abc", 9000}, Hours{"0.0001", 0}, Hours{" 1 ", 3600},
                          Hours{"1000000", std::numeric_limits<std::int32_t>::max()}}) {
        SCOPED_TRACE(h.text);
        ASSERT_TRUE(type("cell.Duration.textField", h.text));
        for (const auto& c : all()) EXPECT_EQ(c->timeDuration(), h.seconds);
    }
    // The reload redraws the field from the stored seconds, so it shows the capped value and no
    // longer the typed 1000000.
    reloadNow();
    EXPECT_EQ(shown()[0].rows[2].detail, "596523.235");  // INT32_MAX seconds in hours
    // A second tap on the same row switches back to counting iterations, which brings back the
    // Iterations field used below.
    ASSERT_TRUE(tapRow(0, 1));
    struct Count {
        const char* text;
        std::int64_t count;
    };
    // Again each entry builds on the one before: "7.9" is cut to 7, "x" leaves that 7 alone, and
    // the last number is above the 32-bit range and is capped.
    for (const auto& n : {Count{"12", 12}, Count{"7.9", 7}, Count{"x", 7},
                          Count{"99999999999", std::numeric_limits<std::int32_t>::max()}}) {
        SCOPED_TRACE(n.text);
        ASSERT_TRUE(type("cell.Iterations.textField", n.text));
        for (const auto& c : all()) EXPECT_EQ(c->numIterations(), n.count);
    }
    // Delay and time-out: one trailing "s" dropped, "s" alone changes nothing, what does not read
    // gives 0, the longest wait bounds the rest.
    struct Seconds {
        const char* field;
        const char* text;
        double value;
    };
    // Unreadable text gives 0 here, unlike the hours and counts above, which keep their old value.
    // Empty text and a lone "s" keep the old value too, so 1.5 and 2.25 each appear twice.
    for (const auto& e : {Seconds{"Delay", "1.5s", 1.5}, Seconds{"Delay", "s", 1.5}, Seconds{"Delay", "x", 0},
                          Seconds{"Timeout", "2.25", 2.25}, Seconds{"Timeout", "", 2.25}, Seconds{"Timeout", "x", 0},
                          Seconds{"Timeout", "99999999999999", Screen::kLongestWaitSeconds}}) {
        SCOPED_TRACE(std::string(e.field) + " " + e.text);
        ASSERT_TRUE(type(std::string("cell.") + e.field + ".textField", e.text));
        // The field name is wrapped in std::string so that the text is compared and not two
        // pointers.
        for (const auto& c : all()) EXPECT_DOUBLE_EQ(std::string(e.field) == "Delay" ? c->delay() : c->timeout(), e.value);
    }
}

TEST_F(StressMainScreen, ThresholdsAreAddedSortedDeletedAndSeenByTheNextScreen) {
    showStressStack(0);
    // "x" and "s" add nothing, not even a 0. The other two both read as 0.5, and a duplicate is
    // kept, so the list ends as {0.5, 0.5}.
    for (const char* text : {"x", "s", " 0.5 ", "0.5"}) ASSERT_TRUE(type("cell.Thresholds.textField", text));
    for (const auto& c : all()) EXPECT_EQ(c->timeoutThresholds(), (std::vector<double>{0.5, 0.5}));
    auto timing = shown()[2];
    EXPECT_EQ(timing.rows[2].detail, "") << "the field is empty after the reload";
    // Delay, Timeout and the entry row come first, so two thresholds make five rows and the first
    // threshold is row 3.
    ASSERT_EQ(timing.rows.size(), 5u);
    // Closing the window does not clear the controllers, so they are emptied by hand before the
    // second screen opens.
    for (const auto& c : all()) c->setTimeoutThresholds({});
    onMain([&] { window.reset(); });

    showStressStack(0);
    ASSERT_TRUE(type("cell.Thresholds.textField", "2"));
    // The larger value was typed first, so the rows checked below prove the sorting. This text
    // also shows that the form the rows display, "0.500s", can be typed back in.
    ASSERT_TRUE(type("cell.Thresholds.textField", "0.500s"));
    timing = shown()[2];
    ASSERT_EQ(timing.rows.size(), 5u);
    EXPECT_EQ(timing.rows[3].detail, "0.500s");
    EXPECT_EQ(timing.rows[4].detail, "2.000s");
    bool editable = false;
    onMain([&] {
        // Asked before the swipe, while row 3 still exists. Threshold rows can be edited; row 2,
        // the entry field, cannot.
        editable = root->tableViewCanEditRowAtIndexPath(*root->tableView(), {2, 3}) &&
                   !root->tableViewCanEditRowAtIndexPath(*root->tableView(), {2, 2});
        EXPECT_TRUE(platform::ui::Driver(window).swipeToDelete(root->tableView(), {2, 3}));
    });
    EXPECT_TRUE(editable);
    // The screen keeps its own list beside those of the controllers, and a delete has to change
    // both.
    onMain([&] { EXPECT_EQ(root->thresholds, std::vector<double>{2}); });
    for (const auto& c : all()) EXPECT_EQ(c->timeoutThresholds(), std::vector<double>{2});

    // A screen opened again shows them and deletes them.
    onMain([&] { window.reset(); });
    showStressStack(0);
    timing = shown()[2];
    ASSERT_EQ(timing.rows.size(), 4u);
    EXPECT_EQ(timing.rows[3].detail, "2.000s");
    onMain([&] { EXPECT_TRUE(platform::ui::Driver(window).swipeToDelete(root->tableView(), {2, 3})); });
    // This screen never saw the threshold being typed; it took it from the controllers, and its
    // delete must still reach them all.
    for (const auto& c : all()) EXPECT_EQ(c->timeoutThresholds(), std::vector<double>{});
    EXPECT_EQ(shown()[2].rows.size(), 3u);
}

// Walks through the rows that open something, closing each alert or pushed screen before the next
// tap so that the main screen is in front again.
TEST_F(StressMainScreen, RowsOpenHelpTheTypeAlertThePickersAndTheSetupCodePrompt) {
    auto home = addHome("Stress Home");
    showStressStack(0);
    // Help texts while idle; none for the running labels.
    ASSERT_TRUE(tapRow(2, 0));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), "Delay");
    EXPECT_EQ(alert()->message(), "How long to wait between operations, in seconds.");
    ASSERT_TRUE(tapAlert("OK"));
    ASSERT_TRUE(tapRow(0, 2));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), "Iterations");
    ASSERT_TRUE(tapAlert("OK"));
    setState(Screen::kRunning);
    ASSERT_TRUE(tapRow(2, 0));
    EXPECT_FALSE(alert()) << "no help for a running screen's Delay";
    // Back to idle, since the type and target rows are only open to change there.
    setState(Screen::kIdle);

    // The test type alert.
    ASSERT_TRUE(tapRow(0, 0));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), "Select Test");
    std::vector<std::string> actions;
    onMain([&] {
        for (const auto& a : alert()->actions()) actions.push_back(a->title());
    });
    // The actions stand in the order of the type numbers, 0 to 3. Their wording differs from the
    // row's detail: choosing "Start/Stop Camera Streams" shows "Start/Stop Camera Stream".
    EXPECT_EQ(actions, (std::vector<std::string>{"Read/Write with Accessory", "Read/Write with Characteristics",
                                                 "Start/Stop Camera Streams", "Pair/Unpair Accessory"}));
    ASSERT_TRUE(tapAlert("Start/Stop Camera Streams"));
    EXPECT_EQ(shown()[0].rows[0].detail, "Start/Stop Camera Stream");

    // The pickers, each handed what it needs.
    ASSERT_TRUE(tapRow(1, 0));
    auto homes = top<vetrix::StressHomeSelector>();
    ASSERT_TRUE(homes);
    EXPECT_EQ(homes->testMode(), vetrix::kStressCameraStream);
    ASSERT_TRUE(back());
    // Camera streams are the selected type, so it is the camera controller whose home the rows
    // show. It is set behind the screen's back, hence the reload, after which row 1 asks for an
    // accessory.
    cam()->setHome(home);
    reloadNow();
    ASSERT_TRUE(tapRow(1, 1));
    auto accessories = top<vetrix::StressAccessorySelector>();
    ASSERT_TRUE(accessories);
    EXPECT_EQ(accessories->state(), vetrix::kStressCameraStream);
    EXPECT_EQ(accessories->home(), home);
    ASSERT_TRUE(back());
    // Pairing needs an accessory that is not yet paired, so the same row position leads to a
    // different picker for this type.
    onMain([&] { root->selectTestType(vetrix::kStressPairing); });
    pairing()->setHome(home);
    reloadNow();
    ASSERT_TRUE(tapRow(1, 1));
    EXPECT_TRUE(top<vetrix::PairingSelectorController>());
    ASSERT_TRUE(back());

    // The setup code prompt, masked; its answer trimmed and stored.
    pairing()->setAcc(pair(home, "lamp"));
    pairing()->setAccName("Stress Lamp");
    reloadNow();
    ASSERT_TRUE(tapRow(1, 2));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), "Setup code");
    EXPECT_EQ(alert()->message(), "Please enter the 8 digit setup code for Stress Lamp.");
    onMain([&] { EXPECT_TRUE(alert()->textFields().at(0)->isSecureTextEntry()); });
    // The leading blank and the trailing newline are dropped, leaving 8 characters and so 8
    // bullets in the row.
    ASSERT_TRUE(answerAlert(" 20148004\n", "Enter"));
    EXPECT_EQ(pairing()->setupCode(), "20148004");
    EXPECT_EQ(shown()[1].rows[2].detail, kBullet + kBullet + kBullet + kBullet + kBullet + kBullet + kBullet + kBullet);
}

// Only write failures, slow writes and read time-outs are filed, so the other result rows have a
// count of 0 and a tap on them must open nothing.
TEST_F(StressMainScreen, ListRowsOpenTheirResultsOnlyWhenThereAreAny) {
    auto home = addHome("Stress Home");
    auto lamp = pair(home, "lamp");
    acc()->setHome(home);
    acc()->setAcc(lamp);
    for (const auto& c : all()) c->setTimeoutThresholds({0.5});
    auto& store = vetrix::StressTestReporter::shared();
    store.setupWithThresholds({0.5}, {"Write Value", "Read Value"});
    vetrix::StressIterationRecord record({{"testNum", platform::foundation::Value(1)}}, {"testNum"});
    store.addFailedResult(record, "Write Value");
    store.addTimingResult(record, 0.5, "Write Value");
    store.addTimeoutResult(record, "Read Value");
    showStressStack(0);
    setState(Screen::kCompleted);
    struct Case {
        std::int64_t section, row;
        const char* title;  // nullptr: nothing opens
    };
    // The analysis row opens without depending on a count, whereas the result rows need at least
    // one entry.
    for (const auto& c : {Case{4, 0, "Failed Writes"}, Case{4, 1, "Theshold-0.500s"}, Case{4, 2, nullptr},
                          Case{4, 3, nullptr}, Case{5, 0, nullptr}, Case{5, 1, nullptr}, Case{5, 2, "Timed Out"},
                          Case{6, 0, "Analysis"}}) {
        SCOPED_TRACE(std::to_string(c.section) + "/" + std::to_string(c.row));
        // The tap itself succeeds on a row that opens nothing; whether a list came up is checked
        // afterwards.
        ASSERT_TRUE(tapRow(c.section, c.row));
        auto list = top<vetrix::StressResultController>();
        if (!c.title) {
            EXPECT_FALSE(list);
            // Nothing was pushed, so there is no screen to go back from.
            continue;
        }
        ASSERT_TRUE(list);
        onMain([&] { EXPECT_EQ(list->navigationItem()->title(), c.title); });
        ASSERT_TRUE(back());
    }
}

// Row 0 of the control section changes meaning with the state: it starts when idle, pauses when
// running, resumes when paused and resets when completed. The same tapRow(3, 0) is therefore a
// different command each time below.
TEST_F(StressMainScreen, RunControlStartsPausesResumesCompletesAndResets) {
    pickLampBrightness(3);
    showStressStack(vetrix::kStressReadWriteByAccessory);
    // Cleared after the screen is up, so the check for a target has to happen when the run is
    // started.
    acc()->setAcc(nullptr);
    // Without its target nothing runs and the screen is idle again.
    ASSERT_TRUE(tapRow(3, 0));
    EXPECT_EQ(state(), Screen::kIdle);
    EXPECT_FALSE(acc()->loopActive());
    // A start the controller refuses (no iterations) leaves it idle too.
    onMain([&] { root->selectTestType(vetrix::kStressReadWriteByCharacteristic); });
    for (const auto& c : all()) c->setNumIterations(0);
    ASSERT_TRUE(tapRow(3, 0));
    EXPECT_EQ(state(), Screen::kIdle);
    for (const auto& c : all()) c->setNumIterations(3);

    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_EQ(state(), Screen::kRunning);
    // The device is kept from going to sleep while a run is in progress.
    EXPECT_TRUE(platform::ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(shown()[3].texts(), (std::vector<std::string>{"Pause Run", "Success Rate", "Completed 0 of 3"}));
    ASSERT_TRUE(runUntil([&] { return shown()[3].rows[2].text == "Completed 1 of 3"; }));
    // One iteration finished and one succeeded, so 1 of 1 is 100.000%.
    EXPECT_EQ(shown()[3].rows[1].detail, "100.000%");

    // Pause: the iteration in progress ends, the loop stops, the counts stay.
    ASSERT_TRUE(tapRow(3, 0));
    EXPECT_EQ(state(), Screen::kPaused);
    // The screen says paused at once, but the controller's loop may still be finishing an
    // iteration. Reading the counts before it stops could catch them changing.
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    const auto paused = shown()[3];
    EXPECT_EQ(paused.texts()[0], "Resume Run");
    // The paused layout has this extra row, which moves "Completed" from row 2 to row 3.
    EXPECT_EQ(paused.texts()[1], "Reset Run");
    // The second iteration ends or never starts, whichever the worker reached.
    EXPECT_TRUE(paused.texts()[3] == "Completed 1 of 3" || paused.texts()[3] == "Completed 2 of 3") << paused.texts()[3];

    // Resume to the end: completed a second after the controller says so.
    ASSERT_TRUE(tapRow(3, 0));
    EXPECT_EQ(state(), Screen::kRunning);
    // Waits for the controller and the displayed count both, so that the next check looks at the
    // short time between the last iteration and the completed state.
    ASSERT_TRUE(runUntil([&] { return !acc()->running() && shown()[3].rows[2].text == "Completed 3 of 3"; }));
    EXPECT_EQ(state(), Screen::kRunning) << "not before a second has passed";
    ASSERT_TRUE(runUntil([&] { return state() == Screen::kCompleted; }, 2));
    EXPECT_EQ(shown()[3].texts(), (std::vector<std::string>{"Reset Run", "Success Rate", "Completed 3 of 3"}));

    // Reset: NO keeps everything, YES forgets the results.
    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "Are you sure you want to forget all results and start over?");
    ASSERT_TRUE(tapAlert("NO"));
    EXPECT_EQ(state(), Screen::kCompleted);
    // The NO answer closed the alert, so the reset has to be asked for again.
    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_TRUE(tapAlert("YES"));
    EXPECT_EQ(state(), Screen::kIdle);
    // Status values are texts, so the count is compared with "0" and not with a number.
    EXPECT_EQ(acc()->getStatus()["completed"], platform::foundation::Value("0"));
    EXPECT_EQ(acc()->numIterations(), 3) << "settings stay";
    EXPECT_EQ(shown()[3].texts(), std::vector<std::string>{"Start Run"});
}

TEST_F(StressMainScreen, AResultListOrTheBackgroundPausesARun) {
    // Far more iterations than the test lets run, so both pauses come while work is left.
    pickLampBrightness(50);
    showStressStack(vetrix::kStressReadWriteByCharacteristic);
    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_EQ(state(), Screen::kRunning);
    ASSERT_TRUE(pumpUntil([&] { return acc()->running(); }, "the first iteration"));
    // Gives the "View Failed Writes" row a count, without which the tap below would open nothing.
    fileFailedWrite();
    reloadNow();
    ASSERT_TRUE(tapRow(4, 0));
    ASSERT_TRUE(top<vetrix::StressResultController>());
    EXPECT_EQ(state(), Screen::kPaused);
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    ASSERT_TRUE(back());
    // Coming back from the list does not resume the run; that takes a tap.
    EXPECT_EQ(shown()[3].rows[0].text, "Resume Run");

    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_EQ(state(), Screen::kRunning);
    // Makes sure an iteration is under way, so that going to the background interrupts a live run.
    ASSERT_TRUE(pumpUntil([&] { return acc()->running(); }, "the resumed run"));
    onMain([] { platform::ui::Application::shared().enterBackground(); });
    EXPECT_EQ(state(), Screen::kPaused);
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    // Fewer than 50 completed shows that the run was stopped part-way and did not simply finish.
    EXPECT_LT(std::stoi(*acc()->getStatus()["completed"].text()), 50);
}

TEST_F(StressMainScreen, ADurationRunRefreshesOnTheClockAndCloseStopsEverything) {
    pickLampBrightness(0);
    // Swaps the real iteration for the fixture's own, so the run does not depend on the lamp
    // answering.
    acc()->setTestMakerForTesting([] { return std::make_shared<stressscreens::SecondIteration>(); });
    for (const auto& c : all()) {
        // Set before the screen is shown; 3600 seconds is what the status row prints as "1h, 0s".
        c->setDurationMode(true);
        c->setTimeDuration(3600);
    }
    showStressStack(vetrix::kStressReadWriteByCharacteristic);
    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_EQ(state(), Screen::kRunning);
    onMain([&] {
        // A fatal check inside a lambda leaves only the lambda. That is enough to protect the two
        // uses of the timer below it, but the test itself goes on.
        ASSERT_TRUE(root->refreshTimer);
        EXPECT_TRUE(root->refreshTimer->repeats());
        EXPECT_DOUBLE_EQ(root->refreshTimer->timeInterval(), 5.0);
    });
    EXPECT_EQ(shown()[3].rows[2].text, "Completed 0s of 1h, 0s");
    // The timer's tick takes a new snapshot: shown after a forgotten one.
    acc()->abortRun();
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    // An empty status has no text for "total", which makes the arrival of a new snapshot visible.
    onMain([&] { root->currentStatus = vetrix::StressRunStatus(); });
    // Exactly one interval of the 5-second timer.
    advance(5);
    ASSERT_TRUE(pumpUntil([&] { return root->currentStatus["total"].text() != nullptr; }, "a refresh tick"));

    ASSERT_TRUE(tapBar("Close"));
    // Closing lets the device sleep again, the counterpart of what starting a run does.
    EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    onMain([&] { EXPECT_FALSE(root->refreshTimer); });
    for (const auto& c : all()) {
        EXPECT_FALSE(c->loopActive());
        // "nan" is the success rate when no iteration has finished, so each controller was reset
        // as well as stopped.
        EXPECT_EQ(c->getStatus()["success"], platform::foundation::Value("nan"));
    }
}

TEST_F(StressMainScreen, LogButtonsFollowTheLogFileShareAndDelete) {
    const auto log = vetrix::Model::sharedInstance().getPathToLogs();
    // A log left from before would enable the buttons at once. Removing a file that does not exist
    // is not an error.
    std::filesystem::remove(log);
    pickLampBrightness(50);
    showStressStack(vetrix::kStressReadWriteByCharacteristic);
    EXPECT_EQ(logButtons(), (std::vector<bool>{false, false}));
    // Starting the run creates the log, so the buttons change while the screen is open and not
    // only when it is built.
    ASSERT_TRUE(tapRow(3, 0));
    ASSERT_TRUE(std::filesystem::exists(log)) << "the settings line";
    EXPECT_EQ(logButtons(), (std::vector<bool>{true, true}));

    // Share while running: paused, the file and the capture activity, none of the excluded types.
    ASSERT_TRUE(tapBar("stress.button.Share"));
    EXPECT_EQ(state(), Screen::kPaused);
    std::shared_ptr<platform::ui::ActivityViewController> sheet;
    // The cast gives null if something other than the share sheet is in front, which the next
    // check catches.
    onMain([&] { sheet = std::dynamic_pointer_cast<platform::ui::ActivityViewController>(window->visibleViewController()); });
    ASSERT_TRUE(sheet);
    onMain([&] {
        ASSERT_EQ(sheet->activityItems().size(), 1u);
        ASSERT_TRUE(sheet->activityItems()[0].url());
        EXPECT_EQ(sheet->activityItems()[0].url()->text, "file://" + log.string());
        const auto types = sheet->availableActivityTypes();
        const auto titles = sheet->availableActivityTitles();
        // The capture activity is looked up by its title, while the excluded system activities
        // below are looked up by type.
        EXPECT_NE(std::find(titles.begin(), titles.end(), "Capture Wrenlog"), titles.end());
        for (const char* excluded : {platform::ui::ActivityType::Print, platform::ui::ActivityType::AssignToContact,
                                     platform::ui::ActivityType::SaveToCameraRoll, platform::ui::ActivityType::AddToReadingList,
                                     platform::ui::ActivityType::PostToFlickr, platform::ui::ActivityType::PostToVimeo})
            EXPECT_EQ(std::find(types.begin(), types.end(), excluded), types.end()) << excluded;
        // The sheet has to be gone before the control row behind it can be tapped.
        EXPECT_TRUE(sheet->userCancel());
    });
    // Lets the paused loop end before the run is resumed.
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    ASSERT_TRUE(tapRow(3, 0));  // "Resume Run"
    EXPECT_EQ(state(), Screen::kRunning);

    // Delete: Cancel keeps the file (the run stays paused), Delete removes it.
    ASSERT_TRUE(tapBar("stress.button.Delete"));
    // The run pauses as soon as the question is asked, before any answer, so even Cancel leaves it
    // paused.
    EXPECT_EQ(state(), Screen::kPaused);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), "Delete Logs?");
    EXPECT_EQ(alert()->message(),
              "Are you sure you want to delete the stress logs from your device?  This is not reversible.");
    ASSERT_TRUE(tapAlert("Cancel"));
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(logButtons(), (std::vector<bool>{true, true}));
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
    // Asked a second time with the run already paused and its loop ended, so nothing writes to the
    // log as it is deleted.
    ASSERT_TRUE(tapBar("stress.button.Delete"));
    ASSERT_TRUE(tapAlert("Delete"));
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(logButtons(), (std::vector<bool>{false, false}));

    // The next start writes the file again and enables both.
    ASSERT_TRUE(tapRow(3, 1));  // "Reset Run"
    ASSERT_TRUE(tapAlert("YES"));
    ASSERT_TRUE(tapRow(3, 0));
    EXPECT_EQ(state(), Screen::kRunning);
    EXPECT_EQ(logButtons(), (std::vector<bool>{true, true}));
    ASSERT_TRUE(tapBar("Close"));
    // Waits for the loop to end so that no work outlives the test.
    ASSERT_TRUE(runUntil([&] { return !acc()->loopActive(); }));
}

}  // namespace
