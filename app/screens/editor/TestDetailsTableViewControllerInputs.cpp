// The step editor's input rows: one row per step parameter in section 3, its control chosen by
// the catalogue's definition of the parameter, and the expected-value row of section 1.

#include <cstdio>

#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/TableView.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;

namespace {

// Builds the cells that the step editor shows for its inputs, taking how a value is entered from
// the catalogue and what it is from the step's own records. A row's index leads to a definition,
// the definition to one kind of control, and that to the method which fills a reused cell.
// Controls carry a tag that packs section and row, by which they are traced back to their record.
// Building a row is more than reading: a switch row stores a default, and a text row can store a
// pre-fill or a fixed home. The placeholder held here marks a value not given yet, which differs
// from an absent one.
const std::string kUnset = trelmo::TestUtilities::kPlaceholderValue;
constexpr const char* kExpectedLabel = "Expected";

// The control a parameter's definition asks for; the first rule that matches decides.
enum class ParameterControl { Switch, Stepper, File, Media, Configure, Text };

// The order of the rules matters. An NSNumber gets a stepper only without a keyboard type and
// without allowed values; with allowed values and no keyboard type it falls through to Text, where
// the text row attaches a picker. Keyboard rules come before the array and dictionary rule, so an
// NSDictionary whose keyboard is "NSData" is a file row and not a Configure row. A missing
// definition or an unknown type ends as Text.
ParameterControl controlFor(const std::shared_ptr<trelmo::APIParameter>& definition) {
    if (!definition) return ParameterControl::Text;
    const auto type = definition->type().value_or("");
    const auto keyboard = definition->keyboardType();
    if (type == "BOOL") return ParameterControl::Switch;
    if (type == "NSNumber" && !keyboard && !definition->expectedAllowedValues()) return ParameterControl::Stepper;
    if (keyboard == "AudioFile" || keyboard == "NSData") return ParameterControl::File;
    if (keyboard == "UIImagePicker") return ParameterControl::Media;
    if (type == "NSArray" || type == "NSDictionary") return ParameterControl::Configure;
    return ParameterControl::Text;
}

bool isInternalInstall() { return trelmo::GlobalSettings::sharedSettings().isInternalInstall(); }
bool appTypeTwo() { return trelmo::DMGlobalData::sharedInstance().appType() == 2; }

// The longest 64-bit number, -9223372036854775808, takes 20 characters and a terminator, so 32
// bytes hold any input. The cast makes the argument match %lld on platforms where int64_t is
// another type.
std::string zd(std::int64_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
    return buffer;
}

// The keyed archive in `text`'s base64, decoded with the expected-value allow-list and the
// codec's bounds.
std::optional<Value> decodeArchivedText(const std::string& text) {
    // Parameter values are stored as strings, so their archives are wrapped in base64. Text that
    // is not base64 yields nothing here, and callers then treat the value as having no readable
    // content.
    auto data = platform::foundation::text::base64Decode(text);
    if (!data) return std::nullopt;
    // The view borrows the bytes of `data`, which stays alive until the call has returned.
    return platform::foundation::unarchive(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                           platform::foundation::UnarchiveLimits::propertyListKinds());
}

// For archives kept as raw bytes, such as a test's expected value, which has no base64 layer. It
// applies the same limits as the text variant, so both kinds of stored value are read under one
// set of bounds.
std::optional<Value> decodeArchive(const platform::foundation::Data& data) {
    return platform::foundation::unarchive(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                           platform::foundation::UnarchiveLimits::propertyListKinds());
}

// A stored parameter's whole number: leading blanks, a sign and digits; 0 without them.
std::int64_t wholeNumber(const std::optional<std::string>& value) {
    return trelmo::test_utilities::leadingInteger(value.value_or(""));
}

// Whether a parameter's field shows a home that a test case of application type 2 always uses.
bool isLockedHomeParameter(const std::string& name) {
    // rfind with position 0 can match only at the start, which makes it a prefix test: "funcTCQR1"
    // matches and "myfuncTCQR" does not. "toHome" has to match as a whole.
    return name == "toHome" || name.rfind("funcTCQR", 0) == 0 || name.rfind("funcTCNFC", 0) == 0;
}

// A value that is a setup code is typed into a secure field.
bool isSecretParameter(const std::string& name) { return name == "password"; }

// For a parameter named "toHome" and the control "textField" this gives
// "parameter.toHome.textField". A picker attached to that field adds ".picker" to it, so a change
// of the format changes the picker's identifier too.
std::string parameterIdentifier(const std::string& name, const char* control) {
    return "parameter." + name + "." + control;
}

// Gives null when the table hands back no cell or a cell of another class. The row methods pass
// that null on to their caller instead of filling a cell of the wrong kind.
template <typename Cell>
std::shared_ptr<Cell> dequeue(ui::TableView& table, const char* identifier) {
    return std::dynamic_pointer_cast<Cell>(table.dequeueReusableCellWithIdentifier(identifier));
}

}  // namespace

// The row methods pair definitionAt(row) with parameterAt(row), so a row number has to mean the
// same parameter in both lists. An index outside the definitions, or a step without a catalogue
// entry, gives null, and controlFor turns null into a plain text row.
std::shared_ptr<trelmo::APIParameter> TestDetailsTableViewController::definitionAt(std::int64_t index) const {
    if (!api_ || index < 0) return nullptr;
    const auto definitions = api_->parameters();
    return static_cast<std::size_t>(index) < definitions.size() ? definitions[static_cast<std::size_t>(index)]
                                                                 : nullptr;
}

// Asks the same rule that chooses the cell, so the answer agrees with the control on screen. An
// NSNumber that has allowed values is therefore not a number parameter here, because it is picked
// and not stepped.
bool TestDetailsTableViewController::isNumberParameter(std::int64_t index) const {
    return controlFor(definitionAt(index)) == ParameterControl::Stepper;
}

namespace {

// No result means there was no name, the predicate could not be built or the fetch gave nothing.
// An empty list is a different outcome, in which the fetch worked but held no enumeration, so
// callers have to check for both.
std::optional<TestDetailsTableViewController::Enums> enumsNamed(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // The name is passed as an argument and not pasted into the format, so its characters are not
    // read as part of the predicate.
    auto predicate = platform::persistence::Predicate::parse("name = %@", {Value(*name)});
    if (!predicate) return std::nullopt;
    auto& store = trelmo::DataManager::sharedInstance();
    auto found = store.addOrFetchEntity("APIParameterEnum", predicate.value(), std::nullopt, nullptr, false,
                                        store.secondaryManagedObjectContext());
    if (!found) return std::nullopt;
    TestDetailsTableViewController::Enums out;
    // Objects of another type are dropped here, which keeps null entries out of the result.
    for (const auto& object : *found)
        if (auto e = trelmo::record_values::as<trelmo::APIParameterEnum>(object)) out.push_back(e);
    return out;
}

// The value of the last enumeration whose name is `name`, else nothing.
std::shared_ptr<trelmo::APIParameterEnumValue> valueNamed(const std::optional<TestDetailsTableViewController::Enums>& enums,
                                                          const std::string& name) {
    // Several enumerations can share a name, and the last one counts. The picker is filled by the
    // same choice, so a stored name is looked up in the list it was picked from.
    if (!enums || enums->empty() || !enums->back()) return nullptr;
    // Within that enumeration the first value with the name wins, and empty entries are skipped.
    for (const auto& v : enums->back()->enumvalues())
        if (v && v->name() == name) return v;
    return nullptr;
}

}  // namespace

std::optional<TestDetailsTableViewController::Enums> TestDetailsTableViewController::fetchEnumsForParameterAtIndex(
    std::uint64_t index) {
    // The definition's allowed values are the name of an enumeration, not the values themselves.
    // The lookup is made on each call and nothing is kept here between calls.
    auto definition = definitionAt(static_cast<std::int64_t>(index));
    return definition ? enumsNamed(definition->expectedAllowedValues()) : std::nullopt;
}

std::optional<TestDetailsTableViewController::Enums> TestDetailsTableViewController::fetchEnumForVerificationField() {
    // Uses the allowed values of the step's API as a whole, where the parameter variant uses those
    // of a single definition.
    return api_ ? enumsNamed(api_->expectedAllowedValues()) : std::nullopt;
}

// --- Parameter rows ----------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::inputParameterCellForIndexPath(
    const ui::IndexPath& indexPath) {
    // A row without a definition also arrives at the text cell. The result can be null when the
    // table has no matching cell to give.
    switch (controlFor(definitionAt(indexPath.row))) {
        case ParameterControl::Switch: return switchParameterCell(indexPath);
        case ParameterControl::Stepper: return stepperParameterCell(indexPath);
        case ParameterControl::File: return fileParameterCell(indexPath);
        case ParameterControl::Media: return mediaParameterCell(indexPath);
        case ParameterControl::Configure: return configureParameterCell(indexPath);
        case ParameterControl::Text: break;
    }
    return textParameterCell(indexPath);
}

// Shows a yes/no parameter, with the stored strings "YES" and "NO" standing for the two states.
// The display name comes from the definition, while the identifier is built from the parameter's
// own name.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::switchParameterCell(const ui::IndexPath& ip) {
    auto row = dequeue<UISwitchTableViewCell>(*tableView(), UISwitchTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    // Section 3, row 2 gives 4002. Dividing by 1000 returns the group 4, which is the section plus
    // one, and the remainder returns the row 2. The scheme holds for rows 0 to 999; row 1000 would
    // read as row 0 of the next group.
    const auto tag = (ip.section + 1) * 1000 + ip.row;
    const auto name = parameter ? parameter->name().value_or("") : "";
    const auto value = parameter ? parameter->value() : std::nullopt;
    auto label = row->nameLabel.lock();
    if (label) {
        label->setText(definition ? definition->display().value_or("") : "");
        label->setTag(tag);
        label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(parameter));
        addEditCustomInputGestureRecognizerForLabel(label);
    }
    if (auto toggle = row->toggleSwitch.lock()) {
        // Only the exact string "YES" turns the switch on. "NO", the placeholder, an absent value
        // and any other text show as off. The change is not animated, since it fills the row and
        // is not a user's action.
        toggle->setOn(value == std::optional<std::string>("YES"), false);
        toggle->setTag(tag);
        toggle->setAccessibilityIdentifier(parameterIdentifier(name, "switch"));
        toggle->addTarget(std::dynamic_pointer_cast<UISwitchTableViewCellProtocol>(shared_from_this()),
                          &UISwitchTableViewCellProtocol::handleSettingSwitchToggle, ui::ControlEvent::ValueChanged);
    }
    // An unset yes/no value is a "NO" from the moment it is shown.
    if (parameter && (!value || *value == kUnset)) parameter->setValue(std::string("NO"));
    return row;
}

// The field and the stepper are both filled from one parsed number, so they start out equal.
// Showing the row does not write to the parameter; an absent value appears as 0 and stays absent
// until an edit stores something.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::stepperParameterCell(const ui::IndexPath& ip) {
    auto row = dequeue<StepperTableViewCell>(*tableView(), StepperTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    const auto tag = (ip.section + 1) * 1000 + ip.row;
    const auto name = parameter ? parameter->name().value_or("") : "";
    const auto number = wholeNumber(parameter ? parameter->value() : std::nullopt);
    if (auto label = row->nameLabel.lock()) {
        label->setText(definition ? definition->display().value_or("") : "");
        label->setTag(tag);
        label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(parameter));
        addEditCustomInputGestureRecognizerForLabel(label);
    }
    if (auto field = row->textField.lock()) {
        // The number is formatted again instead of showing the stored string, so a stored "007"
        // appears as "7".
        field->setText(zd(number));
        field->setTextAlignment(ui::TextAlignment::Left);
        field->setTag(tag);
        field->setAccessibilityIdentifier(parameterIdentifier(name, "textField"));
        field->setKeyboardType(ui::KeyboardType::NumberPad);
        // What is typed is kept: the edit ends as the number of iterations' does.
        field->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    }
    if (auto stepper = row->stepper.lock()) {
        stepper->setMinimumValue(0);
        stepper->setValue(static_cast<double>(number));
        stepper->setTag(tag);
        stepper->setAccessibilityIdentifier(parameterIdentifier(name, "stepper"));
        // The cell may have served another row before. Its old targets are cleared so that one tap
        // on the stepper is answered by the target added below and by nothing left over.
        stepper->removeAllTargets(ui::ControlEvent::ValueChanged);
        stepper->addTarget(std::dynamic_pointer_cast<StepperCellProtocol>(shared_from_this()),
                           &StepperCellProtocol::handleStepperValueChangeToggle, ui::ControlEvent::ValueChanged);
    }
    return row;
}

// The row has two shapes. An internal install gets a button that opens the file browser, while
// other installs get a value row that says only whether there is data. They use different cell
// classes, so the choice comes before a cell is dequeued.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::fileParameterCell(const ui::IndexPath& ip) {
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    const auto display = definition ? definition->display().value_or("") : "";
    const auto name = parameter ? parameter->name().value_or("") : "";
    const auto value = parameter ? parameter->value() : std::nullopt;
    const bool unset = value == std::optional<std::string>(kUnset);
    if (!isInternalInstall()) {
        auto row = dequeue<ValueTableViewCell>(*tableView(), ValueTableViewCell::kReuseIdentifier);
        if (!row) return nullptr;
        if (auto label = row->nameLabel.lock()) label->setText(display);
        if (auto label = row->valueLabel.lock()) {
            label->setText(unset ? "No Data" : "Data");
            label->setAccessibilityIdentifier(parameterIdentifier(name, "value"));
        }
        // Outside an internal install the row is for information only, so it takes no touches.
        row->setUserInteractionEnabled(false);
        return row;
    }
    auto row = dequeue<UIButtonTableViewCell>(*tableView(), UIButtonTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    if (auto label = row->nameLabel.lock()) label->setText(display);
    if (auto button = row->button.lock()) {
        // The title is settled in steps: "Select File..." for the placeholder, "Update File..."
        // once something is stored, and the file's own name when the archive is a dictionary whose
        // "filename" is text. A value that does not decode therefore keeps "Update File...".
        std::string title = "Select File...";
        if (!unset) {
            title = "Update File...";
            const auto decoded = decodeArchivedText(value.value_or(""));
            // The check for a dictionary comes first, because the entry is looked up by key. The
            // pointer borrows from `decoded` and must not be used beyond this block.
            const Value* filename = decoded && decoded->dictionary() ? &(*decoded)["filename"] : nullptr;
            if (filename && filename->text()) title = *filename->text();
        }
        button->setTitle(title, ui::ControlState::Normal);
        button->setTag((ip.section + 1) * 1000 + ip.row);
        button->setAccessibilityIdentifier(parameterIdentifier(name, "button"));
        button->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                          &TestDetailsTableViewController::presentBrowserViewController,
                          ui::ControlEvent::TouchUpInside);
    }
    return row;
}

// The value itself is not decoded here. The title depends only on whether something other than the
// placeholder is stored, and a row without a parameter counts as unset.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::mediaParameterCell(const ui::IndexPath& ip) {
    auto row = dequeue<UIButtonTableViewCell>(*tableView(), UIButtonTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    const auto name = parameter ? parameter->name().value_or("") : "";
    const bool unset = !parameter || parameter->value() == std::optional<std::string>(kUnset);
    if (auto label = row->nameLabel.lock()) label->setText(definition ? definition->display().value_or("") : "");
    if (auto button = row->button.lock()) {
        button->setTitle(unset ? "Select Media..." : "Update Media...", ui::ControlState::Normal);
        button->setTag((ip.section + 1) * 1000 + ip.row);
        button->setAccessibilityIdentifier(parameterIdentifier(name, "button"));
        button->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                          &TestDetailsTableViewController::chooseCameraMedia, ui::ControlEvent::TouchUpInside);
    }
    // With several media rows this remembers the one built last. It is a starting value:
    // chooseCameraMedia replaces it with the row of the button that was pressed before any photo
    // is stored.
    imagePickerRow = static_cast<std::uint64_t>(ip.row);
    return row;
}

// For arrays and dictionaries, which do not fit in a single control. The row shows no value, only
// a button that leads to a separate configuration screen, and the tag tells which parameter the
// button belongs to.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::configureParameterCell(const ui::IndexPath& ip) {
    auto row = dequeue<UIButtonTableViewCell>(*tableView(), UIButtonTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    const auto tag = (ip.section + 1) * 1000 + ip.row;
    const auto name = parameter ? parameter->name().value_or("") : "";
    if (auto label = row->nameLabel.lock()) {
        label->setText(definition ? definition->display().value_or("") : "");
        label->setTag(tag);
        label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(parameter));
        addEditCustomInputGestureRecognizerForLabel(label);
    }
    if (auto button = row->button.lock()) {
        // File and media rows use the same reusable cell and give the button a title of their own.
        // Clearing it keeps an earlier "Select File..." from staying behind the text set on the
        // label.
        button->setTitle("", ui::ControlState::Normal);
        button->titleLabel()->setText("Configure");
        button->setTag(tag);
        button->setAccessibilityIdentifier(parameterIdentifier(name, "button"));
        button->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                          &TestDetailsTableViewController::presentComplexValueConfigurationViewController,
                          ui::ControlEvent::TouchUpInside);
    }
    return row;
}

// The steps run in a fixed order because later ones overwrite the text set by earlier ones: stored
// value, display text of an enumerated value, the fixed 0 of "withinCacheAge", and last the locked
// home. Moving a step changes which of these the user sees.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::textParameterCell(const ui::IndexPath& ip) {
    auto row = dequeue<TextFieldTableViewCell>(*tableView(), TextFieldTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    const auto parameter = parameterAt(ip.row);
    const auto definition = definitionAt(ip.row);
    const auto tag = (ip.section + 1) * 1000 + ip.row;
    const auto name = parameter ? parameter->name().value_or("") : "";
    const auto display = definition ? definition->display().value_or("") : "";
    auto& global = trelmo::DMGlobalData::sharedInstance();

    // 1-2. The pre-fill from the accessory defaults or the step's Domora record, then the value
    // (an absent one stored as unset) with a red frame while a required one is unset.
    if (!(appTypeTwo() && global.globalSettingsEnabled())) (void)populateParameterValueIfAvailable(parameter, display);
    // This has to follow the pre-fill above, because it is what puts the parameter's value in the
    // field. Run earlier, it would show the value from before the pre-fill.
    row->setupWithTestAPIParameter(parameter, definition);
    auto field = row->textField.lock();
    auto label = row->nameLabel.lock();
    // Without a field nothing below can be applied, so the row is returned as far as it has been
    // set up.
    if (!field) return row;

    // 3. Tags, the editor as the field's delegate, no autocorrection.
    field->setTag(tag);
    if (label) label->setTag(tag);
    field->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    field->setAutocorrectionType(ui::AutocorrectionType::No);
    field->setAccessibilityIdentifier(parameterIdentifier(name, "textField"));
    if (label) label->setAccessibilityIdentifier(parameterIdentifier(name, "label"));
    // Set to true or false for each row, so that a reused cell which last held a password does not
    // hide the next parameter's text, and the reverse.
    field->setSecureTextEntry(isSecretParameter(name));

    // 4. An enumerated value is picked, and shows its display text.
    if (definition && definition->expectedAllowedValues()) {
        const auto enums = fetchEnumsForParameterAtIndex(static_cast<std::uint64_t>(ip.row));
        // The tag and the accessibility identifier must already be on the field, because the
        // picker copies the first and extends the second. When no enumeration is found the picker
        // is still attached, only without an initial selection.
        addPickerAsInputViewForTextField(field, enums && !enums->empty() ? enums->back() : nullptr);
        if (parameter)
            if (auto value = valueNamed(enums, parameter->value().value_or("")))
                field->setText(value->display().value_or(""));
    }
    // 5.
    if (name == "withinCacheAge") field->setText("0");
    // 6.
    setKeyboardType(field, definition ? definition->keyboardType() : std::nullopt);

    // 8. The home a test case of application type 2 always uses: shown, stored, not editable.
    if (appTypeTwo() && isLockedHomeParameter(name)) {
        // The text is set before the end-of-editing call below, which is handed this field as if
        // the user had typed the home and left it. With the order reversed, the earlier text would
        // be handed over.
        field->setText(trelmo::DMGlobalData::kDefaultHomeName);
        row->setUserInteractionEnabled(false);
        field->setEnabled(false);
        field->setTextColor(ui::Color::lightGrayColor());
        (void)textFieldShouldEndEditing(*field);
    }
    // 9.
    if (label) {
        label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(parameter));
        addEditCustomInputGestureRecognizerForLabel(label);
        addEditCustomInputGestureRecognizerForLabel(label);
    }
    return row;
}

// --- Verification row --------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::verificationCellForIndexPath(
    const ui::IndexPath& ip) {
    // In this method the record only supplies the label's colour. The expected value itself is
    // read from the test and not from this record.
    const auto record = trelmo::TestUtilities::fetchParameterFor(testHeader_,
                                                                 trelmo::TestUtilities::kParameterKindVerification);
    const auto tag = (ip.section + 1) * 1000 + ip.row;
    // An absent type matches none of the comparisons below, so the row ends up as the plain text
    // field.
    const auto expectedType = api_ ? api_->expectedType() : std::nullopt;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    const auto expected = test ? test->expected() : std::nullopt;
    // An expected value that is missing or cannot be decoded leaves this empty. The switch then
    // shows off and the text field shows nothing.
    const auto decoded = expected ? decodeArchive(*expected) : std::nullopt;

    if (expectedType == "UISwitch") {
        auto row = dequeue<UISwitchTableViewCell>(*tableView(), UISwitchTableViewCell::kReuseIdentifier);
        if (!row) return nullptr;
        if (auto label = row->nameLabel.lock()) {
            label->setText(kExpectedLabel);
            // A fixed tag, unlike the section and row tag on the control. customInputRecordForTag
            // checks for it before it splits a tag, and so finds the verification record and not a
            // parameter.
            label->setTag(kVerificationLabelTag);
            label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(record));
            addEditCustomInputGestureRecognizerForLabel(label);
        }
        if (auto toggle = row->toggleSwitch.lock()) {
            // A number only: anything else reads as off.
            bool on = false;
            // A decoded 0 reads as off, and 1 or any other number as on. If no number can be taken
            // from the value, it counts as 0.
            if (decoded && trelmo::test_utilities::isNumberOrBool(*decoded)) on = decoded->number().value_or(0) != 0;
            // Section 1, row 0 gives 2000, so the group is 2 and the picking code recognises the
            // control as the expected value.
            toggle->setTag(tag);
            toggle->setOn(on, false);
            toggle->setAccessibilityIdentifier("verification.switch");
            toggle->addTarget(std::dynamic_pointer_cast<UISwitchTableViewCellProtocol>(shared_from_this()),
                              &UISwitchTableViewCellProtocol::handleSettingSwitchToggle,
                              ui::ControlEvent::ValueChanged);
        }
        return row;
    }
    if (expectedType == "NSArray" || expectedType == "NSDictionary") {
        auto row = dequeue<UIButtonTableViewCell>(*tableView(), UIButtonTableViewCell::kReuseIdentifier);
        if (!row) return nullptr;
        if (auto label = row->nameLabel.lock()) {
            label->setText(kExpectedLabel);
            label->setTag(kVerificationLabelTag);
        }
        if (auto button = row->button.lock()) {
            button->setTitle("", ui::ControlState::Normal);
            button->titleLabel()->setText("Configure");
            button->setTag(tag);
            button->setAccessibilityIdentifier("verification.button");
            button->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                              &TestDetailsTableViewController::presentComplexValueConfigurationViewController,
                              ui::ControlEvent::TouchUpInside);
        }
        return row;
    }
    auto row = dequeue<TextFieldTableViewCell>(*tableView(), TextFieldTableViewCell::kReuseIdentifier);
    if (!row) return nullptr;
    auto field = row->textField.lock();
    auto label = row->nameLabel.lock();
    if (label) {
        label->setText(kExpectedLabel);
        label->setTag(kVerificationLabelTag);
        label->setTextColor(trelmo::TestUtilities::nameLabelColorForParameter(record));
        addEditCustomInputGestureRecognizerForLabel(label);
    }
    if (!field) return row;
    auto& layer = field->mutableLayer();
    // Text parameters share this reusable cell and draw a red frame around a required value that
    // is unset. The frame is cleared so that it does not show up around the expected value.
    layer.borderColor = ui::Color::clearColor();
    layer.borderWidth = 0;
    // The decoded text, a number as its decimal text; other kinds show nothing.
    std::string text;
    // The kinds are tried in order, with the boolean before the numbers so that true is shown as
    // "1" and false as "0". A number for which integer() gives nothing is left to description().
    if (decoded) {
        if (const auto* t = decoded->text())
            text = *t;
        else if (auto b = decoded->boolean())
            text = *b ? "1" : "0";
        else if (auto n = decoded->integer())
            text = zd(*n);
        else if (decoded->isNumber())
            text = decoded->description();
    }
    // The placeholder is shown as an empty field. It is handled before the enumeration branch, so
    // it is not looked up as if it were the name of a value.
    if (text == kUnset) {
        text.clear();
    } else if (expectedType == "UIPickerView") {
        // The test stores a value's name, while the field shows its display text. A name that the
        // enumeration does not contain leaves the field empty. The picker for this field is
        // attached by beginPickerEditing when editing starts.
        const auto value = valueNamed(fetchEnumForVerificationField(), text);
        text = value ? value->display().value_or("") : "";
    }
    field->setText(text);
    field->setTextAlignment(ui::TextAlignment::Left);
    field->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    field->setTag(tag);
    field->setAccessibilityIdentifier("verification.textField");
    // The expected type takes the place that a definition's keyboard type has in the parameter
    // rows.
    setKeyboardType(field, expectedType);
    return row;
}

}  // namespace vetrix
