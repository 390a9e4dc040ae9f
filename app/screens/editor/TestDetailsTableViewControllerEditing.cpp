// The step editor's keyboards and text editing: the keyboard and toolbar of a field, Done and
// Reset, and what a field stores when its editing ends (by its control tag).

#include <cstdio>

#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "framework/store/APIParameter.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;

namespace {

// A field's tag is its group times 1000 plus its row: 4003 is row 3 of the parameter group.
// textFieldShouldEndEditing splits it that way, so a row number must stay below 1000.
constexpr std::int64_t kVerificationTagGroup = 2;
constexpr std::int64_t kParameterTagGroup = 4;
constexpr std::int64_t kGeneralTagGroup = 5;

// The longest 64-bit number takes 20 characters with its sign, so the buffer has room to spare.
// The cast makes the argument match the format where the 64-bit type is a plain long.
std::string zd(std::int64_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
    return buffer;
}

// The leading whole number of a typed text (blanks, a sign, digits), or nothing when it has no
// digits there.
std::optional<std::int64_t> typedWholeNumber(const std::string& text) {
    std::size_t at = text.find_first_not_of(" \t\r\n\v\f");
    if (at == std::string::npos) return std::nullopt;
    // Steps over one sign only, so "+-5" has no digit at the next place and is refused, as is a
    // lone "-".
    if (text[at] == '+' || text[at] == '-') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    // Reached only when a digit is present. That keeps a typed 0 apart from a text such as "abc",
    // which gives nothing.
    return trelmo::test_utilities::leadingInteger(text);
}

// The field's accessory toolbar: the one it has, else a new one, sized to fit.
std::shared_ptr<ui::Toolbar> accessoryToolbar(ui::TextField& field) {
    auto toolbar = std::dynamic_pointer_cast<ui::Toolbar>(field.inputAccessoryView());
    // Reusing the toolbar means that a later call replaces the buttons of an earlier one instead
    // of stacking a second bar.
    if (!toolbar) {
        toolbar = std::make_shared<ui::Toolbar>();
        field.setInputAccessoryView(toolbar);
    }
    toolbar->setBarStyle(ui::BarStyle::Default);
    toolbar->setFrame(ui::Rect(0, 0, field.frame().width(), toolbar->sizeThatFits(field.frame().size).height));
    return toolbar;
}

// The field must already be owned by a shared pointer, because shared_from_this throws otherwise.
std::shared_ptr<ui::TextField> sharedField(ui::TextField& field) {
    return std::dynamic_pointer_cast<ui::TextField>(field.shared_from_this());
}

}  // namespace

namespace {

// The button holds the editor weakly. The editor keeps the fields being edited, a field keeps its
// toolbar and the toolbar its buttons, so a strong pointer here would close a cycle. A tap after
// the editor is gone does nothing.
std::shared_ptr<ui::BarButtonItem> makeEditorBarItem(const std::string& title, ui::BarButtonItemStyle style,
                                                     const std::weak_ptr<TestDetailsTableViewController>& weak,
                                                     void (TestDetailsTableViewController::*action)()) {
    auto item = ui::BarButtonItem::withTitle(title, style);
    item->setAction(title, [weak, action](const auto&) {
        if (auto editor = weak.lock()) (editor.get()->*action)();
    });
    return item;
}

}  // namespace

// Chooses the keyboard by exact type name; a missing or different name gives the default keyboard.
// Every field set up here also gets Done and Reset.
void TestDetailsTableViewController::setKeyboardType(const std::shared_ptr<ui::TextField>& field,
                                                     const std::optional<std::string>& type) {
    if (!field) return;
    ui::KeyboardType keyboard = ui::KeyboardType::Default;
    if (type == "UIKeyboardTypeDecimalPad")
        keyboard = ui::KeyboardType::DecimalPad;
    else if (type == "UIKeyboardTypeNumberPad")
        keyboard = ui::KeyboardType::NumberPad;
    else if (type == "UIKeyboardTypePhonePad")
        keyboard = ui::KeyboardType::PhonePad;
    field->setKeyboardType(keyboard);
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    // The flexible space between the two buttons pushes Done and Reset to opposite ends of the
    // bar.
    accessoryToolbar(*field)->setItems(
        {makeEditorBarItem("Done", ui::BarButtonItemStyle::Done, weak,
                           &TestDetailsTableViewController::endCurrentTextFieldEditing),
         ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
         makeEditorBarItem("Reset", ui::BarButtonItemStyle::Plain, weak,
                           &TestDetailsTableViewController::resetButtonClicked)},
        false);
}

// Works on the field's existing toolbar, so calling it after setKeyboardType takes Reset away and
// leaves Done alone.
void TestDetailsTableViewController::addDoneToolbar(ui::TextField& field) {
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    accessoryToolbar(field)->setItems({makeEditorBarItem("Done", ui::BarButtonItemStyle::Done, weak,
                                                         &TestDetailsTableViewController::endCurrentTextFieldEditing)},
                                      false);
}

void TestDetailsTableViewController::endCurrentTextFieldEditing() {
    // Giving up focus comes before the reload, because ending the edit is what stores the text.
    // The reload then rebuilds the rows from the stored values.
    if (textFieldCurrentlyBeingEdited) textFieldCurrentlyBeingEdited->resignFirstResponder();
    tableView()->reloadData();
}

// Blanks the field and ends its editing, so the rules for empty text in textFieldShouldEndEditing
// decide the outcome: a plain text parameter falls back to the placeholder value, while a number
// parameter shows its stored number again.
void TestDetailsTableViewController::resetButtonClicked() {
    if (auto field = textFieldInFocus) {
        field->setText("");
        (void)textFieldShouldReturn(*field);
    }
    tableView()->reloadData();
}

bool TestDetailsTableViewController::textFieldShouldBeginEditing(ui::TextField& field) {
    // Recorded before editing starts, so that Done has a field to end. Reset uses
    // textFieldInFocus, which is set later, in textFieldDidBeginEditing.
    textFieldCurrentlyBeingEdited = sharedField(field);
    const auto [section, row] = sectionAndRowOfTag(field.tag());
    // The number fields (the counts of the general section, a number parameter) get "Done" only.
    if (section == kGeneralSection && (row == kIterationsRow || row == kStopOnFailCountRow)) addDoneToolbar(field);
    if (section == kParametersSection && isNumberParameter(row)) addDoneToolbar(field);
    beginPickerEditing(field);
    return true;
}

void TestDetailsTableViewController::textFieldDidBeginEditing(ui::TextField& field) {
    textFieldInFocus = sharedField(field);
    // An unset required value's red frame turns grey while it is edited.
    if (field.layer().borderWidth != 0) field.mutableLayer().borderColor = ui::Color::grayColor();
}

// Stores nothing itself; losing focus leads to textFieldShouldEndEditing, which does the storing.
bool TestDetailsTableViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Brings the field, the stepper and the stored value to one number. With "30" stored, typing "45s"
// shows 45, moves the stepper to 45 and stores "45"; typing "abc" puts 30 back and stores nothing.
void TestDetailsTableViewController::endNumberParameterEdit(ui::TextField& field, std::int64_t row) {
    auto parameter = parameterAt(row);
    if (!parameter) return;
    updateNSFetchedResultsControllerDelegate();
    const auto typed = typedWholeNumber(field.text());
    if (!typed) {
        // Nothing that reads as a number: the field shows the stored number again.
        field.setText(zd(trelmo::test_utilities::leadingInteger(parameter->value().value_or(""))));
        return;
    }
    // Shows the number as it was understood, so " 007" becomes "7".
    field.setText(zd(*typed));
    // A row scrolled out of view may have no cell. Then only the stepper update is skipped, and
    // the number is still stored below.
    if (auto cell = std::dynamic_pointer_cast<StepperTableViewCell>(
            tableView()->cellForRowAtIndexPath(ui::IndexPath{kParametersSection, row})))
        if (auto stepper = cell->stepper.lock()) stepper->setValue(static_cast<double>(*typed));
    // The number it showed, left as it was, stores nothing (an unset time-out stays unset).
    if (*typed != trelmo::test_utilities::leadingInteger(parameter->value().value_or("")))
        parameter->setValue(zd(*typed));
}

// Stores the field's text according to its tag and lets editing end on every path, so rejected
// input never traps the user in a field.
bool TestDetailsTableViewController::textFieldShouldEndEditing(ui::TextField& field) {
    const std::int64_t group = field.tag() / 1000;
    const std::int64_t row = field.tag() % 1000;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (group == kVerificationTagGroup) {
        // An enumerated expected value is stored when picked.
        const auto enums = fetchEnumForVerificationField();
        // The list counts as an enumeration only when it exists, has entries and its last entry is
        // set. In other cases the typed text is the expected value.
        const bool enumerated = enums && !enums->empty() && enums->back();
        if (!enumerated && test) test->setExpected(trelmo::test_utilities::archiveValue(Value(field.text())));
        return true;
    }
    if (group == kParameterTagGroup) {
        auto parameter = parameterAt(row);
        if (!parameter) return true;
        if (isNumberParameter(row)) {
            endNumberParameterEdit(field, row);
            return true;
        }
        // Enumerated parameters are stored when picked.
        if (parameter->allowedValues()) return true;
        updateNSFetchedResultsControllerDelegate();
        // An emptied field stands for the placeholder value, the same constant that the frame
        // check below compares with.
        const std::string value = field.text().empty() ? std::string(trelmo::TestUtilities::kPlaceholderValue)
                                                       : field.text();
        // Writes only when the parameter already has a value and the text differs from its current
        // argument, so leaving a field untouched causes no store.
        if (parameter->value() && parameter->argumentValue() != std::optional<std::string>(value))
            parameter->setArgumentValue(value);
        // Checked after the store, so it sees the parameter's current value. While that is the
        // placeholder, the frame that marks an unset required value stays.
        if (parameter->value() != std::optional<std::string>(trelmo::TestUtilities::kPlaceholderValue)) {
            auto& layer = field.mutableLayer();
            layer.borderColor = ui::Color::clearColor();
            layer.borderWidth = 0;
        }
        return true;
    }
    if (group == kGeneralTagGroup && (row == kIterationsRow || row == kStopOnFailCountRow)) {
        auto cell = tableView()->cellForRowAtIndexPath(ui::IndexPath{kGeneralSection, row});
        // With no cell for the row, the method returns before the count is stored.
        if (!cell) return true;
        // The field whose editing ends gives the count (another field may already be the one
        // being edited when this one ends because that one began).
        for (const auto& view : cell->contentView()->subviews())
            if (auto stepper = std::dynamic_pointer_cast<ui::Stepper>(view)) {
                // The stepper gets the leading whole number of the text, while the model update
                // below is handed the text itself.
                stepper->setValue(static_cast<double>(trelmo::test_utilities::leadingInteger(field.text())));
                break;
            }
        // The row is passed twice, on its own and inside the index path; both must name the row
        // taken from the tag.
        TableViewCell::updateValueIntoDataModel(Value(field.text()), row, ui::IndexPath{kGeneralSection, row},
                                                *tableView(), testHeader_);
    }
    if (group == kGeneralTagGroup && row >= 8 && row <= 10 && tableView()->cellForRowAtIndexPath(
                                                                  ui::IndexPath{kGeneralSection, row}))
        endGeneralPickerEditing(field, row);
    return true;
}

}  // namespace vetrix
