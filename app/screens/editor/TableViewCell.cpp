/*
 * Turns a test header's run settings into table rows and writes edited values back into the
 * header. A setting type number from 0 to 10 drives everything: it picks the kind of row, the
 * label, the header field to read and, in updateValueIntoDataModel, the field to write.
 * tableViewCellForType dequeues the row, fills it from the header and connects its controls to the
 * delegate. Reading and writing must stay in step, above all for the notes, where one row edits
 * the first part of a longer joined string. No setting is cached here, so a row shows the header
 * as it was when the row was built.
 */
#include "app/screens/editor/TableViewCell.h"

#include <string_view>

#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/oslog/LogHandle.h"
#include "platform/ui/TableView.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;

namespace {

// The notes field holds several parts in one string. Reading and writing both use this separator,
// so changing it would leave notes already stored unsplit.
constexpr const char* kNotesSeparator = "---";
// Stands for an empty first part in the stored notes. showValue turns it back into an empty field,
// and updateValueIntoDataModel writes it when the edited text is empty.
constexpr const char* kEmptyNotesPart = "nil";

enum class SettingCell { TextField, Stepper, Switch };

// Sends a number outside 3 to 7 to the text field kind, even one that is no setting at all.
// tableViewCellForType therefore checks the range before it gets here.
SettingCell settingCellOfType(std::int64_t type) {
    if (type == 3 || type == 4) return SettingCell::Stepper;
    if (type >= 5 && type <= 7) return SettingCell::Switch;
    return SettingCell::TextField;
}

// Must agree with the casts in tableViewCellForType: both go through settingCellOfType, so the
// dequeued identifier and the expected cell class follow the same choice.
const char* reuseIdentifierOfType(std::int64_t type) {
    switch (settingCellOfType(type)) {
        case SettingCell::Stepper: return StepperTableViewCell::kReuseIdentifier;
        case SettingCell::Switch: return UISwitchTableViewCell::kReuseIdentifier;
        case SettingCell::TextField: break;
    }
    return TextFieldTableViewCell::kReuseIdentifier;
}

// "setting.<label in words run together>.<control>" ("setting.NumberOfIterations.stepper"), as
// scripts find a setting's controls.
std::string settingIdentifier(const std::string& label, const char* control) {
    std::string compact;
    bool wordStart = true;
    for (char c : label) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        // Raises only a lower-case ASCII letter at a word's start and copies the rest as it is.
        // "Stop On Fail Count" with "stepper" gives "setting.StopOnFailCount.stepper". The
        // identifier is built from the visible label, so rewording a label changes what scripts
        // must look for.
        compact += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return "setting." + compact + "." + control;
}

// Splits notes at each separator. Absent notes give no parts, while an empty string gives one
// empty part, so callers test for an empty list before using front(). "a---b" gives "a" and "b",
// and "a---" gives "a" and an empty part, which keeps the separator when the parts are joined
// again.
std::vector<std::string> notesParts(const std::optional<std::string>& notes) {
    std::vector<std::string> parts;
    if (!notes) return parts;
    const std::string_view separator(kNotesSeparator);
    std::size_t from = 0;
    for (;;) {
        // For "a---b" the first search finds 1, so "a" is taken and from becomes 4. The second
        // search finds nothing, so the rest, "b", is taken and the loop ends.
        const auto at = notes->find(separator, from);
        parts.push_back(notes->substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return parts;
}

// The number a setting stores for an edited value: a text's leading whole number (0 without
// one), a number as it is.
std::optional<std::int64_t> storedCount(const Value& value) {
    if (const auto* text = value.text()) return trelmo::test_utilities::leadingInteger(*text);
    return value.integer();
}

// A switch's stored flag: a boolean, or a number read as one.
std::optional<bool> storedFlag(const Value& value) {
    if (auto b = value.boolean()) return b;
    if (auto n = value.integer()) return *n != 0;
    // A text or other unreadable value gives nothing rather than false. The header then receives
    // an absent flag, which the switch row shows as off.
    return std::nullopt;
}

// The log handle is made on the first call and kept for later ones.
void logLine(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

// Fills the text field of a row for types 0 to 2 and 8 to 10. Types 0 to 2 show header text
// directly, with nothing shown for a missing value. Types 8 to 10 store an enumeration value's
// name but show its display text, so they need the catalogue enumerations.
void showValue(TextFieldTableViewCell& cell, std::int64_t type, const std::shared_ptr<trelmo::TestHeader>& header,
               const TableViewCell::Enums& testEnums) {
    auto field = cell.textField.lock();
    if (!field) return;
    std::string text;
    switch (type) {
        case 0: text = header->name().value_or(""); break;
        case 1: text = header->desc().value_or(""); break;
        case 2: {
            const auto parts = notesParts(header->notes());
            if (!parts.empty() && parts.front() != kEmptyNotesPart) text = parts.front();
            break;
        }
        default: {
            // Starts from the fallback, which stays when the stored name is missing or matches no
            // value. An unset type 9 thus shows "Failure" without anything being written to the
            // header.
            text = TableViewCell::fallbackForType(type).value_or("");
            const auto name = TableViewCell::stringForTestHeaderCellType(type);
            const auto stored = type == 8 ? header->dumpLogFrequency()
                                : type == 9 ? header->handleFailureAs()
                                            : header->runIf();
            // The search does not stop at a match, so a later match replaces an earlier one. A
            // matching value without display text leaves the field empty instead of showing the
            // fallback.
            for (const auto& e : testEnums)
                if (e && name && e->name() == name)
                    for (const auto& v : e->enumvalues())
                        if (v && stored && v->name() == stored) text = v->display().value_or("");
            break;
        }
    }
    field->setText(text);
    if (type <= 2) {
        field->setAutocapitalizationType(ui::AutocapitalizationType::Sentences);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setTextAlignment(ui::TextAlignment::Left);
    } else {
        field->setTextAlignment(ui::TextAlignment::Center);
    }
    // A reused row never keeps the red frame of an unset parameter.
    auto& layer = field->mutableLayer();
    // The frame is cleared on each fill because the same cell class can come back from the reuse
    // queue with the look of its last use.
    layer.borderColor = ui::Color::clearColor();
    layer.borderWidth = 0;
}

}  // namespace

// Section 0, row 3 gives 1003 and section 2, row 5 gives 3005. Adding 1 to the section keeps tags
// of the first section away from 0. Sections stay distinct as long as rows are below 1000.
std::int64_t TableViewCell::controlTag(const ui::IndexPath& indexPath) {
    return (static_cast<std::int64_t>(indexPath.section) + 1) * 1000 + static_cast<std::int64_t>(indexPath.row);
}

// These names are the keys looked up in the catalogue enumerations. They differ from the row
// labels: type 8 is "DumpFrequency" here but "Log Dump Frequency" on screen.
std::optional<std::string> TableViewCell::stringForTestHeaderCellType(std::int64_t type) {
    switch (type) {
        case 8: return "DumpFrequency";
        case 9: return "HandleFailureAs";
        case 10: return "RunIf";
        default: return std::nullopt;
    }
}

std::optional<std::string> TableViewCell::fallbackForType(std::int64_t type) {
    switch (type) {
        case 8: return "None";
        case 9: return "Failure";
        case 10: return "Always";
        default: return std::nullopt;
    }
}

std::string TableViewCell::labelForType(std::int64_t type, const std::shared_ptr<trelmo::TestHeader>& testHeader) {
    // A header without a parent identifier is the root of a test. A missing header counts as not
    // root and gets the group wording.
    const bool root = testHeader && !testHeader->parentid();
    switch (type) {
        case 0: return root ? "Test Name" : "Group Name";
        case 1: return root ? "Test Description" : "Description";
        case 2: return "Notes";
        case 3: return "Number of Iterations";
        case 4: return "Stop On Fail Count";
        case 5: return "Stop On Fail";
        case 6: return "Automatic Logging";
        case 7: return "Dump Logs On Fail";
        case 8: return "Log Dump Frequency";
        case 9: return "Handle Failure As";
        case 10: return "Run If";
        default: return {};
    }
}

std::optional<TableViewCell::EnumValues> TableViewCell::testEnumForHeaderCellType(std::int64_t type,
                                                                                const Enums& testEnums) {
    const auto name = stringForTestHeaderCellType(type);
    if (!name) return std::nullopt;
    // Returns at the first enumeration of that name, even if its list of values is empty. Nothing
    // is returned only when the type has no enumeration name or no entry carries it.
    for (const auto& e : testEnums)
        if (e && e->name() == name) return e->enumvalues();
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> TableViewCell::tableViewCellForType(
    std::int64_t type, const ui::IndexPath& indexPath, ui::TableView& tableView,
    const std::shared_ptr<trelmo::TestHeader>& testHeader, const Enums& testEnums,
    const std::shared_ptr<ui::Responder>& delegate) {
    // Rejecting a missing header here lets the code below read it without further checks.
    if (type < 0 || type >= kTypeCount || !testHeader) return nullptr;
    auto cell = tableView.dequeueReusableCellWithIdentifier(reuseIdentifierOfType(type));
    if (!cell) return nullptr;
    const auto label = labelForType(type, testHeader);
    const auto tag = controlTag(indexPath);
    const bool internal = trelmo::GlobalSettings::sharedSettings().isInternalInstall();
    auto textFieldDelegate = std::dynamic_pointer_cast<ui::TextFieldDelegate>(delegate);

    // Shared by the three kinds of row. Only type 3 evaluates the parameter lookup, since the
    // conditional runs just the chosen side; that lookup can add a record to the header, so
    // building this row is not a pure read. The colour is set for the other types too, so a reused
    // row loses the colour of an iterations label.
    auto setUpLabel = [&](const std::weak_ptr<ui::Label>& weakLabel) {
        auto nameLabel = weakLabel.lock();
        if (!nameLabel) return;
        nameLabel->setText(label);
        nameLabel->setTextColor(
            type == 3 ? trelmo::TestUtilities::nameLabelColorForParameter(trelmo::TestUtilities::fetchParameterFor(
                            testHeader, trelmo::TestUtilities::kParameterKindRepeat))
                      : ui::Color::blackColor());
    };

    switch (settingCellOfType(type)) {
        case SettingCell::TextField: {
            auto row = std::dynamic_pointer_cast<TextFieldTableViewCell>(cell);
            // A cell of an unexpected class is still returned, but without label, value or wiring,
            // so the table gets a row instead of nothing.
            if (!row) return cell;
            setUpLabel(row->nameLabel);
            showValue(*row, type, testHeader, testEnums);
            if (auto field = row->textField.lock()) {
                field->setTag(tag);
                field->setAccessibilityIdentifier(settingIdentifier(label, "textField"));
                if (delegate && textFieldDelegate) field->setDelegate(textFieldDelegate);
                field->setEnabled(internal || type == 2);
            }
            break;
        }
        case SettingCell::Stepper: {
            auto row = std::dynamic_pointer_cast<StepperTableViewCell>(cell);
            if (!row) return cell;
            setUpLabel(row->nameLabel);
            const auto count = type == 3 ? testHeader->iterations() : testHeader->stopOnFailCount();
            auto field = row->textField.lock();
            auto stepper = row->stepper.lock();
            if (field) {
                field->setText(std::to_string(count.value_or(0)));
                field->setTextAlignment(ui::TextAlignment::Left);
                field->setTag(tag);
                field->setAccessibilityIdentifier(settingIdentifier(label, "textField"));
                field->setEnabled(internal || type == 3);
            }
            if (stepper) {
                // The iterations never go below 1; the stop-on-fail count keeps the toolkit's
                // minimum (set again, as a reused stepper may come from the iterations row).
                stepper->setMinimumValue(type == 3 ? 1 : 0);
                // An unset count shows as 0 in the text field and is handed to the stepper as 0;
                // the header itself is not changed by building the row.
                stepper->setValue(static_cast<double>(count.value_or(0)));
                stepper->setTag(tag);
                stepper->setAccessibilityIdentifier(settingIdentifier(label, "stepper"));
                stepper->setEnabled(internal || type == 3);
                // Clears the targets left from the cell's earlier use before one is added below.
                // Without this a reused stepper would report one change several times, or to a
                // former screen. It runs even when the delegate takes no steppers, which leaves
                // the row unwired.
                stepper->removeAllTargets(ui::ControlEvent::ValueChanged);
            }
            if (auto handler = std::dynamic_pointer_cast<StepperCellProtocol>(delegate)) {
                if (stepper)
                    stepper->addTarget(handler, &StepperCellProtocol::handleStepperValueChangeToggle,
                                       ui::ControlEvent::ValueChanged);
                // The text field gets its delegate only when the same object also handles
                // steppers, because this line sits inside the handler check.
                if (field && textFieldDelegate) field->setDelegate(textFieldDelegate);
            }
            break;
        }
        case SettingCell::Switch: {
            auto row = std::dynamic_pointer_cast<UISwitchTableViewCell>(cell);
            if (!row) return cell;
            setUpLabel(row->nameLabel);
            auto toggle = row->toggleSwitch.lock();
            if (!toggle) break;
            const auto on = type == 5 ? testHeader->stopOnFail()
                            : type == 6 ? testHeader->autoLogging()
                                        : testHeader->dumpLogOnFail();
            // An unset flag shows as off. The second argument turns animation off, so the switch
            // does not slide while the row is being filled.
            toggle->setOn(on.value_or(false), false);
            toggle->setTag(tag);
            toggle->setAccessibilityIdentifier(settingIdentifier(label, "switch"));
            toggle->setEnabled(internal || type == 6);
            toggle->removeAllTargets(ui::ControlEvent::ValueChanged);
            if (type == 7) {
                // Wired without asking whether the delegate answers: one that does not is told of
                // nothing, and the log says so.
                if (!delegate) break;
                // The action holds the delegate weakly, so a switch does not keep a closed screen
                // alive. If the delegate is gone when the switch changes, lock() gives nothing and
                // neither the call nor the log line runs.
                std::weak_ptr<ui::Responder> weak = delegate;
                toggle->addAction(
                    "handleSettingSwitchToggle",
                    [weak](const std::shared_ptr<ui::Control>& sender) {
                        auto target = weak.lock();
                        if (auto handler = std::dynamic_pointer_cast<UISwitchTableViewCellProtocol>(target))
                            handler->handleSettingSwitchToggle(sender);
                        else if (target)
                            logLine("The dump-logs switch's target does not answer handleSettingSwitchToggle");
                    },
                    ui::ControlEvent::ValueChanged);
            } else if (auto handler = std::dynamic_pointer_cast<UISwitchTableViewCellProtocol>(delegate)) {
                toggle->addTarget(handler, &UISwitchTableViewCellProtocol::handleSettingSwitchToggle,
                                  ui::ControlEvent::ValueChanged);
            }
            break;
        }
    }
    return cell;
}

// The write side of the rows, with the same type numbers. Types 0, 1 and 8 to 10 take text only: a
// number reaches the setter as an absent value and so replaces what was stored. For types 8 to 10
// the text must be the enumeration value's name, not its display text, or showValue finds no match
// and shows the fallback.
void TableViewCell::updateValueIntoDataModel(const Value& value, std::int64_t type, const ui::IndexPath&,
                                             ui::TableView&, const std::shared_ptr<trelmo::TestHeader>& testHeader) {
    if (!testHeader) return;
    auto text = [&]() -> std::optional<std::string> {
        if (const auto* t = value.text()) return *t;
        return std::nullopt;
    };
    switch (type) {
        case 0: testHeader->setName(text()); break;
        case 1: testHeader->setDesc(text()); break;
        case 2: {
            // Only the first part is replaced; the others are read from the header and joined
            // again unchanged. With notes "a---b", entering "x" stores "x---b", and clearing the
            // field stores "nil---b". When the header has no notes, the text becomes the single
            // part.
            auto parts = notesParts(testHeader->notes());
            const auto first = text().value_or("");
            const std::string stored = first.empty() ? kEmptyNotesPart : first;
            if (parts.empty())
                parts.push_back(stored);
            else
                parts.front() = stored;
            std::string joined;
            // The separator goes before each part but the first, so splitting and joining
            // untouched notes gives back the same string.
            for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? kNotesSeparator : "") + parts[i];
            testHeader->setNotes(joined);
            break;
        }
        case 3: testHeader->setIterations(storedCount(value)); break;
        case 4: testHeader->setStopOnFailCount(storedCount(value)); break;
        case 5: testHeader->setStopOnFail(storedFlag(value)); break;
        case 6: testHeader->setAutoLogging(storedFlag(value)); break;
        case 7: testHeader->setDumpLogOnFail(storedFlag(value)); break;
        case 8: testHeader->setDumpLogFrequency(text()); break;
        case 9: testHeader->setHandleFailureAs(text()); break;
        case 10: testHeader->setRunIf(text()); break;
        default: break;
    }
}

}  // namespace vetrix
