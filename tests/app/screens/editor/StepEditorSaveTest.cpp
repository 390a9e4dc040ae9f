// The step editor's switches and steppers, the checks of Save, change detection, Save and Cancel.
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/editor/StepEditorFixture.h"

namespace editortest {
namespace {

using Alert = std::optional<std::pair<std::string, std::string>>;

// Adds nothing to the fixture but a suite name of its own. Where a check depends on a change
// report, the test calls drain() between the onMain block that edits and the one that looks at the
// result.
class StepEditorSaveTest : public StepEditorFixture {};

// The rows fix the order of the checks: time-out, then setup code, then iterations. With "59",
// "1014800" and 0 all three are bad, yet only the time-out alert is expected. Global settings
// switch off the first two checks but not the third, and application type 0 switches off all
// three, so even 0 iterations are stored.
TEST_F(StepEditorSaveTest, SaveChecksTheValuesBeforeItCommits) {
    const Alert saved;
    const Alert timeout{{"Increase Timeout", "Please enter a timeout value greater than or equal to 60 seconds."}};
    const Alert code{{"Setup code invalid", "Please enter a 8 digit numeric setup code"}};
    const Alert iterations{{"Increase iterations count", "Please enter iteration count greater than or equal to 1"}};
    // Two ways of having no value: the marker is an ordinary stored string, while none is a
    // parameter whose value is missing. The rows let both pass as a time-out and refuse both as a
    // setup code.
    const std::optional<std::string> unset = std::string("argument-is-nil"), none;
    struct Case {
        const char* name;
        std::int32_t appType;
        bool globalSettings;
        // The outer optional says whether the parameter exists, the inner one what it holds. A row
        // that passes none gets a full outer and an empty inner optional; one that passes
        // std::nullopt gets an empty outer one, and no parameter is added.
        std::optional<std::optional<std::string>> timeout;  // absent: no such parameter
        std::optional<std::optional<std::string>> setupCode;
        std::int64_t iterations;
        Alert alert;
    };
    // The odd time-outs show how the text is read: " +75s" passes as 75, "abc" fails like a number
    // that is too small, and a number beyond 64 bits counts as large or small by its sign instead
    // of wrapping round.
    const Case cases[] = {
        {"time-out 59", 2, false, "59", "10148001", 1, timeout},
        {"time-out 60", 2, false, "60", "10148001", 1, saved},
        {"time-out unset", 2, false, unset, "10148001", 1, saved},
        {"time-out not a number", 2, false, "abc", "10148001", 1, timeout},
        // Its row stores the unset marker for an absent value when it is built.
        {"time-out without a value", 2, false, none, "10148001", 1, saved},
        {"no time-out", 2, false, std::nullopt, "10148001", 1, saved},
        {"time-out with blanks and a sign", 2, false, " +75s", "10148001", 1, saved},
        {"time-out past the 64-bit range", 2, false, "99999999999999999999", "10148001", 1, saved},
        {"time-out below the 64-bit range", 2, false, "-99999999999999999999", "10148001", 1, timeout},
        {"seven digits", 2, false, "60", "1014800", 1, code},
        {"a letter", 2, false, "60", "1014800a", 1, code},
        {"setup code unset", 2, false, "60", unset, 1, code},
        {"setup code without a value", 2, false, "60", none, 1, code},
        {"no setup code", 2, false, "60", std::nullopt, 1, saved},
        {"the time-out is checked first", 2, false, "59", "1014800", 0, timeout},
        {"no iterations", 2, false, "60", "10148001", 0, iterations},
        {"global settings on: values not checked", 2, true, "59", "1014800", 1, saved},
        {"global settings on: iterations checked", 2, true, "59", "1014800", 0, iterations},
        {"another application type", 0, false, "59", "1014800", 0, saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The global data is one shared object, so every row sets both values itself; otherwise a
        // row would run with what the row before it left.
        trelmo::DMGlobalData::sharedInstance().setAppType(c.appType);
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(c.globalSettings);
        Parameters parameters{{"name", "Lamp"}};
        if (c.timeout) parameters.emplace_back("withTimeout", *c.timeout);
        if (c.setupCode) parameters.emplace_back("password", *c.setupCode);
        // Adds a contradicting second time-out to the rows with "60". If Save took the later 59,
        // the rows that expect a save would get the time-out alert instead.
        if (c.timeout && *c.timeout == std::optional<std::string>("60"))
            parameters.emplace_back("withTimeout", "59");  // only the first of the name counts
        auto step = storeStep(2, parameters);
        auto editor = present(step);
        onMain([&] {
            // The count at load is 3 and the rows use only 0 and 1, so the stored count tells
            // afterwards whether the save went through.
            editor->testHeader()->setIterations(c.iterations);
            // This edit outlasts the reset of a refused count to 3, so an edit is still pending in
            // the iteration rows too when hasChanges() is checked.
            editor->testHeader()->setNotes(std::string("edited"));
        });
        drain();  // the edits' report enables Save
        onMain([&] {
            // A failed ASSERT returns from the lambda only; the test itself goes on after onMain.
            ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Save"));
            EXPECT_EQ(shownAlert(), c.alert);
        });
        // After a successful save the editor has closed itself, so there is no alert to answer and
        // nothing to dismiss, and the row ends here.
        if (!c.alert) {
            onMain([&] { EXPECT_FALSE(editorOpen()); });
            EXPECT_EQ(storedIterations(step), c.iterations) << "saved";
            continue;
        }
        onMain([&] {
            EXPECT_TRUE(editor->testHeader()->managedObjectContext()->hasChanges()) << "the edits stay pending";
            // Comparing with the iterations alert picks the rows refused for their count. There
            // both the header and the text field in section 4, row 3 must show 3 again, not the
            // refused 0.
            if (c.alert == iterations) {
                EXPECT_EQ(editor->testHeader()->iterations(), 3) << "the count at load is back";
                EXPECT_EQ(firstOf<platform::ui::TextField>(*cellAt(editor, 4, 3))->text(), "3");
            }
            // OK closes the alert alone. The editor stays presented, so the row dismisses it below
            // before the next row presents its own.
            ASSERT_TRUE(platform::ui::Driver(window).tapAlertAction("OK"));
        });
        drain();
        onMain([&] {
            EXPECT_TRUE(editorOpen()) << "the editor stays open";
            screen->dismissViewControllerAnimated(false);
        });
        EXPECT_EQ(storedIterations(step), 3) << "nothing stored";
    }
}

// Cancel asks for some edits and drops others without a word. With application type 2 a changed
// name asks but a changed toHome does not; with type 0 the same change of name does not ask, while
// stop on fail does.
TEST_F(StepEditorSaveTest, CancelAsksOnlyForDetectedChangesAndAlwaysRollsBack) {
    using Edit = std::function<void(TestDetailsTableViewController&)>;
    // Looks a parameter up by position: 0 is name and 1 is toHome, in the order the loop below
    // stores them. Changing that order would swap the meaning of the rows.
    auto parameter = [](TestDetailsTableViewController& e, std::size_t i) {
        return e.testHeader()->test()->testAPIParameters()[i];
    };
    struct Case {
        const char* name;
        std::int32_t appType;
        Edit edit;
        bool asks;
    };
    const Case cases[] = {
        {"nothing", 2, [](auto&) {}, false},
        {"the home only", 2, [&](auto& e) { parameter(e, 1)->setValue(std::string("Other Home")); }, false},
        {"the expected value only", 2,
         [](auto& e) { e.testHeader()->test()->setExpected(archived(Value(false))); }, false},
        {"the verification flag only", 2, [](auto& e) { e.testHeader()->test()->setVerificationDisabled(true); },
         false},
        {"iterations changed and back", 2,
         [](auto& e) {
             // The count ends at the 3 it was loaded with, so detection has to compare values;
             // having been written to is not enough to make Cancel ask.
             e.testHeader()->setIterations(5);
             e.testHeader()->setIterations(3);
         },
         false},
        {"the iteration count", 2, [](auto& e) { e.testHeader()->setIterations(4); }, true},
        {"a parameter", 2, [&](auto& e) { parameter(e, 0)->setValue(std::string("Desk Lamp")); }, true},
        {"another type: a parameter", 0, [&](auto& e) { parameter(e, 0)->setValue(std::string("Desk Lamp")); },
         false},
        {"another type: stop on fail", 0, [](auto& e) { e.testHeader()->setStopOnFail(true); }, true},
    };
    for (const auto& c : cases) {
        for (const char* answer : {"Cancel", "Discard Changes"}) {
            // Without an alert there is no answer to choose, so a row that does not ask runs once,
            // under the label "Discard Changes". A row that asks runs twice.
            if (!c.asks && std::string(answer) == "Cancel") continue;
            SCOPED_TRACE(std::string(c.name) + ", " + answer);
            trelmo::DMGlobalData::sharedInstance().setAppType(c.appType);
            // Stored anew for every pass, so an edit kept or dropped in one pass cannot change
            // what the next one starts from.
            auto step = storeStep(2, {{"name", "Lamp"}, {"toHome", "Home"}}, true);
            auto editor = present(step);
            onMain([&] {
                c.edit(*editor);
                ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Cancel"));
                if (c.asks) {
                    EXPECT_EQ(shownAlert(), Alert({"Discard changes?",
                                                   "You have unsaved changes, are you sure you want to discard?"}));
                    ASSERT_TRUE(platform::ui::Driver(window).tapAlertAction(answer));
                }
            });
            drain();
            onMain([&] {
                // The editor stays only if the alert was shown and answered with Cancel. In the
                // other passes it closes and its context must hold no changes, also where Cancel
                // did not ask.
                const bool kept = c.asks && std::string(answer) == "Cancel";
                EXPECT_EQ(editorOpen(), kept);
                EXPECT_EQ(editor->testHeader()->managedObjectContext()->hasChanges(),
                          kept && std::string(c.name) != "nothing")
                    << "every edit goes unless the user keeps the editor";
                // Closes the editor the user chose to keep, so that the next pass can present
                // another.
                if (kept) screen->dismissViewControllerAnimated(false);
            });
        }
    }
}

// Save meets a conflict: the editor and another screen have changed the same header, though
// different attributes of it. The save has to fail as a whole, leaving 7 in the editor and 3 in
// the store.
TEST_F(StepEditorSaveTest, AFailedSaveKeepsTheEditorOpenWithItsEdits) {
    auto step = storeStep(2);
    auto editor = present(step);
    onMain([&] {
        // The order matters. The editor's context has loaded and changed the header before the
        // rename is saved, so its own save later finds a stored record newer than the one it
        // started from.
        editor->testHeader()->setIterations(7);
        // Another screen changes the same header in the store meanwhile.
        step->setName(std::string("Renamed elsewhere"));
        save();
    });
    drain();
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Save"));
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->first, "Error");
        // Only a part of the message is compared; the text around it may change without breaking
        // the test.
        EXPECT_NE(alert->second.find("could not be saved"), std::string::npos) << alert->second;
        ASSERT_TRUE(platform::ui::Driver(window).tapAlertAction("OK"));
    });
    drain();
    onMain([&] {
        EXPECT_TRUE(editorOpen());
        EXPECT_EQ(editor->testHeader()->iterations(), 7) << "the edit is still there";
    });
    EXPECT_EQ(storedIterations(step), 3);
}

// What a switch or stepper writes, by its tag.
TEST_F(StepEditorSaveTest, SwitchesAndSteppersWriteByTag) {
    // The order of the parameters matters: tag 4000 writes to name, the first, and tag 4001 to
    // count, the second.
    auto step = storeStep(2, {{"name", "Lamp"}, {"count", "1"}}, true);
    trelmo::DMGlobalData::sharedInstance().setAppType(0);  // every general row on screen
    auto editor = present(step);
    struct Case {
        const char* name;
        // The tags fit 1000 times the section plus one, plus the row: 5003 is section 4, row 3,
        // the iterations field, and 4001 is section 3, row 1, the second parameter.
        std::int64_t tag;
        bool isSwitch;
        double value;  // the switch's state or the stepper's value
        // Run after the handler, so it reads the header as the handler left it and not a value
        // taken when the table was built.
        std::function<std::string()> stored;
        std::string expected;
        std::string shown;  // the row's field afterwards, when it has one
    };
    auto header = [&] { return editor->testHeader(); };
    // Keeps three states apart, so a flag that was never written shows as "(none)" and cannot pass
    // for "off".
    auto flag = [](std::optional<bool> b) { return std::string(!b ? "(none)" : *b ? "on" : "off"); };
    auto parameterValue = [&](std::size_t i) {
        return header()->test()->testAPIParameters()[i]->value().value_or("(none)");
    };
    // The rows run in order on one editor and build on each other. "ononon" holds only because the
    // three rows before it turned those flags on, and the switch with tag 5008 must leave them so.
    // The stepper value 2.7 is stored as 2, cut off and not rounded.
    const Case cases[] = {
        {"expected value", 2000, true, 1,
         [&] {
             auto v = trelmo::test_utilities::unarchiveScalar(*header()->test()->expected());
             return flag(v ? v->boolean() : std::nullopt);
         },
         "on", ""},
        {"parameter switch on", 4000, true, 1, [&] { return parameterValue(0); }, "YES", ""},
        {"parameter switch off", 4000, true, 0, [&] { return parameterValue(0); }, "NO", ""},
        {"stop on fail", 5005, true, 1, [&] { return flag(header()->stopOnFail()); }, "on", ""},
        {"automatic logging", 5006, true, 1, [&] { return flag(header()->autoLogging()); }, "on", ""},
        {"dump logs on fail", 5007, true, 1, [&] { return flag(header()->dumpLogOnFail()); }, "on", ""},
        {"a switch of another row changes nothing", 5008, true, 0,
         [&] { return flag(header()->stopOnFail()) + flag(header()->autoLogging()) + flag(header()->dumpLogOnFail()); },
         "ononon", ""},
        {"iterations", 5003, false, 6, [&] { return std::to_string(*header()->iterations()); }, "6", "6"},
        {"stop-on-fail count", 5004, false, 2.7, [&] { return std::to_string(*header()->stopOnFailCount()); }, "2",
         "2"},
        {"parameter stepper", 4001, false, 9, [&] { return parameterValue(1); }, "9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            if (c.isSwitch) {
                // The control is made here and belongs to no row, so the handler can go only by
                // its tag and state.
                auto toggle = std::make_shared<platform::ui::Switch>();
                toggle->setOn(c.value != 0);
                toggle->setTag(c.tag);
                editor->handleSettingSwitchToggle(toggle);
            } else {
                auto stepper = std::make_shared<platform::ui::Stepper>();
                stepper->setValue(c.value);
                stepper->setTag(c.tag);
                editor->handleStepperValueChangeToggle(stepper);
            }
            EXPECT_EQ(c.stored(), c.expected);
            // Only the two count steppers name a text to look for; for them the field in the
            // tagged row must follow the stored value.
            if (!c.shown.empty()) {
                const auto [section, row] = TestDetailsTableViewController::sectionAndRowOfTag(c.tag);
                EXPECT_EQ(firstOf<platform::ui::TextField>(*cellAt(editor, section, row))->text(), c.shown);
            }
        });
    }
}

}  // namespace
}  // namespace editortest
