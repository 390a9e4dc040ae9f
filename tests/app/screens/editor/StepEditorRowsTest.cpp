// The step editor's rows: the dispatcher, the description and iteration-results rows, the setting
// rows of the "General" section (built, stored back, enabled, wired) and what the state of the
// test does to a built row.
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TableViewCell.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/TestUtilities.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/editor/StepEditorFixture.h"

namespace editortest {
namespace {

using Settings = vetrix::TableViewCell;
namespace ui = platform::ui;

// Exercises the editor's rows over steps that the fixture stores and presents in a live editor.
// Rows come by two paths: settingRow calls the static builder alone, so a cell shows what the
// builder decides, while cellAt and configureCell go through the editor, which also applies the
// state of the test. Views and stored objects are touched inside onMain blocks; storeStep, present
// and enums are called outside them. The usual order is to store a step, present its editor,
// change the header or a flag, and only then build the row to be checked.
class StepEditorRowsTest : public StepEditorFixture {
protected:
    // The run-setting enumerations, each with two values.
    TestDetailsTableViewController::Enums enums() {
        // Filled by reference inside the block and returned after it, so this relies on onMain
        // having run the block by the time it returns.
        TestDetailsTableViewController::Enums out;
        onMain([&] {
            // Each tuple is an enumeration name followed by two pairs of stored name and display
            // text. "None" and "Failure" are also the fallback texts of their rows, so only a
            // second value, such as "Previous Passed or Warning", proves that a display text was
            // looked up.
            const std::vector<std::tuple<const char*, const char*, const char*, const char*, const char*>> rows = {
                {"DumpFrequency", "kLogDumpFrequencyNone", "None", "kLogDumpFrequencyAlways", "Every Time"},
                {"HandleFailureAs", "kHandleFailureAsFailure", "Failure", "kHandleFailureAsWarning", "Warning"},
                {"RunIf", "kRunIfAlways", "Always", "kRunIfPreviousPassOrWarning", "Previous Passed or Warning"}};
            for (const auto& [name, n1, d1, n2, d2] : rows) {
                auto e = insert<trelmo::APIParameterEnum>();
                e->setName(std::string(name));
                // The header stores the first half of a pair and the row shows the second:
                // kRunIfPreviousPassOrWarning is stored, "Previous Passed or Warning" is shown.
                for (auto [n, d] : {std::pair{n1, d1}, std::pair{n2, d2}}) {
                    auto v = insert<trelmo::APIParameterEnumValue>();
                    v->setName(std::string(n));
                    v->setDisplay(std::string(d));
                    e->addEnumvaluesObject(v);
                }
                out.push_back(e);
            }
            save();
        });
        return out;
    }
    // The setting row of `type` for the header, built into the editor's table.
    std::shared_ptr<ui::TableViewCell> settingRow(const EditorPtr& editor, std::int64_t type,
                                                  const HeaderPtr& header,
                                                  const TestDetailsTableViewController::Enums& testEnums,
                                                  const std::shared_ptr<ui::Responder>& delegate) {
        // Section 4 is the general section and a setting's type doubles as its row there, so type
        // 3 here is the same setting as cellAt(editor, 4, 3). The editor's own finishing is
        // skipped, which leaves the controls enabled or disabled as the builder made them.
        return Settings::tableViewCellForType(type, IndexPath{4, type}, *editor->tableView(), header, testEnums,
                                              delegate);
    }
    // A missing field gets a text of its own because several cases expect an empty field;
    // returning "" for both would hide a row built without one.
    static std::string fieldText(ui::TableViewCell& cell) {
        auto f = firstOf<ui::TextField>(cell);
        return f ? f->text() : "(no field)";
    }
};

TEST_F(StepEditorRowsTest, TheDispatcherBuildsEachSectionsRow) {
    // The app type sits in a shared instance, so it is set here instead of relying on whatever
    // value is already there.
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    StepShape shape;
    shape.status = 0;
    shape.expected = true;
    shape.parameters = {{"name", "Lamp"}};
    auto named = storeStep(shape);
    auto unnamed = storeStep(shape);
    onMain([&] {
        named->setName(std::string("Read Brightness"));
        named->setDesc(std::string("Reads the brightness."));
        // A step without a name must give the bare identifier "Add Test", with no trailing blank,
        // and an empty name label.
        unnamed->setName(std::nullopt);
        save();
    });
    for (const auto& [step, identifier] : {std::pair{named, "Add Test Read Brightness"}, std::pair{unnamed, "Add Test"}}) {
        auto editor = present(step);
        onMain([&] {
            auto description = std::dynamic_pointer_cast<vetrix::TestCaseTableViewCell>(cellAt(editor, 0, 0));
            // A failed ASSERT returns only from the lambda it stands in, so the test goes on after
            // the onMain block.
            ASSERT_TRUE(description);
            EXPECT_EQ(description->accessibilityIdentifier(), identifier);
            EXPECT_EQ(description->nameLabel.lock()->text(), step->name().value_or(""));
            EXPECT_EQ(description->usageLabel.lock()->text(), step->desc().value_or(""));
            EXPECT_EQ(cellAt(editor, 2, 0)->tag(), 0);
            // A section past the general one: a plain row with nothing in it.
            auto plain = editor->configureCell(IndexPath{5, 0});
            EXPECT_EQ(plain->className(), "TableViewCell");
            EXPECT_TRUE(plain->contentView()->subviews().empty());
            // Closed before the loop presents the editor of the next step on the same screen.
            screen->dismissViewControllerAnimated(false);
        });
    }

    // Rows of a test that is scheduled or running show their labels and controls disabled; the
    // verification row takes no touches.  Only the direct subviews of a row's content are set.
    auto editor = present(named);
    onMain([&] {
        // The flag has to be set before the rows are configured, because configureCell applies it
        // to the cells it returns.
        editor->setIsTestCompleteOrNotScheduled(false);
        for (std::int64_t section : {0, 1, 2, 3}) {
            auto cell = editor->configureCell(IndexPath{section, 0});
            for (const auto& view : cell->contentView()->subviews()) {
                if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) {
                    EXPECT_FALSE(label->isEnabled());
                }
                if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
                    EXPECT_FALSE(control->isEnabled());
                }
            }
            EXPECT_EQ(cell->isUserInteractionEnabled(), section != 1) << "section " << section;
        }
        // One switch lies directly in the content view and one a level deeper. Disabling the cell
        // turns off the first and leaves the second enabled, which pins down that the call does
        // not descend into containers.
        ui::TableViewCell cell;
        auto direct = std::make_shared<ui::Switch>();
        auto holder = std::make_shared<ui::View>();
        auto nested = std::make_shared<ui::Switch>();
        holder->addSubview(nested);
        cell.contentView()->addSubview(direct);
        cell.contentView()->addSubview(holder);
        TestDetailsTableViewController::setDirectSubviewsEnabled(cell, false);
        EXPECT_FALSE(direct->isEnabled());
        EXPECT_TRUE(nested->isEnabled());
    });
}

// Types 0 and 1 are labelled by the header they are given: the root yields "Test Name" and "Test
// Description", the step's own header "Group Name" and "Description". The remaining types are
// checked on the editor's header only.
TEST_F(StepEditorRowsTest, SettingRowsShowTheHeader) {
    auto step = storeStep(2);
    auto testEnums = enums();
    auto editor = present(step);
    HeaderPtr root;
    onMain([&] {
        root = trelmo::TestUtilities::fetchRootHeaderWithIdentifier(*step->rootIdentifier());
        auto copy = editor->testHeader();
        // Notes hold parts joined by "---" and the row shows the first alone, so this must appear
        // as "First".
        copy->setNotes(std::string("First---Second"));
        copy->setRunIf(std::string("kRunIfPreviousPassOrWarning"));
        // Matches neither value that enums() stores for HandleFailureAs, which forces the row onto
        // its fallback.
        copy->setHandleFailureAs(std::string("kHandleFailureAsSomethingElse"));
        copy->setStopOnFailCount(2);
        copy->setAutoLogging(true);
    });
    struct Case {
        std::int64_t type;
        bool root;
        std::string label;
        std::string shown;  // the field's text, "on"/"off" for a switch
    };
    // The names "Root" and "Pair" and the count of 3 are not set in this test; they come with the
    // stored step, so a change to the fixture's defaults shows up here.
    const Case cases[] = {
        {0, true, "Test Name", "Root"},
        {1, true, "Test Description", ""},
        {0, false, "Group Name", "Pair"},
        {1, false, "Description", ""},
        {2, false, "Notes", "First"},
        {3, false, "Number of Iterations", "3"},
        {4, false, "Stop On Fail Count", "2"},
        {5, false, "Stop On Fail", "off"},
        {6, false, "Automatic Logging", "on"},
        {7, false, "Dump Logs On Fail", "off"},
        {8, false, "Log Dump Frequency", "None"},         // nothing stored: the fallback
        {9, false, "Handle Failure As", "Failure"},       // no value of that name: the fallback
        {10, false, "Run If", "Previous Passed or Warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        onMain([&] {
            auto cell = settingRow(editor, c.type, c.root ? root : editor->testHeader(), testEnums, editor);
            ASSERT_TRUE(cell);
            EXPECT_EQ(firstOf<ui::Label>(*cell)->text(), c.label);
            // A switch is looked for first, and a row without one is read through its text field.
            if (auto toggle = firstOf<ui::Switch>(*cell)) {
                EXPECT_EQ(toggle->isOn() ? "on" : "off", c.shown);
            } else {
                EXPECT_EQ(fieldText(*cell), c.shown);
            }
            // Controls carry their setting's type in the tag, offset by 5000: the iterations
            // stepper, type 3, has tag 5003.
            for (const auto& view : cell->contentView()->subviews()) {
                if (std::dynamic_pointer_cast<ui::Control>(view)) {
                    EXPECT_EQ(view->tag(), 5000 + c.type);
                }
            }
        });
    }
    // The header still holds kRunIfPreviousPassOrWarning from above, yet the row shows "Always": a
    // stored name without an enumeration to look it up in is not displayed raw.
    onMain([&] {
        // Without enumerations the enumerated rows show their fallbacks.
        for (auto [type, fallback] : {std::pair{8, "None"}, std::pair{9, "Failure"}, std::pair{10, "Always"}})
            EXPECT_EQ(fieldText(*settingRow(editor, type, editor->testHeader(), {}, editor)), fallback);
        // The iterations row: its stepper stands at the count, no lower than 1.
        auto stepper = firstOf<ui::Stepper>(*settingRow(editor, 3, editor->testHeader(), {}, editor));
        EXPECT_EQ(stepper->value(), 3);
        EXPECT_EQ(stepper->minimumValue(), 1);
        // Zero is allowed for the stop-on-fail count, unlike for the iterations.
        EXPECT_EQ(firstOf<ui::Stepper>(*settingRow(editor, 4, editor->testHeader(), {}, editor))->minimumValue(), 0);
        // The types run from 0 to 10, so 11 is the first one past the end; the builder answers
        // with a null cell.
        EXPECT_FALSE(settingRow(editor, 11, editor->testHeader(), {}, editor)) << "no such type";
        // Notes stored as "nil" show empty.
        step->setNotes(std::string("nil---Second"));
        // The step itself serves as the header here, not the editor's testHeader(), because the
        // notes were set on the step.
        EXPECT_EQ(fieldText(*settingRow(editor, 2, step, {}, editor)), "");
    });
}

// No line here creates the repeat record; presenting the editor is expected to have done so, which
// is why it is looked up before settingRow is called.
TEST_F(StepEditorRowsTest, BuildingTheIterationsRowMakesTheRepeatRecord) {
    auto step = storeStep(2);
    auto editor = present(step);
    onMain([&] {
        auto repeat = trelmo::TestUtilities::fetchParameterFor(step, trelmo::TestUtilities::kParameterKindRepeat, false);
        ASSERT_TRUE(repeat) << "the editor built the row when it showed";
        // The custom name goes in before the row is built, since the label's colour is expected to
        // follow the record.
        repeat->setCustomInputName(std::string("Loops"));
        save();
        auto label = firstOf<ui::Label>(*settingRow(editor, 3, editor->testHeader(), {}, editor));
        EXPECT_EQ(label->textColor(), trelmo::TestUtilities::nameLabelColorForParameter(repeat)) << "blue";
        // Needed beside the equality above, which would also hold if both colours were black.
        EXPECT_NE(label->textColor(), ui::Color::blackColor());
        EXPECT_EQ(cellAt(editor, 4, 3)->contentView()->subviews().front()->tag(), 1118);
    });
}

// Each case writes one value through updateValueIntoDataModel and reads the same field back from
// the header, with no row or control involved.
TEST_F(StepEditorRowsTest, EditedValuesAreStoredIntoTheHeader) {
    auto step = storeStep(2);
    auto editor = present(step);
    struct Case {
        const char* name;
        std::optional<std::string> notesBefore;
        std::int64_t type;
        Value value;
        std::function<std::string(const HeaderPtr&)> read;
        std::string stored;
    };
    // The readers turn an unset field into "(none)" or -1, so it cannot be mistaken for a stored
    // "nil" or 0.
    auto notes = [](const HeaderPtr& h) { return h->notes().value_or("(none)"); };
    auto iterations = [](const HeaderPtr& h) { return std::to_string(h->iterations().value_or(-1)); };
    // Empty notes are written as the word nil, which the notes row shows as empty again. A count
    // given as text takes its leading number: " 12 runs" skips the blank, stops after the digits
    // and stores 12, while "x" has no digits and stores 0.
    const Case cases[] = {
        {"notes: the first part replaced", "A---B", 2, Value("C"), notes, "C---B"},
        {"notes: the empty text", "A---B", 2, Value(""), notes, "nil---B"},
        {"notes: none before", std::nullopt, 2, Value("C"), notes, "C"},
        {"notes: none before, the empty text", std::nullopt, 2, Value(""), notes, "nil"},
        {"iterations from a text", std::nullopt, 3, Value("5"), iterations, "5"},
        {"iterations from text without a number", std::nullopt, 3, Value("x"), iterations, "0"},
        {"iterations from a number", std::nullopt, 3, Value(std::int64_t{8}), iterations, "8"},
        {"stop-on-fail count", std::nullopt, 4, Value(" 12 runs"),
         [](const HeaderPtr& h) { return std::to_string(h->stopOnFailCount().value_or(-1)); }, "12"},
        {"name", std::nullopt, 0, Value("Pair Again"), [](const HeaderPtr& h) { return h->name().value_or(""); },
         "Pair Again"},
        {"dump logs on fail", std::nullopt, 7, Value(true),
         [](const HeaderPtr& h) { return std::string(h->dumpLogOnFail().value_or(false) ? "on" : "off"); }, "on"},
        {"run if", std::nullopt, 10, Value("kRunIfPreviousFailOrSkip"),
         [](const HeaderPtr& h) { return h->runIf().value_or(""); }, "kRunIfPreviousFailOrSkip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            // All cases share one header. Only the notes are reset each time; the three iterations
            // cases expect 5, 0 and 8, so a value left by the previous case cannot pass for the
            // new one.
            auto header = editor->testHeader();
            header->setNotes(c.notesBefore);
            Settings::updateValueIntoDataModel(c.value, c.type, IndexPath{4, c.type}, *editor->tableView(), header);
            EXPECT_EQ(c.read(header), c.stored);
        });
    }
    onMain([&] {
        // These strings equal the enumeration names that enums() stores. A type without an
        // enumeration gives no name, and an empty list gives a null enumeration instead of
        // failing.
        EXPECT_EQ(Settings::stringForTestHeaderCellType(8), "DumpFrequency");
        EXPECT_EQ(Settings::stringForTestHeaderCellType(9), "HandleFailureAs");
        EXPECT_EQ(Settings::stringForTestHeaderCellType(10), "RunIf");
        EXPECT_EQ(Settings::stringForTestHeaderCellType(3), std::nullopt);
        EXPECT_FALSE(Settings::testEnumForHeaderCellType(10, {}));
    });
}

// Which setting controls are enabled: as the rows are built (by installation), then as the state
// of the root decides when the editor finishes them.
TEST_F(StepEditorRowsTest, TheEnablingMatrix) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    // Per type: its controls enabled as built outside an internal installation.
    const std::map<std::int64_t, bool> builtEnabled = {{0, false}, {1, false}, {2, true},  {3, true},
                                                       {4, false}, {5, false}, {6, true},  {7, false},
                                                       {8, false}, {9, false}, {10, false}};
    auto step = storeStep(2);
    auto editor = present(step);
    // Returns one flag per control lying directly in the content view, so a row with both a text
    // field and a stepper has both checked; labels are ignored.
    auto controlsEnabled = [](ui::TableViewCell& cell) {
        std::vector<bool> out;
        for (const auto& view : cell.contentView()->subviews())
            if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) out.push_back(control->isEnabled());
        return out;
    };
    for (bool internal : {false, true}) {
        // Set before the rows are built, because the builder reads it then. Type 0, for example,
        // comes out disabled in the first pass and enabled in the second, while type 2 is enabled
        // in both.
        setInternal(internal);
        onMain([&] {
            for (const auto& [type, enabled] : builtEnabled) {
                auto cell = settingRow(editor, type, editor->testHeader(), {}, editor);
                for (bool e : controlsEnabled(*cell))
                    EXPECT_EQ(e, internal || enabled) << "type " << type << (internal ? ", internal" : "");
            }
        });
    }
    // Put back so that the editors presented below finish their rows outside an internal
    // installation.
    setInternal(false);

    // Finished rows of the general section, by the root's state and what the opener said.
    struct Case {
        const char* name;
        std::int64_t rootStatus;
        // Three states, not two: for a running root, an unset flag disables all the rows, while an
        // explicit false enables all eleven.
        std::optional<bool> readOnly;  // as the opener set it
        std::vector<std::int64_t> enabledRows;
    };
    // Finishing can enable what the builder left disabled: rows 4, 9 and 10 are built disabled but
    // end up enabled for a root that is not scheduled. Read-only leaves 2, 3 and 6, the same rows
    // that builtEnabled marks true.
    const Case cases[] = {
        {"not scheduled", 2, std::nullopt, {2, 3, 4, 6, 9, 10}},
        {"not scheduled, read-only", 2, true, {2, 3, 6}},
        {"running, opener silent", 4, std::nullopt, {}},
        {"running, opener said editable", 4, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"finished", 0, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The root's status is given when the step is stored, so every case needs a step and an
        // editor of its own.
        auto other = storeStep(2, {}, false, c.rootStatus);
        auto opened = present(other);
        onMain([&] {
            if (c.readOnly) opened->setIsTestReadOnly(*c.readOnly);
            // The editor is already showing when the flag is set, so the rows have to be built
            // again under it.
            opened->tableView()->reloadData();
            for (std::int64_t row = 0; row < 11; ++row) {
                const bool expected =
                    std::find(c.enabledRows.begin(), c.enabledRows.end(), row) != c.enabledRows.end();
                for (bool e : controlsEnabled(*cellAt(opened, 4, row))) EXPECT_EQ(e, expected) << "row " << row;
            }
            screen->dismissViewControllerAnimated(false);
        });
    }
}

// The setting rows hand their steppers and switches only to a delegate that answers them; the
// dump-logs switch is handed over without asking.
TEST_F(StepEditorRowsTest, WiringFollowsTheDelegatesProtocols) {
    auto step = storeStep(2);
    auto editor = present(step);
    onMain([&] {
        // A plain view controller can be passed as the delegate but has none of the editor's
        // handlers.
        auto stranger = std::make_shared<ui::ViewController>();
        auto valueChangedActions = [&](std::int64_t type, const std::shared_ptr<ui::Responder>& delegate) {
            auto cell = settingRow(editor, type, editor->testHeader(), {}, delegate);
            for (const auto& view : cell->contentView()->subviews())
                if (std::dynamic_pointer_cast<ui::Stepper>(view) || std::dynamic_pointer_cast<ui::Switch>(view))
                    return std::static_pointer_cast<ui::Control>(view)->actionCount(ui::ControlEvent::ValueChanged);
            // Reached when the row has neither stepper nor switch; 99 equals neither 0 nor 1, so a
            // missing control fails the check instead of looking like an unwired one.
            return std::size_t{99};
        };
        for (std::int64_t type : {3, 4, 5, 6}) {
            EXPECT_EQ(valueChangedActions(type, stranger), 0u) << "type " << type;
            EXPECT_EQ(valueChangedActions(type, editor), 1u) << "type " << type;
        }
        EXPECT_EQ(valueChangedActions(7, stranger), 1u);
        EXPECT_EQ(valueChangedActions(7, nullptr), 0u);
        // A stranger's dump-logs switch tells nobody; the editor's stores the state.
        auto cell = settingRow(editor, 7, editor->testHeader(), {}, stranger);
        firstOf<ui::Switch>(*cell)->setOn(true);
        // The event is sent by hand after setOn to stand for the user's tap. The stranger's switch
        // must come first, since the editor's switch sets the same header field to true.
        firstOf<ui::Switch>(*cell)->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        EXPECT_FALSE(editor->testHeader()->dumpLogOnFail().value_or(false));
        cell = settingRow(editor, 7, editor->testHeader(), {}, editor);
        firstOf<ui::Switch>(*cell)->setOn(true);
        firstOf<ui::Switch>(*cell)->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        EXPECT_TRUE(editor->testHeader()->dumpLogOnFail().value_or(false));
        // Text fields take the editor as their delegate.
        auto nameField = firstOf<ui::TextField>(*settingRow(editor, 0, editor->testHeader(), {}, editor));
        EXPECT_EQ(nameField->delegate(), std::dynamic_pointer_cast<ui::TextFieldDelegate>(editor));
        // The middle part corresponds to the row's label without blanks and with each word
        // capitalised: "Group Name" gives GroupName, "Number of Iterations" gives
        // NumberOfIterations.
        EXPECT_EQ(nameField->accessibilityIdentifier(), "setting.GroupName.textField");
    });
    // The stepper a user taps: the count, its field and Save follow.
    onMain([&] {
        auto stepper = iterationsStepper(editor);
        EXPECT_EQ(stepper->accessibilityIdentifier(), "setting.NumberOfIterations.stepper");
        // Goes through the window to the stepper in the editor's own table, so the whole path from
        // tap to header to field is covered. One step takes the stored count from 3 to 4.
        ASSERT_TRUE(ui::Driver(window).stepUp(stepper));
        EXPECT_EQ(editor->testHeader()->iterations(), 4);
        EXPECT_EQ(firstOf<ui::TextField>(*cellAt(editor, 4, 3))->text(), "4");
    });
    // Lets pending work run first: Save is checked in a later block and is not expected to be
    // enabled the moment the tap returns.
    drain();
    onMain([&] { EXPECT_TRUE(editor->saveButton->isEnabled()); });
}

}  // namespace
}  // namespace editortest
