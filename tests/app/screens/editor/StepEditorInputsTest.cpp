// The step editor's input rows and typing: the control each parameter definition asks for, the
// values the rows read and write, the expected-value row and its encoding, the keyboards and their
// toolbar, what a field stores when its editing ends, the pickers in place of keyboards, the media
// chooser and the photo it stores, and the custom-input menu of a row's label.
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Toolbar.h"
#include "tests/app/screens/editor/StepEditorFixture.h"

namespace editortest {
namespace {

namespace ui = platform::ui;
using Opt = std::optional<std::string>;

// One parameter: its definition in the API and its value in the step.
struct Param {
    // The parameter with this name exists twice: as a definition in the API and as a record in the
    // step. The editor has to match the two, so both are written from this one field.
    std::string name;
    Opt type;
    Opt keyboard;
    // The tests write "argument-is-nil" here for a value that is explicitly unset. Leaving the
    // field out stores no value at all, which is a different state.
    Opt value;
    Opt allowedEnum;       // the definition's expected allowed values
    // False means required: a required text parameter that is unset gets a red frame in the
    // editor.
    bool optional = false;
    // Goes to the step's parameter and not to the definition, so two steps of one API can name the
    // same input differently.
    Opt customName;
    Opt display;           // the definition's label (the name when absent)
};

// Adds steps with freely shaped parameters and the means to type into their rows. The tests
// address rows by number: section 1 holds the expected value, section 3 the parameters in the
// order given to storeInputs, section 4 the general rows. The tags checked here fit 1000 *
// (section + 1) + row, so 2000 is the expected value and 4001 would be the second parameter.
class StepEditorInputsTest : public StepEditorFixture {
protected:
    // A step of its own API, stored in the main context; `withApi` false leaves its API out of the
    // catalogue.
    HeaderPtr storeInputs(const std::vector<Param>& params, Opt expectedType = std::nullopt,
                          std::optional<Value> expected = std::nullopt, bool withApi = true,
                          Opt expectedEnum = std::nullopt) {
        HeaderPtr h;
        // The counter lives across calls, so each step gets an identifier of its own, such as
        // "api.inputs.1" and then "api.inputs.2". Several tests store more than one step in the
        // same store; with a shared identifier a later step could be matched to the definitions of
        // an earlier one.
        static int serial = 0;
        const std::string identifier = "api.inputs." + std::to_string(++serial);
        onMain([&] {
            // Without the API the step below still carries the identifier, so the editor looks for
            // a definition and finds none.
            if (withApi) {
                auto api = insert<trelmo::API>();
                api->setIdentifier(identifier);
                api->setName(std::string("inputs"));
                api->setExpectedType(expectedType);
                api->setExpectedAllowedValues(expectedEnum);
                std::int64_t position = 0;
                for (const auto& p : params) {
                    auto ap = insert<trelmo::APIParameter>();
                    ap->setName(p.name);
                    ap->setDisplay(p.display.value_or(p.name));
                    ap->setType(p.type);
                    ap->setKeyboardType(p.keyboard);
                    ap->setExpectedAllowedValues(p.allowedEnum);
                    ap->setOptional(p.optional);
                    ap->setIndex(position++);
                    api->addParametersObject(ap);
                }
            }
            auto root = node("Root", 0, nullptr, 9, 2);
            h = node("Step", 1, root, 10, 2);
            h->setVersion(1000.0);
            h->test()->setApiIdentifier(identifier);
            // Nothing passed leaves the expected value unset, whereas Value(false) is archived and
            // stored as a real value.
            if (expected) h->test()->setExpected(archived(*expected));
            for (const auto& p : params) {
                auto tp = insert<trelmo::TestAPIParameter>();
                tp->setName(p.name);
                tp->setValue(p.value);
                tp->setCustomInputName(p.customName);
                // The name of the enumeration is written on the step's parameter as well as on the
                // definition, and left unset on the step when there is none.
                if (p.allowedEnum) tp->setAllowedValues(p.allowedEnum);
                h->test()->addTestAPIParametersObject(tp);
            }
            save();
        });
        return h;
    }
    // Each pair is the name that gets stored and the text a picker shows for it: with {"b", "Mode
    // B"} the row reads "Mode B" while the parameter holds "b".
    void storeEnum(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
        onMain([&] {
            auto e = insert<trelmo::APIParameterEnum>();
            e->setName(name);
            for (const auto& [n, d] : values) {
                auto v = insert<trelmo::APIParameterEnumValue>();
                v->setName(n);
                v->setDisplay(d);
                e->addEnumvaluesObject(v);
            }
            save();
        });
    }
    // The index equals the row in section 3. It reads the editor's own header and so sees edits
    // that have not been saved; at() throws for an index past the end.
    std::shared_ptr<trelmo::TestAPIParameter> parameter(const EditorPtr& editor, std::size_t index) {
        return editor->testHeader()->test()->testAPIParameters().at(index);
    }
    std::shared_ptr<ui::TextField> fieldAt(const EditorPtr& editor, std::int64_t section, std::int64_t row) {
        auto cell = cellAt(editor, section, row);
        return cell ? firstOf<ui::TextField>(*cell) : nullptr;
    }
    // The user's typing: the field focused, its text replaced.
    static void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        ASSERT_TRUE(field->becomeFirstResponder());
        // The range runs from 0 to the length in UTF-16 units and so covers the whole old text.
        // Typing "5" over "5" therefore leaves "5" and not "55".
        field->replaceCharacters(ui::TextRange{0, platform::foundation::text::utf16Length(field->text())}, text);
    }
    // The titles of the field's accessory toolbar, a flexible space as "|".
    static std::vector<std::string> toolbarTitles(const ui::TextField& field) {
        std::vector<std::string> out;
        auto bar = std::dynamic_pointer_cast<ui::Toolbar>(field.inputAccessoryView());
        // No accessory view, or one that is not a toolbar, gives an empty list.
        if (!bar) return out;
        for (const auto& item : bar->items())
            out.push_back(item->systemItem() == ui::BarButtonSystemItem::FlexibleSpace ? "|" : item->displayTitle());
        return out;
    }
    static std::optional<Value> decoded(const std::optional<platform::foundation::Data>& data) {
        // Missing data comes back as nothing, so a test can compare the result with an optional
        // value and tell an unset expected value from a stored one.
        if (!data) return std::nullopt;
        return platform::foundation::unarchive(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                               platform::foundation::UnarchiveLimits::propertyListKinds());
    }
    // File and media parameters keep their bytes in a text value: the object is archived and the
    // archive is base64 encoded. The photo test goes the opposite way, with base64Decode followed
    // by decoded.
    static std::string archivedText(const Value& v) {
        return platform::foundation::text::base64Encode(archived(v));
    }
};

// The type alone does not settle the row. NSNumber gives a stepper, but a keyboard name or an
// enumeration turns it into a text field, and the keyboard name NSData in an internal installation
// turns it into a button. Each case stores a step with a single parameter, so the row to look at
// is section 3, row 0.
TEST_F(StepEditorInputsTest, TheDefinitionChoosesTheControl) {
    struct Case {
        const char* what;
        Param param;
        bool internal;
        const char* cellClass;
        const char* identifier;  // of the row's control
    };
    const Case cases[] = {
        {"BOOL", {"flag", "BOOL"}, false, "UISwitchTableViewCell", "parameter.flag.switch"},
        {"NSNumber", {"count", "NSNumber", std::nullopt, "3"}, false, "StepperTableViewCell", "parameter.count.stepper"},
        {"NSNumber with a keyboard", {"n", "NSNumber", "UIKeyboardTypeNumberPad"}, false, "TextFieldTableViewCell",
         "parameter.n.textField"},
        {"NSNumber with an enumeration", {"e", "NSNumber", std::nullopt, std::nullopt, "Modes"}, false,
         "TextFieldTableViewCell", "parameter.e.textField"},
        {"NSNumber, keyboard NSData, internal", {"blob", "NSNumber", "NSData"}, true, "UIButtonTableViewCell",
         "parameter.blob.button"},
        {"AudioFile elsewhere", {"sound", "NSString", "AudioFile"}, false, "ValueTableViewCell", "parameter.sound.value"},
        {"UIImagePicker", {"photo", "NSString", "UIImagePicker"}, false, "UIButtonTableViewCell", "parameter.photo.button"},
        {"NSArray", {"list", "NSArray"}, false, "UIButtonTableViewCell", "parameter.list.button"},
        {"NSDictionary", {"map", "NSDictionary"}, false, "UIButtonTableViewCell", "parameter.map.button"},
        {"NSString", {"name", "NSString"}, false, "TextFieldTableViewCell", "parameter.name.textField"},
    };
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the editor is made, because the kind of row depends on it: a file parameter
        // is a button in an internal installation and a plain value row elsewhere.
        setInternal(c.internal);
        auto editor = present(storeInputs({c.param}));
        ASSERT_TRUE(editor);
        onMain([&] {
            auto cell = cellAt(editor, 3, 0);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->className(), c.cellClass);
            bool found = false;
            // A row holds more than its control, a label for instance, so the search covers all
            // subviews and one match is enough.
            for (const auto& v : cell->contentView()->subviews()) found = found || v->accessibilityIdentifier() == c.identifier;
            EXPECT_TRUE(found) << c.identifier;
            // The next case presents its own editor over the same screen, so this one has to be
            // gone first.
            screen->dismissViewControllerAnimated(false);
        });
    }
}

// Unset values are treated differently by the two kinds of row. A switch replaces the unset marker
// with "NO", while a stepper shows 0 and leaves the marker in the parameter.
TEST_F(StepEditorInputsTest, SwitchAndStepperRowsReadTheirValues) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    auto editor = present(storeInputs({{"unset", "BOOL", std::nullopt, "argument-is-nil"},
                                       {"on", "BOOL", std::nullopt, "YES"},
                                       {"lower", "BOOL", std::nullopt, "yes"},
                                       {"twelve", "NSNumber", std::nullopt, "12"},
                                       {"none", "NSNumber", std::nullopt, "argument-is-nil"}}));
    ASSERT_TRUE(editor);
    onMain([&] {
        // Each pair is the state shown and the value held afterwards. The comparison with "YES" is
        // exact: "yes" reads as off, and it stays as it was written instead of being turned into
        // "NO".
        const std::vector<std::pair<bool, const char*>> switches = {{false, "NO"}, {true, "YES"}, {false, "yes"}};
        for (std::size_t row = 0; row < switches.size(); ++row) {
            auto toggle = firstOf<ui::Switch>(*cellAt(editor, 3, static_cast<std::int64_t>(row)));
            EXPECT_EQ(toggle->isOn(), switches[row].first) << row;
            EXPECT_EQ(toggle->tag(), 4000 + static_cast<std::int64_t>(row));
            EXPECT_EQ(parameter(editor, row)->value(), Opt(switches[row].second)) << row;
        }
        // Row, text shown and value stored. Row 4 is the unset number: it shows "0" while the
        // parameter keeps its marker, so opening the editor does not turn an unset number into a
        // zero.
        for (auto [row, shown, stored] : {std::tuple{3, "12", "12"}, std::tuple{4, "0", "argument-is-nil"}}) {
            auto cell = cellAt(editor, 3, row);
            EXPECT_EQ(firstOf<ui::Stepper>(*cell)->value(), std::stod(shown));
            EXPECT_EQ(firstOf<ui::TextField>(*cell)->text(), shown);
            EXPECT_EQ(parameter(editor, static_cast<std::size_t>(row))->value(), Opt(stored)) << "nothing stored";
        }
        // A step of the stepper stores the whole number, the field shows it from the next build.
        auto stepper = firstOf<ui::Stepper>(*cellAt(editor, 3, 3));
        // One step takes 12 to 13, and the stored text is "13" with no decimal part although the
        // stepper's value is a floating-point number.
        ASSERT_TRUE(stepper->increment());
        EXPECT_EQ(parameter(editor, 3)->value(), Opt("13"));
    });
}

// The same five parameters are opened in both kinds of installation. File rows change their
// control and their titles with it, media rows do not.
TEST_F(StepEditorInputsTest, FileAndMediaRowsTitleTheirValues) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    // A dictionary with the key "filename" is what lets an internal installation title the button
    // with the name of the file.
    const std::string named = archivedText(Value(platform::foundation::Dictionary{{"filename", Value("tone.wav")}}));
    const std::vector<Param> params = {
        {"f1", "NSString", "AudioFile", "argument-is-nil"},
        {"f2", "NSString", "NSData", named},
        {"f3", "NSString", "NSData", "not base64 !"},
        {"m1", "NSString", "UIImagePicker", "argument-is-nil"},
        {"m2", "NSString", "UIImagePicker", archivedText(Value("jpeg"))},
    };
    for (bool internal : {true, false}) {
        SCOPED_TRACE(internal ? "internal" : "not internal");
        setInternal(internal);
        auto editor = present(storeInputs(params));
        ASSERT_TRUE(editor);
        onMain([&] {
            // Reads the title from whichever control the row has. A row with neither a button nor
            // a value label gives "?", which matches none of the expected titles.
            auto title = [&](std::int64_t row) -> std::string {
                auto cell = cellAt(editor, 3, row);
                if (auto button = firstOf<ui::Button>(*cell)) return button->currentTitle();
                auto value = std::dynamic_pointer_cast<vetrix::ValueTableViewCell>(cell);
                return value ? value->valueLabel.lock()->text() : "?";
            };
            if (internal) {
                // Three states of a file value: unset asks to select a file, a decodable one shows
                // its filename, and one that is set but cannot be decoded falls back to a general
                // "Update File..." title.
                EXPECT_EQ(title(0), "Select File...");
                EXPECT_EQ(title(1), "tone.wav");
                EXPECT_EQ(title(2), "Update File...");
                ASSERT_TRUE(firstOf<ui::Button>(*cellAt(editor, 3, 1)));
                firstOf<ui::Button>(*cellAt(editor, 3, 1))->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
                EXPECT_EQ(parameter(editor, 1)->value(), Opt(named)) << "the file button does nothing";
            } else {
                EXPECT_EQ(title(0), "No Data");
                EXPECT_EQ(title(1), "Data");
                EXPECT_EQ(title(2), "Data") << "even undecodable";
                // Outside an internal installation the file row is for reading only, so it must
                // not react to touches at all.
                EXPECT_FALSE(cellAt(editor, 3, 0)->acceptsTouches());
            }
            EXPECT_EQ(title(3), "Select Media...");
            EXPECT_EQ(title(4), "Update Media...");
            // Rows 3 and 4 are both media rows, and building one records its number here, so the
            // second wins. A button has to set the number again when it is used, or a photo for
            // row 3 would land in row 4.
            EXPECT_EQ(editor->imagePickerRow, 4u) << "the media row built last";
            screen->dismissViewControllerAnimated(false);
        });
    }
}

// Three of the parameter names are locked when the application type is 2. Rows 0 to 2 carry these
// names with different starting values, and row 3 has the similar name "home" to show that the
// match is on the exact name.
TEST_F(StepEditorInputsTest, TextRowsLockTheHomeAndColourCustomNames) {
    const std::vector<Param> params = {
        {"toHome", "NSString", std::nullopt, "My Home"},
        {"funcTCNFC002", "NSString", std::nullopt, "argument-is-nil"},
        {"funcTCQR001", "NSString", std::nullopt, "argument-is-nil"},
        {"home", "NSString", std::nullopt, "Other"},
        {"named", "NSString", std::nullopt, "x", std::nullopt, false, "Gateway"},
        {"withinCacheAge", "NSString", std::nullopt, "30"},
    };
    // Each round stores a step of its own, because building the locked rows under type 2
    // overwrites their values; the round for type 0 has to start from the original ones.
    for (std::int32_t appType : {2, 0}) {
        SCOPED_TRACE("application type " + std::to_string(appType));
        trelmo::DMGlobalData::sharedInstance().setAppType(appType);
        auto editor = present(storeInputs(params));
        ASSERT_TRUE(editor);
        onMain([&] {
            for (std::int64_t row = 0; row < 4; ++row) {
                auto cell = cellAt(editor, 3, row);
                auto field = firstOf<ui::TextField>(*cell);
                const bool locked = appType == 2 && row < 3;
                EXPECT_EQ(cell->acceptsTouches(), !locked) << row;
                EXPECT_EQ(field->textColor(), locked ? ui::Color::lightGrayColor() : ui::Color::blackColor()) << row;
                if (locked) {
                    EXPECT_EQ(field->text(), "ZOV Test Home");
                    // The fixed name is stored as well as shown, both over an existing value such
                    // as "My Home" and over the unset marker.
                    EXPECT_EQ(parameter(editor, static_cast<std::size_t>(row))->value(), Opt("ZOV Test Home"));
                }
            }
            EXPECT_EQ(fieldAt(editor, 3, 3)->text(), "Other") << "\"home\" is not locked";
            // Row 4 has a custom name and gets the blue label; row 3 has none and stays black.
            EXPECT_EQ(firstOf<ui::Label>(*cellAt(editor, 3, 4))->textColor(), ui::Color::rgb255(88, 148, 221));
            EXPECT_EQ(firstOf<ui::Label>(*cellAt(editor, 3, 3))->textColor(), ui::Color::blackColor());
            // This parameter is shown as "0" whatever the application type, although 30 is stored.
            // The parameter is checked too, since writing the shown text back would lose the 30.
            EXPECT_EQ(fieldAt(editor, 3, 5)->text(), "0");
            EXPECT_EQ(parameter(editor, 5)->value(), Opt("30")) << "only shown as 0";
            screen->dismissViewControllerAnimated(false);
        });
    }
    // Without its API in the catalogue every parameter is an unlabelled text field.
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    // The types BOOL and NSNumber are given here but reach no definition, because the API is left
    // out, so neither a switch nor a stepper can be chosen.
    auto editor = present(storeInputs({{"a", "BOOL", std::nullopt, "YES"}, {"b", "NSNumber", std::nullopt, "4"}},
                                      std::nullopt, std::nullopt, false));
    ASSERT_TRUE(editor);
    onMain([&] {
        for (std::int64_t row = 0; row < 2; ++row) {
            auto cell = std::dynamic_pointer_cast<vetrix::TextFieldTableViewCell>(cellAt(editor, 3, row));
            ASSERT_TRUE(cell) << row;
            EXPECT_EQ(cell->nameLabel.lock()->text(), "");
        }
        // Without a type the stored "YES" is plain text and appears unchanged in the field.
        EXPECT_EQ(fieldAt(editor, 3, 0)->text(), "YES");
    });
}

// Cells are reused between rows, so each property that one kind of row sets must be set back by
// the next. The test first builds a locked row and a password row and then has the table build the
// same rows under settings that lock nothing.
TEST_F(StepEditorInputsTest, AReusedRowKeepsNothingOfItsLastOne) {
    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    auto editor = present(storeInputs({{"toHome", "NSString", std::nullopt, "argument-is-nil"},
                                       {"password", "NSString", std::nullopt, "12345678"}}));
    ASSERT_TRUE(editor);
    onMain([&] {
        EXPECT_FALSE(cellAt(editor, 3, 0)->acceptsTouches());
        // With another application type the same rows are built again from the reuse queue.
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        // The lock depends on the application type at the time a row is built, so the changed type
        // shows after a reload.
        editor->tableView()->reloadData();
        for (std::int64_t row = 0; row < 2; ++row) {
            auto cell = cellAt(editor, 3, row);
            EXPECT_TRUE(cell->acceptsTouches()) << row;
            EXPECT_TRUE(firstOf<ui::TextField>(*cell)->isEnabled()) << row;
            EXPECT_EQ(firstOf<ui::TextField>(*cell)->textColor(), ui::Color::blackColor()) << row;
            // Checked in both directions: the password row must hide its text, and the other row
            // must not, even if its cell served the password before.
            EXPECT_EQ(firstOf<ui::TextField>(*cell)->isSecureTextEntry(), row == 1) << row;
        }
        // The general rows that take the same kind of row are not secure, locked or framed.
        for (std::int64_t row : {8, 9, 10}) {
            auto field = fieldAt(editor, 4, row);
            EXPECT_FALSE(field->isSecureTextEntry()) << row;
            EXPECT_EQ(field->layer().borderWidth, 0) << row;
        }
    });
}

// The expected value is kept as an archive and not as text, so each part stores or edits it
// through the row and then decodes the archive. The three parts are a switch, a text, and a number
// shown under a text type.
TEST_F(StepEditorInputsTest, TheExpectedValueRoundTrips) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    // A switch: on stores an archived true, read back as 1.
    auto step = storeInputs({}, "UISwitch", Value(false));
    auto editor = present(step);
    ASSERT_TRUE(editor);
    onMain([&] {
        auto cell = cellAt(editor, 1, 0);
        auto toggle = firstOf<ui::Switch>(*cell);
        ASSERT_TRUE(toggle);
        EXPECT_FALSE(toggle->isOn());
        EXPECT_EQ(toggle->tag(), 2000);
        EXPECT_EQ(firstOf<ui::Label>(*cell)->tag(), TestDetailsTableViewController::kVerificationLabelTag);
        EXPECT_EQ(firstOf<ui::Label>(*cell)->text(), "Expected");
        toggle->setOn(true, false);
        // Setting the switch in code does not send its action, so the event is sent by hand; the
        // editor stores the value in answer to that event.
        toggle->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        auto value = decoded(editor->testHeader()->test()->expected());
        ASSERT_TRUE(value);
        EXPECT_EQ(value->integer(), 1);
        screen->dismissViewControllerAnimated(false);
    });

    // A text: the unset marker shows empty; "42" typed stores "42"; emptied stores "".
    editor = present(storeInputs({}, "NSString", Value("argument-is-nil")));
    ASSERT_TRUE(editor);
    onMain([&] {
        auto field = fieldAt(editor, 1, 0);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(field->tag(), 2000);
        for (const char* typed : {"42", ""}) {
            type(field, typed);
            // The text reaches the header when the editing ends, not while it is typed.
            editor->endCurrentTextFieldEditing();
            // The typed "42" has to come back as text and not as the number 42, and an emptied
            // field as an empty text and not as the unset marker it started with.
            EXPECT_EQ(decoded(editor->testHeader()->test()->expected()), std::optional<Value>(Value(typed)));
            // The field is fetched again because ending an edit can rebuild the row, and the next
            // round has to type into the one on screen.
            field = fieldAt(editor, 1, 0);
        }
        screen->dismissViewControllerAnimated(false);
    });

    // A number under a text type shows its decimal text; the verification record is one per step.
    step = storeInputs({}, "NSString", Value(std::int64_t{7}));
    editor = present(step);
    ASSERT_TRUE(editor);
    onMain([&] {
        EXPECT_EQ(fieldAt(editor, 1, 0)->text(), "7");
        // Asking twice must give the same object. A second record for the same step would split
        // its custom name from the one the row reads.
        auto first = trelmo::TestUtilities::fetchParameterFor(step, trelmo::TestUtilities::kParameterKindVerification);
        auto again = trelmo::TestUtilities::fetchParameterFor(step, trelmo::TestUtilities::kParameterKindVerification);
        ASSERT_TRUE(first);
        EXPECT_EQ(first, again);
    });
}

// Three keyboard names are mapped to a pad; another name, such as the one for e-mail addresses,
// and a missing name both give the default keyboard. The toolbar is the same for all five cases.
TEST_F(StepEditorInputsTest, KeyboardsGetDoneSpaceAndReset) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    auto editor = present(storeInputs({}));
    ASSERT_TRUE(editor);
    onMain([&] {
        const std::vector<std::pair<Opt, ui::KeyboardType>> cases = {
            {Opt("UIKeyboardTypeDecimalPad"), ui::KeyboardType::DecimalPad},
            {Opt("UIKeyboardTypeNumberPad"), ui::KeyboardType::NumberPad},
            {Opt("UIKeyboardTypePhonePad"), ui::KeyboardType::PhonePad},
            {Opt("UIKeyboardTypeEmailAddress"), ui::KeyboardType::Default},
            {std::nullopt, ui::KeyboardType::Default}};
        for (const auto& [name, keyboard] : cases) {
            // A new field for each case, since a toolbar left from the case before would be kept
            // and hide whether this call makes one.
            auto field = std::make_shared<ui::TextField>();
            editor->setKeyboardType(field, name);
            EXPECT_EQ(field->keyboardType(), keyboard) << name.value_or("nil");
            EXPECT_EQ(toolbarTitles(*field), (std::vector<std::string>{"Done", "|", "Reset"}));
        }
        auto field = std::make_shared<ui::TextField>();
        auto own = std::make_shared<ui::Toolbar>();
        field->setInputAccessoryView(own);
        editor->setKeyboardType(field, Opt("UIKeyboardTypeNumberPad"));
        EXPECT_EQ(field->inputAccessoryView(), own) << "an existing toolbar is kept";
        // The toolbar object stays, but its items are filled in: Done, the flexible space and
        // Reset.
        EXPECT_EQ(own->items().size(), 3u);
    });
}

// Follows one editor through a chain of edits, so later parts build on earlier ones: row 2 goes
// from 180 to 75 and must still hold 75 after text that is not a number. Rows 0 and 1 are text
// parameters, rows 2 and 3 number parameters with a stepper.
TEST_F(StepEditorInputsTest, EndingAnEditStoresWhatWasTyped) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    auto editor = present(storeInputs({{"name", "NSString", std::nullopt, "5"},
                                       {"code", "NSString", std::nullopt, "argument-is-nil"},
                                       {"timeout", "NSNumber", std::nullopt, "180"},
                                       {"retries", "NSNumber", std::nullopt, "argument-is-nil"}}));
    ASSERT_TRUE(editor);
    onMain([&] {
        auto header = editor->testHeader();
        // "5" to "5": nothing stored, yet the header is marked changed.
        type(fieldAt(editor, 3, 0), "5");
        editor->endCurrentTextFieldEditing();
        EXPECT_TRUE(header->isUpdated());
        // The parameter itself must stay unchanged here, because its value did not differ.
        EXPECT_FALSE(parameter(editor, 0)->isUpdated());
        type(fieldAt(editor, 3, 0), "6");
        editor->endCurrentTextFieldEditing();
        EXPECT_EQ(parameter(editor, 0)->value(), Opt("6"));

        // A required unset value: red, grey while edited, no frame once set; Reset unsets it again.
        auto code = fieldAt(editor, 3, 1);
        EXPECT_EQ(code->layer().borderWidth, 2);
        EXPECT_EQ(code->layer().borderColor, ui::Color::redColor());
        type(code, "3");
        EXPECT_EQ(code->layer().borderColor, ui::Color::grayColor());
        // Here the field gives up focus by itself instead of through endCurrentTextFieldEditing;
        // both ways must store the text.
        ASSERT_TRUE(code->resignFirstResponder());
        EXPECT_EQ(code->layer().borderWidth, 0);
        EXPECT_EQ(parameter(editor, 1)->value(), Opt("3"));
        code = fieldAt(editor, 3, 1);
        // Reset works on the field being edited, so the field needs the focus before the button is
        // used.
        ASSERT_TRUE(code->becomeFirstResponder());
        editor->resetButtonClicked();
        EXPECT_EQ(parameter(editor, 1)->value(), Opt("argument-is-nil"));
        EXPECT_EQ(fieldAt(editor, 3, 1)->text(), "");
        EXPECT_EQ(fieldAt(editor, 3, 1)->layer().borderColor, ui::Color::redColor());

        // A number parameter's field: its leading whole number becomes the stepper's and the
        // parameter's; text without one puts the stored number back.
        type(fieldAt(editor, 3, 2), "75 s");
        // The field beside a stepper has Done alone. Reset is offered on the text parameters,
        // where a value can go back to being unset.
        EXPECT_EQ(toolbarTitles(*fieldAt(editor, 3, 2)), (std::vector<std::string>{"Done"}));
        editor->endCurrentTextFieldEditing();
        // From "75 s" the leading digits are taken and the rest is dropped; parameter, stepper and
        // field then all agree on 75.
        EXPECT_EQ(parameter(editor, 2)->value(), Opt("75"));
        EXPECT_EQ(firstOf<ui::Stepper>(*cellAt(editor, 3, 2))->value(), 75);
        EXPECT_EQ(fieldAt(editor, 3, 2)->text(), "75");
        // Leaving the number it showed stores nothing: an unset value stays unset.
        type(fieldAt(editor, 3, 3), "0");
        editor->endCurrentTextFieldEditing();
        // The row showed "0" for the unset value, so typing "0" is no change. Storing it would
        // turn "not set" into an explicit zero.
        EXPECT_EQ(parameter(editor, 3)->value(), Opt("argument-is-nil"));
        type(fieldAt(editor, 3, 2), "soon");
        editor->endCurrentTextFieldEditing();
        EXPECT_EQ(parameter(editor, 2)->value(), Opt("75"));
        EXPECT_EQ(fieldAt(editor, 3, 2)->text(), "75");

        // "7" in the number of iterations, then Done.
        type(fieldAt(editor, 4, 3), "7");
        EXPECT_EQ(toolbarTitles(*fieldAt(editor, 4, 3)), (std::vector<std::string>{"Done"}));
        editor->endCurrentTextFieldEditing();
        // The number of iterations belongs to the header and not to a parameter, and the stepper
        // in the same row has to follow the typed number.
        EXPECT_EQ(header->iterations(), 7);
        EXPECT_EQ(iterationsStepper(editor)->value(), 7);
    });
}

// Whether the tap works is decided by the root and the kind of installation. The step has status 2
// in all four cases, and the root's status, its read-only mark and the internal flag are what
// vary.
TEST_F(StepEditorInputsTest, TheVerificationTapFlipsOnlyWhileTheRootMayBeEdited) {
    struct Case {
        const char* what;
        std::int64_t rootStatus;
        bool readOnly;
        bool internal;
        bool flips;
    };
    const Case cases[] = {{"not scheduled", 2, false, false, true},
                          {"scheduled", 3, false, false, false},
                          {"read-only", 2, true, false, false},
                          {"read-only, internal installation", 2, true, true, true}};
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setInternal(c.internal);
        auto step = storeStep(2, {}, true, c.rootStatus);
        onMain([&] {
            // storeStep returns the step alone, so the root is looked up through the identifier
            // that the step keeps of it. The mark is saved before the editor is opened.
            auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*step->rootIdentifier())});
            auto roots = store().fetchTestHeadersWithPredicate(predicate.value());
            ASSERT_TRUE(roots && !roots->empty());
            roots->back()->setReadOnly(c.readOnly);
            save();
        });
        auto editor = present(step);
        ASSERT_TRUE(editor);
        onMain([&] {
            // Calls the table's selection handler directly for the row of the expected value;
            // there is no touch involved.
            editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), IndexPath{1, 0});
            // A step starts without this flag, and an unset flag counts as false, so a single tap
            // that works leaves it true.
            EXPECT_EQ(editor->testHeader()->test()->verificationDisabled().value_or(false), c.flips);
            screen->dismissViewControllerAnimated(false);
        });
    }
}


// Prepares what pickers and media rows need: an internal installation, application type 0 and
// three stored enumerations. An enumeration being in the store is not enough for "Run If"; the
// editor gets it from the list handed to present, which headerEnums collects.
class StepEditorPickingTest : public StepEditorInputsTest {
protected:
    void SetUp() override {
        StepEditorInputsTest::SetUp();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        setInternal(true);
        storeEnum("Modes", {{"a", "Mode A"}, {"b", "Mode B"}, {"c", "Mode C"}});
        storeEnum("Levels", {{"low", "Low"}, {"high", "High"}});
        storeEnum("RunIf", {{"Always", "Always"}, {"PreviousFailedOrSkipped", "Previous Failed or Skipped"}});
    }
    TestDetailsTableViewController::Enums headerEnums() {
        TestDetailsTableViewController::Enums out;
        onMain([&] {
            // Sorted by name, which gives Levels, Modes, RunIf. A failed fetch gives an empty
            // list.
            auto all = trelmo::DataManager::sharedInstance().fetchEntities(trelmo::APIParameterEnum::kEntityName,
                                                                            std::nullopt, "name");
            for (const auto& e : all.value_or(std::vector<std::shared_ptr<platform::persistence::ManagedObject>>{}))
                out.push_back(std::dynamic_pointer_cast<trelmo::APIParameterEnum>(e));
        });
        return out;
    }
    // Null means that the field has no picker and is typed into with a keyboard.
    static std::shared_ptr<ui::PickerView> pickerOf(const std::shared_ptr<ui::TextField>& field) {
        return std::dynamic_pointer_cast<ui::PickerView>(field->inputView());
    }
    static std::vector<std::string> titles(ui::PickerView& picker) {
        std::vector<std::string> out;
        // A picker without an enumeration has no components, and asking for the rows of component
        // 0 would then be out of range, so this is checked first.
        if (picker.numberOfComponents() == 0) return out;
        for (std::int64_t r = 0; r < picker.numberOfRowsInComponent(0); ++r)
            out.push_back(picker.titleForRow(r, 0).value_or("(none)"));
        return out;
    }
    // Runs the main queue until `condition`, checked on the main queue, holds (answers come back
    // from a global queue first).
    bool settleUntil(const std::function<bool()>& condition, const std::string& what) {
        // The blocks queued below may still be waiting when this method returns. They share this
        // state by pointer, so it lives as long as the last of them, while the condition usually
        // refers to local variables of the test that do not.
        struct State {
            bool active = true;
            bool met = false;
            std::function<bool()> condition;
        };
        auto state = std::make_shared<State>();
        state->condition = condition;
        // Each poll queues one more check and returns what earlier checks found, so success shows
        // at a later poll than the one that queued it. Once met is set the condition is not run
        // again, and a state that was reached briefly still counts.
        const bool met = pumpUntil([state] {
            platform::dispatch::Queue::main()->async([state] {
                if (state->active && !state->met) state->met = state->condition();
            });
            return state->met;
        }, what);
        // Turns the blocks that are still queued into no-ops, so that they do not call a condition
        // whose captured variables may be gone.
        state->active = false;
        return met;
    }
    // Returns false when the top controller is not an alert, so a test fails at the tap and not
    // later on. The queue is drained afterwards because the action may start further work, such as
    // presenting the next alert.
    bool tapAlert(const std::string& title) {
        bool tapped = false;
        onMain([&] {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(topPresented());
            tapped = alert && ui::Driver(window).tapAlertAction(title);
        });
        drain();
        return tapped;
    }
    static std::shared_ptr<ui::Image> photo() {
        // 16 by 16 pixels at 4 bytes each, 1024 bytes in all, are enough for an image that can be
        // encoded as JPEG.
        std::vector<std::uint8_t> rgba(16 * 16 * 4, 200);
        return ui::Image::withPixels("photo", 16, 16, std::move(rgba));
    }
};

// The three pickers store at different times: a parameter and the expected value take the name at
// the pick, "Run If" when the editing ends. In each case the field shows the display text while
// the stored value is the name.
TEST_F(StepEditorPickingTest, PickersListTheirEnumerationAndStoreWhatIsPicked) {
    auto step = storeInputs({{"mode", "NSString", std::nullopt, "b", "Modes"}, {"free", "NSString"}}, "UIPickerView",
                            Value("low"), true, "Levels");
    auto editor = present(step, headerEnums());
    ASSERT_TRUE(editor);
    onMain([&] {
        // A parameter: the picker is there from the row's build, on the stored value's row.
        auto mode = fieldAt(editor, 3, 0);
        auto picker = pickerOf(mode);
        ASSERT_TRUE(picker);
        // The picker carries the tag of its row, 4000 for the first parameter, and the editor uses
        // the tag to tell which enumeration the picker lists.
        EXPECT_EQ(picker->tag(), 4000);
        EXPECT_EQ(titles(*picker), (std::vector<std::string>{"Mode A", "Mode B", "Mode C"}));
        EXPECT_EQ(mode->text(), "Mode B");
        // Beginning to edit selects the row of the value shown.
        ASSERT_TRUE(mode->becomeFirstResponder());
        // Rows count from 0, so the stored "b" is row 1.
        EXPECT_EQ(picker->selectedRowInComponent(0), 1);
        EXPECT_EQ(toolbarTitles(*mode), (std::vector<std::string>{"Done", "|", "Reset"}));
        ASSERT_TRUE(picker->pick(2, 0));
        EXPECT_EQ(mode->text(), "Mode C");
        // The name "c" is stored at once, while the field is still being edited.
        EXPECT_EQ(parameter(editor, 0)->value(), Opt("c"));
        EXPECT_FALSE(pickerOf(fieldAt(editor, 3, 1))) << "a free-text parameter types";

        // The expected value: a picker when editing begins; a pick stores the value's name.
        auto expected = fieldAt(editor, 1, 0);
        EXPECT_EQ(expected->text(), "Low");
        ASSERT_TRUE(expected->becomeFirstResponder());
        auto levels = pickerOf(expected);
        ASSERT_TRUE(levels);
        EXPECT_EQ(titles(*levels), (std::vector<std::string>{"Low", "High"}));
        ASSERT_TRUE(levels->pick(1, 0));
        EXPECT_EQ(expected->text(), "High");
        EXPECT_EQ(decoded(editor->testHeader()->test()->expected()), Value("high"));
        expected->resignFirstResponder();
        // The field shows "High" at this point. If ending the edit stored the text as it does for
        // a typed value, the name "high" would be overwritten by its label.
        EXPECT_EQ(decoded(editor->testHeader()->test()->expected()), Value("high")) << "ending stores nothing more";

        // "Run If": the pick shows; the header takes the name when the field ends editing.
        auto runIf = fieldAt(editor, 4, 10);
        ASSERT_TRUE(runIf);
        ASSERT_TRUE(runIf->becomeFirstResponder());
        auto runPicker = pickerOf(runIf);
        ASSERT_TRUE(runPicker);
        EXPECT_EQ(titles(*runPicker), (std::vector<std::string>{"Always", "Previous Failed or Skipped"}));
        ASSERT_TRUE(runPicker->pick(1, 0));
        EXPECT_EQ(runIf->text(), "Previous Failed or Skipped");
        // The header must not have the new value yet, although the field already shows it.
        EXPECT_NE(editor->testHeader()->runIf(), Opt("PreviousFailedOrSkipped"));
        editor->endCurrentTextFieldEditing();
        EXPECT_EQ(editor->testHeader()->runIf(), Opt("PreviousFailedOrSkipped"));
    });
}

// Covers what happens when the lookup for a picker finds nothing: no components, no rows, and
// nothing wrong stored. The definitions name enumerations that SetUp did not store, and the editor
// is opened with an empty list.
TEST_F(StepEditorPickingTest, APickerOutsideTheEditorsTagsOrWithoutAnEnumerationHasNoRows) {
    auto step = storeInputs({{"mode", "NSString", std::nullopt, "a", "Missing"}}, "UIPickerView", Value("x"), true,
                            "AlsoMissing");
    auto editor = present(step, {});
    ASSERT_TRUE(editor);
    onMain([&] {
        ui::PickerView outside;
        // Rows of the editor use tags such as 2000 and 4000; these three belong to none of its
        // sections.
        for (std::int64_t tag : {0, 999, 6000}) {
            outside.setTag(tag);
            EXPECT_EQ(editor->numberOfComponentsInPickerView(outside), 0) << tag;
        }
        auto mode = fieldAt(editor, 3, 0);
        // The picker is still installed, because the parameter names an enumeration; it just has
        // no rows.
        ASSERT_TRUE(pickerOf(mode));
        EXPECT_TRUE(titles(*pickerOf(mode)).empty());
        // No enumeration behind the expected value: a typed value is stored as text.
        auto expected = fieldAt(editor, 1, 0);
        ASSERT_TRUE(expected->becomeFirstResponder());
        ASSERT_TRUE(pickerOf(expected));
        EXPECT_TRUE(titles(*pickerOf(expected)).empty());
        // With no rows nothing can be picked, so the text is set directly. It must then be stored
        // as the text "42" and not be dropped for want of a matching name.
        expected->setText("42");
        expected->resignFirstResponder();
        EXPECT_EQ(decoded(editor->testHeader()->test()->expected()), Value("42"));
        // "Run If" without its enumeration: ending the edit stores nothing.
        auto runIf = fieldAt(editor, 4, 10);
        const auto before = editor->testHeader()->runIf();
        ASSERT_TRUE(runIf->becomeFirstResponder());
        editor->endCurrentTextFieldEditing();
        // SetUp did store a "RunIf" enumeration, but this editor was opened without it, so the
        // header must keep the value it had.
        EXPECT_EQ(editor->testHeader()->runIf(), before);
    });
}

// Rows 0 and 1 are both media rows, so the test can show that the photo goes to the row whose
// button was used. It then goes through the ways that must store nothing: no camera, a video, and
// a row number past the parameters.
TEST_F(StepEditorPickingTest, MediaComesFromTheLibraryIntoTheParameterOfTheButtonUsed) {
    auto step = storeInputs({{"first", "NSString", "UIImagePicker", "argument-is-nil"},
                             {"second", "NSString", "UIImagePicker", "argument-is-nil"},
                             {"name", "NSString", std::nullopt, "x"}});
    auto editor = present(step);
    ASSERT_TRUE(editor);
    // Taps the media button of a row and waits for the sheet. The sheet does not come with the tap
    // itself, because the answer about camera access arrives later through the queues.
    auto chooseWith = [&](std::int64_t row) {
        onMain([&] {
            auto button = firstOf<ui::Button>(*cellAt(editor, 3, row));
            ASSERT_TRUE(button);
            EXPECT_TRUE(ui::Driver(window).tap(button));
        });
        return settleUntil([&] {
            auto sheet = std::dynamic_pointer_cast<ui::AlertController>(topPresented());
            return sheet && sheet->alertTitle() == Opt("Choose Media");
        }, "the media sheet");
    };
    // No camera on this device: "Use Camera" says so; access refused still shows the sheet.
    onMain([] { ui::CaptureDevice::setUserAnswer(ui::CaptureMediaType::Video, false); });
    ASSERT_TRUE(chooseWith(0));
    ASSERT_TRUE(tapAlert("Use Camera"));
    ASSERT_TRUE(settleUntil([&] { return shownAlert() == std::make_pair(std::string("Error"),
                                                                      std::string("Media source is not available.")); },
                            "the camera error"));
    // The alert has to be closed before the next button can be used.
    ASSERT_TRUE(tapAlert("OK"));

    // The second row's button, although the first row was built last... the library, a photo.
    ASSERT_TRUE(chooseWith(1));
    ASSERT_TRUE(tapAlert("Photo Library"));
    ASSERT_TRUE(settleUntil([&] { return std::dynamic_pointer_cast<ui::ImagePickerController>(topPresented()) != nullptr; },
                            "the library"));
    onMain([&] {
        auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(topPresented());
        EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::PhotoLibrary);
        EXPECT_FALSE(picker->allowsEditing());
        ASSERT_TRUE(picker->userPick(photo()));
    });
    drain();
    onMain([&] {
        // The first row's parameter must be untouched, since the photo was chosen from the second
        // row.
        EXPECT_EQ(parameter(editor, 0)->value(), Opt("argument-is-nil"));
        const auto stored = parameter(editor, 1)->value().value_or("");
        auto bytes = platform::foundation::text::base64Decode(stored);
        ASSERT_TRUE(bytes);
        auto archive = decoded(*bytes);
        ASSERT_TRUE(archive && archive->dictionary());
        // The stored text is the base64 form of an archived dictionary, and the image bytes are
        // under its "data" key.
        const auto* jpeg = (*archive)["data"].data();
        ASSERT_TRUE(jpeg);
        ASSERT_GT(jpeg->size(), 3u);
        // A JPEG begins with the bytes FF D8, so these two checks show that the image was encoded
        // and not stored as raw pixels.
        EXPECT_EQ((*jpeg)[0], 0xFF);
        EXPECT_EQ((*jpeg)[1], 0xD8);
        EXPECT_FALSE(std::dynamic_pointer_cast<ui::ImagePickerController>(topPresented()));
    });
    // The row is rebuilt some time after the value is stored, so the new title is waited for.
    ASSERT_TRUE(settleUntil([&] {
        auto button = firstOf<ui::Button>(*cellAt(editor, 3, 1));
        return button && button->titleForState(ui::ControlState::Normal) == Opt("Update Media...");
    }, "the row reloaded"));

    // A video: "Wrong Content Type", nothing stored; a row past the parameters stores nothing.
    const auto kept = parameter(editor, 1)->value();
    ASSERT_TRUE(chooseWith(0));
    ASSERT_TRUE(tapAlert("Photo Library"));
    ASSERT_TRUE(settleUntil([&] { return std::dynamic_pointer_cast<ui::ImagePickerController>(topPresented()) != nullptr; },
                            "the library"));
    onMain([&] {
        auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(topPresented());
        // Adds movies to the types the picker offers and then picks one, so that it is the
        // editor's own check of the content type that has to turn it down.
        picker->setMediaTypes({ui::kImagePickerMediaTypeImage, ui::kImagePickerMediaTypeMovie});
        ASSERT_TRUE(picker->userPick(photo(), ui::kImagePickerMediaTypeMovie));
    });
    ASSERT_TRUE(settleUntil([&] { return shownAlert() == std::make_pair(std::string("Wrong Content Type"),
                                                                      std::string("The selected content cannot be used.")); },
                            "the content type alert"));
    ASSERT_TRUE(tapAlert("OK"));
    onMain([&] {
        EXPECT_EQ(parameter(editor, 0)->value(), Opt("argument-is-nil"));
        EXPECT_EQ(parameter(editor, 1)->value(), kept);
        std::vector<Opt> before;
        for (std::size_t i = 0; i < 3; ++i) before.push_back(parameter(editor, i)->value());
        // There are three parameters, rows 0 to 2, so 3 is the first number past the end. The
        // handler has to compare it with the count before it looks up a parameter.
        editor->imagePickerRow = 3;
        auto picker = std::make_shared<ui::ImagePickerController>();
        editor->imagePickerControllerDidFinishPickingMediaWithInfo(*picker,
                                                                   {ui::kImagePickerMediaTypeImage, photo(), nullptr});
        // All three values are compared, so a photo written to a neighbouring row would show up as
        // well.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(parameter(editor, i)->value(), before[i]) << i;
    });
}

// A custom name has three states that must stay apart: none, empty and set. The menu's title shows
// which one it is, and the label is blue for a set name alone.
TEST_F(StepEditorPickingTest, ALongPressNamesAFieldThroughTheMenu) {
    auto step = storeInputs({{"name", "NSString", std::nullopt, "lamp"}}, "NSString", Value("1"));
    auto editor = present(step);
    ASSERT_TRUE(editor);
    // Finds the long-press recognizer on the row's label and fires it through the driver. The
    // drain after it lets the menu be presented before a test reads its title.
    auto pressOn = [&](std::int64_t section, std::int64_t row) {
        onMain([&] {
            auto cell = cellAt(editor, section, row);
            ASSERT_TRUE(cell);
            std::shared_ptr<ui::LongPressGestureRecognizer> press;
            for (const auto& view : cell->contentView()->subviews())
                if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
                    for (const auto& g : label->gestureRecognizers())
                        if (auto lp = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(g)) press = lp;
            ASSERT_TRUE(press);
            EXPECT_EQ(press->minimumPressDuration(), 1.0);
            EXPECT_TRUE(ui::Driver(window).fireLongPress(press));
        });
        drain();
    };
    auto menuTitle = [&] {
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(topPresented());
        // No sheet on top gives nothing, which is not the same as a sheet with an empty title; the
        // test expects the latter after an empty name.
        return sheet ? sheet->alertTitle() : std::nullopt;
    };
    auto rename = [&](const std::string& name) {
        // Two different buttons are called "Rename": this one in the menu opens the alert with the
        // text field, the one at the end of this helper confirms the name.
        ASSERT_TRUE(tapAlert("Rename"));
        onMain([&] {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(topPresented());
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), Opt("Rename field"));
            ASSERT_EQ(alert->textFields().size(), 1u);
            EXPECT_EQ(alert->textFields()[0]->placeholder(), "Input Name");
            alert->textFields()[0]->setText(name);
        });
        ASSERT_TRUE(tapAlert("Rename"));
    };

    // A parameter: "No Custom Name", renamed "Gateway", blue; then empty, black.
    pressOn(3, 0);
    EXPECT_EQ(menuTitle(), Opt("No Custom Name"));
    rename("Gateway");
    onMain([&] { EXPECT_EQ(parameter(editor, 0)->customInputName(), Opt("Gateway")); });
    pressOn(3, 0);
    EXPECT_EQ(menuTitle(), Opt("Gateway"));
    rename("");
    onMain([&] {
        // An empty name is stored as an empty text and not removed. The label is black all the
        // same, so the colour depends on the name having content.
        EXPECT_EQ(parameter(editor, 0)->customInputName(), Opt(""));
        auto label = firstOf<ui::Label>(*cellAt(editor, 3, 0));
        EXPECT_EQ(label->textColor(), ui::Color::blackColor());
    });
    pressOn(3, 0);
    EXPECT_EQ(menuTitle(), Opt(""));
    ASSERT_TRUE(tapAlert("Remove Name"));
    // Removing the name brings back the state without one, for which the menu title was "No Custom
    // Name" at the start.
    onMain([&] { EXPECT_EQ(parameter(editor, 0)->customInputName(), std::nullopt); });

    // The expected value's name is stored at once: it survives Cancel and shows in the next editor.
    pressOn(1, 0);
    rename("Reading");
    // Cancel drops the unsaved edits of this editor, so a name that the next editor still shows
    // must have been saved before.
    onMain([&] { editor->cancelAndDismiss(); });
    drain();
    auto next = present(step);
    ASSERT_TRUE(next);
    onMain([&] {
        EXPECT_EQ(trelmo::TestUtilities::fetchParameterFor(next->testHeader(), 0, false)->customInputName(),
                  Opt("Reading"));
        EXPECT_EQ(parameter(next, 0)->customInputName(), std::nullopt) << "the parameter's name went with Cancel";
    });
}

// Uses the result of the step's own test, while the status of the header and of the root stay at
// 2, so the step's state by itself has to be enough to take the menu away.
TEST_F(StepEditorPickingTest, AStepThatMayNotBeEditedOffersNoMenu) {
    for (std::int64_t status : {1, 3}) {  // running, scheduled
        SCOPED_TRACE(status);
        auto step = storeInputs({{"name", "NSString", std::nullopt, "lamp"}});
        onMain([&] {
            // Saved before the editor is opened, because the rows decide about the menu when they
            // are built.
            step->test()->setResult(status);
            save();
        });
        auto editor = present(step);
        ASSERT_TRUE(editor);
        onMain([&] {
            auto label = firstOf<ui::Label>(*cellAt(editor, 3, 0));
            ASSERT_TRUE(label);
            // The label must have no recognizer at all, so a long press has nothing to start.
            EXPECT_TRUE(label->gestureRecognizers().empty());
            screen->dismissViewControllerAnimated(false);
        });
    }
}

}  // namespace
}  // namespace editortest
