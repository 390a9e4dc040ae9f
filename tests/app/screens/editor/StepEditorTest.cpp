// The step editor's data: its initialiser, its sections, the change reports that drive Save, the
// pre-fill of parameters, the possible APIs of a Domora step and the iteration results.
#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"
#include "app/screens/editor/IterationResultsFactory.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "platform/foundation/Archive.h"
#include "platform/oslog/LogCapture.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/editor/StepEditorFixture.h"

namespace editortest {
namespace {

// Some tests present the editor in the window; others only build it with make(), which is enough
// where the data is checked and no table or button is needed.
class StepEditorTest : public StepEditorFixture {
protected:
    static std::string valueAt(TestDetailsTableViewController& editor, const IndexPath& ip) {
        auto cell = std::dynamic_pointer_cast<vetrix::ValueTableViewCell>(editor.tableView()->cellForRowAtIndexPath(ip));
        return cell ? cell->valueLabel.lock()->text() : "?";
    }
};

// A blank name or a missing identifier makes no editor at all. An identifier that matches nothing
// still makes one, but without a step, so callers have to check testHeader() as well as the editor
// itself.
TEST_F(StepEditorTest, InitialiserNeedsANameAndAnIdentifier) {
    auto step = storeStep(0);
    struct Case {
        const char* name;
        std::string nib;
        std::optional<std::string> identifier;
        bool made;
        bool hasStep;
    };
    const Case cases[] = {
        {"blank name", " \t\n", step->identifier(), false, false},
        {"no identifier", "TestDetailsTableViewController", std::nullopt, false, false},
        {"unknown identifier", "TestDetailsTableViewController", std::string("nobody"), true, false},
        {"the step, name padded", "  TestDetailsTableViewController ", step->identifier(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            auto editor = TestDetailsTableViewController::make(c.nib, c.identifier, {});
            ASSERT_EQ(editor != nullptr, c.made);
            // For the rows that expect no editor the check ends here; the return leaves the lambda
            // and the loop goes on.
            if (!editor) return;
            EXPECT_EQ(editor->testHeader() != nullptr, c.hasStep);
            if (c.hasStep) {
                // The name was passed with blanks at both ends and must come back without them.
                EXPECT_EQ(editor->nibName(), "TestDetailsTableViewController");
                EXPECT_TRUE(editor->rootHeader());
                EXPECT_TRUE(editor->api());
                EXPECT_TRUE(editor->possibleAPIs().empty()) << "no Domora record";
            }
        });
    }
}

// The table has six sections whatever the step holds; a section with nothing to show has no rows
// and a header of height 0. So a section keeps its number, and code that addresses rows by number
// works for every step.
TEST_F(StepEditorTest, SectionsFollowTheStepAndItsStatus) {
    struct Case {
        const char* name;
        std::int64_t status;
        bool expected;
        Parameters parameters;
        // Whether the parameters carry a type. In the last row the step has one parameter but no
        // type for it, and the parameter section is expected to be empty.
        bool typed;
        std::int32_t appType;
        // By position: 1 is the verification row, 2 the iteration results, 3 the parameters and 4
        // the general rows. The results row is there for status 0 and 16 and missing for 3 and 4.
        // Two typed parameters give 2 in section 3.
        std::vector<std::int64_t> rows;     // per section
        std::vector<double> headerHeights;  // per section
    };
    const Case cases[] = {
        {"passed, verified, two parameters", 0, true, {{"name", "Lamp"}, {"home", "Home"}}, true, 0,
         {1, 1, 1, 2, 11, 0}, {25, 25, 25, 25, 25, 0}},
        {"scheduled, nothing to verify, no parameters", 3, false, {}, true, 2, {1, 0, 0, 0, 11, 0},
         {25, 0, 0, 0, 25, 0}},
        {"running", 4, false, {{"name", "Lamp"}}, true, 2, {1, 0, 0, 1, 11, 0}, {25, 0, 0, 25, 25, 0}},
        {"one parameter without a type", 16, false, {{"name", "Lamp"}}, false, 2, {1, 0, 1, 0, 11, 0},
         {25, 0, 25, 0, 25, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the editor is presented, since the application type decides which general
        // rows are hidden.
        trelmo::DMGlobalData::sharedInstance().setAppType(c.appType);
        StepShape shape;
        shape.status = c.status;
        shape.expected = c.expected;
        shape.parameters = c.parameters;
        shape.typed = c.typed;
        auto editor = present(storeStep(shape));
        ASSERT_TRUE(editor);
        onMain([&] {
            auto table = editor->tableView();
            EXPECT_EQ(editor->navigationItem()->title(), "Details");
            // Stops the lambda if a section is missing, before the loop asks the table about one
            // it does not have.
            ASSERT_EQ(table->numberOfSections(), 6);
            for (std::int64_t s = 0; s < 6; ++s) {
                EXPECT_EQ(table->numberOfRowsInSection(s), c.rows[s]) << "section " << s;
                EXPECT_EQ(editor->tableViewHeightForHeaderInSection(*table, s), c.headerHeights[s]) << "section " << s;
            }
            // The title is checked only for the row with an expected value, as the other rows
            // expect no verification row.
            if (c.expected) {
                EXPECT_EQ(editor->tableViewTitleForHeaderInSection(*table, 1), "Verification Enabled");
            }
            // Only the number of iterations shows among the general rows with the application type 2.
            EXPECT_EQ(firstOf<platform::ui::TextField>(*cellAt(editor, 4, 3))->text(), "3");
            EXPECT_FALSE(cellAt(editor, 4, 3)->isHidden());
            for (std::int64_t row : {4, 6, 7, 8, 9, 10})
                EXPECT_EQ(cellAt(editor, 4, row)->isHidden(), c.appType == 2) << "row " << row;
            // These rows are hidden with both application types tried. They still count among the
            // eleven and only shrink to height 0, so the rows after them keep their numbers.
            for (std::int64_t row : {0, 1, 2, 5}) {
                EXPECT_TRUE(cellAt(editor, 4, row)->isHidden()) << "row " << row;
                EXPECT_EQ(editor->tableViewHeightForRowAtIndexPath(*table, IndexPath{4, row}), 0) << "row " << row;
            }
            // Expected with both types: row 4 reports 60 even when type 2 hides it, unlike the
            // rows above, which report 0.
            EXPECT_EQ(editor->tableViewHeightForRowAtIndexPath(*table, IndexPath{4, 4}), 60);
            EXPECT_FALSE(editor->saveButton->isEnabled());
            screen->dismissViewControllerAnimated(false);
        });
    }
}

// The fields stand in the order of the parameters, so rows 0, 1 and 2 are the accessory name, the
// password and the time-out.
TEST_F(StepEditorTest, ParameterValuesShowInTheirFieldsAndASetupCodeIsSecure) {
    auto editor = present(storeStep(0, {{"accessoryName", "Vetrix Lightbulb"}, {"password", "10293847"},
                                        {"timeout", "argument-is-nil"}}));
    ASSERT_TRUE(editor);
    onMain([&] {
        auto field = [&](std::int64_t row) { return firstOf<platform::ui::TextField>(*cellAt(editor, 3, row)); };
        EXPECT_EQ(field(0)->text(), "Vetrix Lightbulb");
        EXPECT_FALSE(field(0)->isSecureTextEntry());
        EXPECT_TRUE(field(1)->isSecureTextEntry());
        // Looks at what the field draws, not at its text: the code may be held by the field but
        // must not be readable on screen.
        EXPECT_EQ(field(1)->displayedText().find("10293847"), std::string::npos) << "never shown in the clear";
        EXPECT_EQ(field(2)->text(), "") << "an unset parameter shows nothing";
        EXPECT_EQ(editor->dmTestParametersValuesCurrently().at("accessoryName"), "Vetrix Lightbulb");
        // The step has no parameter of this name. The map also carries the header's iteration
        // count, written as text.
        EXPECT_EQ(editor->dmTestParametersValuesCurrently().at("testIterationCount"), "3");
    });
}

// Takes three editors through the same flip of the flag: the first cancels it, the second is
// closed with it pending, and the third starts clean and saves it. A last editor, made but not
// shown, reads back what was stored.
TEST_F(StepEditorTest, CancelRollsBackAndANewEditorDropsUnsavedEdits) {
    auto step = storeStep(0, {}, true, 2);  // an editable test: not scheduled
    auto editor = present(step);
    ASSERT_TRUE(editor);
    // A tap on the verification row flips the flag in the editor's copy only.
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(editor->tableView(), IndexPath{1, 0}));
        EXPECT_TRUE(editor->testHeader()->test()->verificationDisabled().value_or(false));
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Cancel"));
        EXPECT_FALSE(screen->presentedViewController());
        // step is the record in the main context and the editor works on a copy of its own, so the
        // flip can be true there and still false here.
        EXPECT_FALSE(step->test()->verificationDisabled().value_or(false)) << "the store never saw it";
    });
    drain();
    editor = present(step);
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(editor->tableView(), IndexPath{1, 0}));
        // Closes the editor without its Cancel button, so what clears this flip later is not the
        // rollback of Cancel.
        screen->dismissViewControllerAnimated(false);
    });
    // The next editor resets the shared context: the flip left behind is gone.
    auto next = present(step);
    ASSERT_TRUE(next);
    onMain([&] { EXPECT_FALSE(next->testHeader()->test()->verificationDisabled().value_or(false)); });
    drain();
    // A tap flips the flag, so this one gives true only because the editor started from false. Had
    // the second editor's flip survived, the tap would turn it back and the saved flag would be
    // false.
    onMain([&] { ASSERT_TRUE(platform::ui::Driver(window).selectRow(next->tableView(), IndexPath{1, 0})); });
    drain();
    onMain([&] {
        EXPECT_TRUE(next->saveButton->isEnabled()) << "an edit enables Save";
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Save"));
        EXPECT_FALSE(screen->presentedViewController());
    });
    drain();
    onMain([&] {
        // Reads the flag through a newly made editor, which finds the step by its identifier, and
        // not through the one that wrote it.
        auto fresh = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                          step->identifier(), {});
        EXPECT_TRUE(fresh->testHeader()->test()->verificationDisabled().value_or(false)) << "saved";
    });
}

// Save is on exactly when a report of either context lists an updated record, whatever record it
// is; a report of inserted or deleted records only turns it off.
TEST_F(StepEditorTest, SaveFollowsTheChangeReportsOfBothContexts) {
    auto step = storeStep(2);
    auto editor = present(step);
    HeaderPtr other;
    // Saved before the rows start, so that renaming it later is an update and not part of an
    // insertion. It is a root of its own and has no link to the step being edited.
    onMain([&] { other = node("Elsewhere", 0, nullptr, 9); save(); });
    struct Case {
        const char* name;
        std::function<void()> change;
        bool enabled;
    };
    // All rows use one editor, and the expected state alternates from on to off. Every row must
    // therefore flip the button, and none can pass on what the row before left. Keep the
    // alternation when adding rows.
    const Case cases[] = {
        {"the step's copy changed", [&] { editor->testHeader()->setNotes(std::string("n")); }, true},
        {"a record inserted in the main context", [&] { insert<trelmo::Test>(); }, false},
        {"another record updated in the main context", [&] { other->setName(std::string("Renamed")); }, true},
        {"a record deleted in the main context", [&] { store().managedObjectContext()->deleteObject(other); }, false},
        {"the step's header touched", [&] { editor->updateNSFetchedResultsControllerDelegate(); }, true},
        {"the editor's context rolled back", [&] { editor->testHeader()->managedObjectContext()->rollback(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain(c.change);
        // The button follows the report of a change, not the change itself, so the queue has to
        // run before the state is read.
        drain();
        onMain([&] { EXPECT_EQ(editor->saveButton->isEnabled(), c.enabled); });
    }
}

// Two sources are tried in turn. For a Domora step whose value is unset or absent, the record
// fills it by parameter name, in any case of letters, and the answer is false: "HOME" becomes
// "Domora Home". Otherwise the defaults decide by display name, and the answer is true if one was
// used.
TEST_F(StepEditorTest, PreFillTakesTheDomoraRecordOrTheAccessoryDefaults) {
    auto& global = trelmo::DMGlobalData::sharedInstance();
    onMain([&] {
        global.setGlobalAccessory(std::string("Vetrix Lightbulb"));
        global.setGlobalPassword(std::string("10148001"));
        // Kept as a number, but a parameter holds text, so the Timeout row expects "180".
        global.setGlobalTimeout(Value(std::int64_t{180}));
    });
    struct Case {
        const char* name;
        bool domora;  // a step of API class "Domora" with a Domora record
        // The defaults apply to steps with version 1000. The last row has the global settings on
        // but version 2, and its parameter stays unset.
        double version;
        bool globalSettings;
        std::string parameter;
        std::optional<std::string> value;
        // The name the defaults are looked up by, with exact letters: "Timeout" finds the default
        // and "timeout" does not, although the parameter is the same.
        std::string display;
        // Tells whether a default was used, not whether the value changed. A value taken from the
        // Domora record still gives false.
        bool answer;
        // An empty optional and the unset marker are different results. A record without the
        // wanted name leaves the parameter with no value, while a parameter name the record does
        // not know keeps its marker.
        std::optional<std::string> after;
    };
    const std::string unset = "argument-is-nil";
    // The row with "Set" shows that the defaults also replace a value already there; only the
    // Domora record holds back from one.
    const Case cases[] = {
        {"Domora home, upper case", true, 1000, true, "HOME", unset, "Home Name", false, "Domora Home"},
        {"Domora service, absent", true, 2, false, "Service", std::nullopt, "Service", false, "Hall Light"},
        {"Domora characteristic", true, 2, false, "characteristic", unset, "c", false, "Brightness"},
        {"Domora accessory the record lacks", true, 2, false, "accessory", unset, "a", false, std::nullopt},
        {"Domora, another name", true, 2, false, "room", unset, "r", false, unset},
        {"Domora, already set: the defaults decide", true, 1000, true, "home", "Set", "Home Name", true,
         "ZOV Test Home"},
        {"catalogue step: Password", false, 1000, true, "password", unset, "Password", true, "10148001"},
        {"catalogue step: Accessory Name", false, 1000, true, "name", unset, "Accessory Name", true,
         "Vetrix Lightbulb"},
        {"catalogue step: Home Name", false, 1000, true, "toHome", unset, "Home Name", true, "ZOV Test Home"},
        {"catalogue step: Timeout", false, 1000, true, "withTimeout", unset, "Timeout", true, "180"},
        {"catalogue step: timeout in lower case", false, 1000, true, "withTimeout", unset, "timeout", false, unset},
        {"global settings off", false, 1000, false, "withTimeout", unset, "Timeout", false, unset},
        {"not a catalogue step", false, 2, true, "withTimeout", unset, "Timeout", false, unset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepShape shape;
        shape.version = c.version;
        shape.parameters = {{c.parameter, c.value}};
        auto step = storeStep(shape);
        if (c.domora)
            onMain([&] {
                step->test()->setApiClass(std::string("Domora"));
                // The record gets no accessory name, which is what the row "Domora accessory the
                // record lacks" depends on.
                auto record = insert<trelmo::Domora>();
                record->setHomeName(std::string("Domora Home"));
                record->setServiceName(std::string("Hall Light"));
                record->setCharacteristicName(std::string("Brightness"));
                step->test()->setDomoraConfig(record);
                // The record has to be saved before the editor is made, because the editor reads
                // the step into a context of its own.
                save();
            });
        global.setGlobalSettingsEnabled(c.globalSettings);
        onMain([&] {
            auto editor = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                              step->identifier(), {});
            // Every row stores just one parameter, so the first is the one under test.
            auto parameter = editor->testHeader()->test()->testAPIParameters().front();
            EXPECT_EQ(editor->populateParameterValueIfAvailable(parameter, c.display), c.answer);
            EXPECT_EQ(parameter->argumentValue(), c.after);
        });
    }
}

// The identifiers in the archive are looked up among the stored API records. One that matches
// nothing is left out, and an archive that cannot be read gives an empty list, not a failure.
TEST_F(StepEditorTest, PossibleAPIsComeFromTheDomoraRecordsArchive) {
    onMain([&] {
        // Stored once for all rows. "api.gone" is left out on purpose, so it stands for an
        // identifier without a record.
        for (const char* identifier : {"api.read", "api.write"}) {
            auto api = insert<trelmo::API>();
            api->setIdentifier(std::string(identifier));
        }
        save();
    });
    const auto archive = [](const Value& v) {
        const auto bytes = platform::foundation::archive(v);
        return platform::foundation::Data(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        std::optional<platform::foundation::Data> identifiers;
        std::vector<std::string> found;
    };
    // One element of a kind that is not allowed spoils the whole list: "api.read" is known, yet
    // with a null beside it nothing is found. An unknown identifier, by contrast, drops only
    // itself.
    const Case cases[] = {
        {"two known, one unknown", archive(Value::array({"api.read", "api.gone", "api.write"})),
         {"api.read", "api.write"}},
        {"none known", archive(Value::array({"api.gone"})), {}},
        {"a kind outside the allow-list", archive(Value::array({"api.read", Value()})), {}},
        {"not an archive", platform::foundation::Data{1, 2, 3}, {}},
        {"no identifiers", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto step = storeStep(2);
        onMain([&] {
            auto record = insert<trelmo::Domora>();
            record->setPossibleAPIIdentifiers(c.identifiers);
            step->test()->setDomoraConfig(record);
            save();
            auto editor = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                              step->identifier(), {});
            std::vector<std::string> found;
            for (const auto& api : editor->possibleAPIs()) found.push_back(api->identifier().value_or("?"));
            // Sorted because the order in which the records are found is not part of what is
            // checked.
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, c.found);
        });
    }
}

// The editor does not know the results screen; it asks an installed maker for it by name and hands
// over the test. Both states are tried: no maker, then one that notes what it was asked for.
TEST_F(StepEditorTest, IterationResultsOpenThroughTheInstalledMaker) {
    auto step = storeStep(0);
    auto editor = present(step);
    platform::oslog::LogCapture log;
    auto linesSaying = [&](const std::string& text) {
        std::size_t n = 0;
        // Adds 1 for each record that contains the text, so the check below can demand exactly one
        // line and not merely some.
        for (const auto& r : log.records()) n += r.message.find(text) != std::string::npos;
        return n;
    };
    // Nothing installed: nothing opens, one line says so.
    onMain([&] { editor->viewIterationResults(); });
    // The topmost screen is still the navigation controller around the editor, so nothing was put
    // over it.
    onMain([&] { EXPECT_EQ(topPresented()->className(), "NavigationController"); });
    EXPECT_EQ(linesSaying("No iteration results screen is installed"), 1u);

    std::string askedName;
    std::shared_ptr<trelmo::Test> askedTest;
    // The maker keeps references to askedName and askedTest, which live only as long as this test.
    // It must be taken out again before the test ends.
    vetrix::IterationResultsFactory::install([&](const std::string& name, const std::shared_ptr<trelmo::Test>& test) {
        askedName = name;
        askedTest = test;
        return std::make_shared<platform::ui::ViewController>();
    });
    onMain([&] {
        auto button = firstOf<platform::ui::Button>(*cellAt(editor, 2, 0));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(platform::ui::ControlState::Normal), "View Iteration Results");
        ASSERT_TRUE(platform::ui::Driver(window).tap(button));
        EXPECT_EQ(askedName, "IterationResultsViewController");
        // The maker gets the very object the editor works on, so it also sees edits that are not
        // saved yet.
        EXPECT_EQ(askedTest, editor->testHeader()->test());
        EXPECT_EQ(topPresented()->className(), "ViewController");
    });
    // Takes out the maker, whose references end with this test. A later test that opened the
    // results would otherwise run it on variables that are gone.
    vetrix::IterationResultsFactory::install(nullptr);
}

TEST_F(StepEditorTest, AccessoryTileShowsItsNameOnARoundedWhiteTile) {
    onMain([&] {
        vetrix::DMAccessoryPickerTableViewCell picker(platform::ui::TableViewCellStyle::Default,
                                                      vetrix::DMAccessoryPickerTableViewCell::kReuseIdentifier);
        picker.setFrame(platform::ui::Rect(0, 0, 320, 240));
        // The cell is in no window, so nothing lays it out; the call is needed before the
        // collection view has the size of the content view.
        picker.layoutSubviews();
        EXPECT_EQ(picker.accessoryPickerCollectionView->frame(), picker.contentView()->bounds());
        // The cell brings no data source of its own; whoever uses it has to set one before tiles
        // can appear.
        EXPECT_FALSE(picker.accessoryPickerCollectionView->dataSource());
        vetrix::DMAccessoryCollectionViewCell tile;
        tile.setAccessoryName("Vetrix Lightbulb");
        EXPECT_EQ(tile.accessoryName(), "Vetrix Lightbulb");
        EXPECT_EQ(tile.accessoryNameLabel()->text(), "Vetrix Lightbulb");
        // The card inside the tile's margins is the white rounded part.
        EXPECT_EQ(tile.accessoryBackgroundView()->layer().cornerRadius, 8);
        EXPECT_EQ(tile.accessoryBackgroundView()->backgroundColor(), platform::ui::Color::whiteColor());
    });
}

}  // namespace
}  // namespace editortest
