// The step editor's pickers, media parameters and custom input names: a picker in place of a
// field's keyboard and what a pick stores, the media chooser and the photo it stores, and the
// custom-input menu of a row's label.

#include "app/screens/editor/TableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;
using EnumValues = std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>>;

namespace {

// Serves three kinds of input that need more than a keyboard: picked values, photos and custom
// names. A tag made of group * 1000 + row ties the picking together: a picker copies its field's
// tag, and the delegate calls work out the list of values from that tag, so the title shown and
// the value stored come from one lookup. Photos go from the button through the chooser and the
// system's picker to the parameter at imagePickerRow. A long press on a label leads through its
// tag to the record whose name is edited. Callbacks hold the editor weakly and leave it alone once
// it is gone.
constexpr std::int64_t kVerificationTagGroup = 2;
// A group is the section number plus one, as in the tags set by the input rows: section 3, row 2
// carries 4002.
constexpr std::int64_t kParameterTagGroup = 4;
constexpr std::int64_t kGeneralTagGroup = 5;
constexpr std::int64_t kFirstPickerRow = 8;  // dump frequency, failure handling, run-if
constexpr std::int64_t kLastPickerRow = 10;

// Both ends count, so rows 8, 9 and 10 are picked, while 7 and 11 are not. The checks below use
// this to leave the other general rows alone.
bool isPickerGeneralRow(std::int64_t row) { return row >= kFirstPickerRow && row <= kLastPickerRow; }

// A missing enumeration becomes an empty list, so that callers can take its size without a
// separate test for null.
EnumValues valuesOf(const std::shared_ptr<trelmo::APIParameterEnum>& enumeration) {
    return enumeration ? enumeration->enumvalues() : EnumValues{};
}

// Takes the last entry, as the input rows do when they turn a stored name into display text. If
// the two differed, a picked value might not be found again when its row is built.
std::shared_ptr<trelmo::APIParameterEnum> lastOf(
    const std::optional<TestDetailsTableViewController::Enums>& enums) {
    return enums && !enums->empty() ? enums->back() : nullptr;
}

// The last of `enums` whose name is `name`.
std::shared_ptr<trelmo::APIParameterEnum> lastNamed(const TestDetailsTableViewController::Enums& enums,
                                                    const std::optional<std::string>& name) {
    std::shared_ptr<trelmo::APIParameterEnum> found;
    if (!name) return found;
    for (const auto& e : enums)
        if (e && e->name() == *name) found = e;
    return found;
}

// The picker's Done-only toolbar (the field's own when it has one).
void pickerToolbar(ui::TextField& field, const std::shared_ptr<ui::BarButtonItem>& done) {
    // An accessory view that is a toolbar is used again; with none, or one of another kind, a new
    // toolbar takes its place. The items are replaced as a whole further down, so repeated calls
    // do not pile up Done buttons.
    auto toolbar = std::dynamic_pointer_cast<ui::Toolbar>(field.inputAccessoryView());
    if (!toolbar) {
        toolbar = std::make_shared<ui::Toolbar>();
        field.setInputAccessoryView(toolbar);
    }
    toolbar->setBarStyle(ui::BarStyle::Default);
    // As wide as the field, and as high as the toolbar itself asks for at the field's size.
    toolbar->setFrame(ui::Rect(0, 0, field.frame().width(), toolbar->sizeThatFits(field.frame().size).height));
    toolbar->setItems({done}, false);
}

// Only builds the alert. The caller has to present it, and from a picker that means after the
// picker has been dismissed.
std::shared_ptr<ui::AlertController> okAlert(const std::string& title, const std::string& message) {
    auto alert = ui::AlertController::make(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::make("OK", ui::AlertActionStyle::Cancel));
    return alert;
}

}  // namespace

// --- Pickers ---------------------------------------------------------------------------------

void TestDetailsTableViewController::addPickerAsInputViewForTextField(
    const std::shared_ptr<ui::TextField>& field, const std::shared_ptr<trelmo::APIParameterEnum>& enumeration) {
    // Each call puts a new picker in place of the field's input view, so it can be repeated
    // whenever a field starts editing.
    if (!field) return;
    auto picker = std::make_shared<ui::PickerView>();
    auto self = std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    picker->setDelegate(self);
    picker->setDataSource(self);
    // The tag is the picker's only link to its row, since the delegate calls receive the picker
    // and not the field. The field must therefore have its tag before this method is called.
    picker->setTag(field->tag());
    // Scripts find it by its field's identifier.
    if (!field->accessibilityIdentifier().empty()) picker->setAccessibilityIdentifier(field->accessibilityIdentifier() + ".picker");
    field->setInputView(picker);
    // Starts the picker at the value the field already shows. Without an enumeration there is
    // nothing to compare with, and the selection is left as it is.
    if (enumeration)
        trelmo::TestUtilities::matchInitialPickerViewValueWithTextField<ui::PickerView>(field, enumeration);
    // The button ends up inside the field's toolbar, which belongs to the editor's own table. A
    // strong reference in its action could keep the editor alive through its own views.
    std::weak_ptr<TestDetailsTableViewController> weak = self;
    auto done = ui::BarButtonItem::withTitle("Done", ui::BarButtonItemStyle::Done);
    done->setAction("Done", [weak](const auto&) {
        if (auto editor = weak.lock()) editor->endCurrentTextFieldEditing();
    });
    pickerToolbar(*field, done);
    picker->reloadAllComponents();
}

// The tag 4002 gives the enumeration of parameter 2, 2000 that of the expected value, and 5008
// that of general row 8. Other groups give an empty list. Row count, titles and selection all come
// through here, so a change to the list reaches all three.
EnumValues TestDetailsTableViewController::pickerValuesForTag(std::int64_t tag) {
    const std::int64_t row = tag % 1000;
    switch (tag / 1000) {
        case kVerificationTagGroup:
            return valuesOf(lastOf(fetchEnumForVerificationField()));
        case kParameterTagGroup:
            return row < 0 ? EnumValues{} : valuesOf(lastOf(fetchEnumsForParameterAtIndex(static_cast<std::uint64_t>(row))));
        case kGeneralTagGroup:
            return TableViewCell::testEnumForHeaderCellType(row, testEnums_).value_or(EnumValues{});
        default:
            return {};
    }
}

std::int64_t TestDetailsTableViewController::numberOfComponentsInPickerView(ui::PickerView& picker) {
    // Tags from 1000 to 5999 cover groups 1 to 5. A picker without a tag has 0 and shows no
    // column. Groups 1 and 3 pass this test, but pickerValuesForTag gives them no rows.
    return picker.tag() >= 1000 && picker.tag() <= 5999 ? 1 : 0;
}

std::int64_t TestDetailsTableViewController::pickerViewNumberOfRowsInComponent(ui::PickerView& picker,
                                                                              std::int64_t) {
    return static_cast<std::int64_t>(pickerValuesForTag(picker.tag()).size());
}

std::optional<std::string> TestDetailsTableViewController::pickerViewTitleForRow(ui::PickerView& picker,
                                                                                std::int64_t row, std::int64_t) {
    const auto group = picker.tag() / 1000;
    // Applies the same conditions as the selection handler, so a row that cannot be stored has no
    // title either.
    if (group == kGeneralTagGroup && !isPickerGeneralRow(picker.tag() % 1000)) return std::nullopt;
    if (group != kVerificationTagGroup && group != kParameterTagGroup && group != kGeneralTagGroup)
        return std::nullopt;
    const auto values = pickerValuesForTag(picker.tag());
    // The negative test comes before the cast, which would turn -1 into a very large unsigned
    // number. An empty entry in the list is treated like a row that does not exist.
    if (row < 0 || static_cast<std::size_t>(row) >= values.size() || !values[static_cast<std::size_t>(row)])
        return std::nullopt;
    return values[static_cast<std::size_t>(row)]->display();
}

// The pick is shown at once in the field being edited and, except for general rows, stored at once
// as well. The guards mirror those of the titles: an unknown group, a general row outside 8 to 10
// or an index outside the list changes nothing.
void TestDetailsTableViewController::pickerViewDidSelectRow(ui::PickerView& picker, std::int64_t row, std::int64_t) {
    const auto group = picker.tag() / 1000;
    const auto tagRow = picker.tag() % 1000;
    if (group == kGeneralTagGroup && !isPickerGeneralRow(tagRow)) return;
    if (group != kVerificationTagGroup && group != kParameterTagGroup && group != kGeneralTagGroup) return;
    const auto values = pickerValuesForTag(picker.tag());
    if (row < 0 || static_cast<std::size_t>(row) >= values.size() || !values[static_cast<std::size_t>(row)]) return;
    const auto& value = values[static_cast<std::size_t>(row)];
    // The field gets the display text, while the name is what is stored. For a value named "1"
    // that displays "On", the field reads "On" and the record holds "1"; the input rows translate
    // it back when they are built.
    if (textFieldCurrentlyBeingEdited) textFieldCurrentlyBeingEdited->setText(value->display().value_or(""));
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (group == kVerificationTagGroup && test) {
        // The expected value is kept as an archive, and the verification row decodes it as one, so
        // the name is wrapped before it is stored.
        test->setExpected(trelmo::test_utilities::archiveValue(Value(value->name().value_or(""))));
    } else if (group == kParameterTagGroup) {
        // A parameter takes the name as it is, without an archive around it.
        if (auto parameter = parameterAt(tagRow)) parameter->setArgumentValue(value->name());
    }
    // A general row is stored when its field ends editing.
}

void TestDetailsTableViewController::beginPickerEditing(ui::TextField& field) {
    // The picker helpers take a shared pointer, so one is obtained from the field's own ownership.
    // It is null if the object is not a text field, and addPickerAsInputViewForTextField then does
    // nothing.
    auto shared = std::dynamic_pointer_cast<ui::TextField>(field.shared_from_this());
    const std::int64_t group = field.tag() / 1000;
    const std::int64_t row = field.tag() % 1000;
    if (group == kVerificationTagGroup) {
        // The picker is built when editing begins, so its first selection matches the text the
        // field has at that moment. For other expected types the field keeps its keyboard.
        if (api_ && api_->expectedType() == std::optional<std::string>("UIPickerView"))
            addPickerAsInputViewForTextField(shared, lastOf(fetchEnumForVerificationField()));
    } else if (group == kParameterTagGroup) {
        // A parameter's picker was already attached when its row was built. Here it is only moved
        // to the field's current text, which may have changed since then. A field without an input
        // view is a typed one and is left alone.
        if (field.inputView() && row >= 0)
            if (auto enumeration = lastOf(fetchEnumsForParameterAtIndex(static_cast<std::uint64_t>(row))))
                trelmo::TestUtilities::matchInitialPickerViewValueWithTextField<ui::PickerView>(shared, enumeration);
    } else if (group == kGeneralTagGroup && isPickerGeneralRow(row)) {
        // General rows find their enumeration by name among the preloaded testEnums_, where the
        // other two groups ask the store.
        addPickerAsInputViewForTextField(shared,
                                         lastNamed(testEnums_, TableViewCell::stringForTestHeaderCellType(row)));
    }
}

// Stores the choice of a general row, which the selection handler leaves to this point. It reads
// the picker's current selection, so a value that was showing when Done was pressed is stored even
// if the user did not turn the wheel.
void TestDetailsTableViewController::endGeneralPickerEditing(ui::TextField& field, std::int64_t row) {
    auto picker = std::dynamic_pointer_cast<ui::PickerView>(field.inputView());
    const auto values = TableViewCell::testEnumForHeaderCellType(row, testEnums_);
    // An enumeration without values (or no picker) stores nothing.
    if (!picker || !values) return;
    const auto selected = picker->selectedRowInComponent(0);
    // The selection is negative when nothing is selected, and an empty list has no valid row at
    // all. Both leave the field and the model as they were.
    if (selected < 0 || static_cast<std::size_t>(selected) >= values->size()) return;
    const auto& value = (*values)[static_cast<std::size_t>(selected)];
    if (!value) return;
    field.setText(value->display().value_or(""));
    // As with the other groups, the name goes into the model and the display text into the field.
    // The row is given both as a number and as an index path in the general section.
    TableViewCell::updateValueIntoDataModel(Value(value->name().value_or("")), row,
                                            ui::IndexPath{kGeneralSection, row}, *tableView(), testHeader_);
}

// --- Media ---------------------------------------------------------------------------------------

void TestDetailsTableViewController::chooseCameraMedia(const std::shared_ptr<ui::Control>& sender) {
    // The row of the button used, so that a step with two media parameters fills the right one.
    if (sender && sender->tag() >= 0) imagePickerRow = static_cast<std::uint64_t>(sender->tag() % 1000);
    // The permission request can be answered long after this method returns, and the editor may
    // have been closed by then.
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    // The answer is not looked at, so the sheet appears after a refusal too, and the photo library
    // can still be chosen.
    ui::CaptureDevice::requestAccessForMediaType(ui::CaptureMediaType::Video, [weak](bool) {
        // The permission callback need not arrive on the main queue, whereas views may only be
        // touched there.
        platform::dispatch::Queue::main()->async([weak] {
            auto editor = weak.lock();
            if (!editor) return;
            auto sheet = ui::AlertController::make("Choose Media", std::nullopt, ui::AlertControllerStyle::ActionSheet);
            sheet->addAction(ui::AlertAction::make("Use Camera", ui::AlertActionStyle::Default, [weak](const auto&) {
                if (auto e = weak.lock()) e->pushImagePickerController(false);
            }));
            sheet->addAction(ui::AlertAction::make("Photo Library", ui::AlertActionStyle::Default, [weak](const auto&) {
                if (auto e = weak.lock()) e->pushImagePickerController(true);
            }));
            sheet->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::Cancel));
            // Where the sheet is shown as a popover it needs an anchor. On other layouts there is
            // no popover controller and this step is skipped.
            if (auto popover = sheet->popoverPresentationController()) {
                popover->setSourceView(editor->view());
                popover->setSourceRect(editor->view()->bounds());
            }
            editor->presentViewController(sheet, true, nullptr);
        });
    });
}

// Prepares either the system's picker or an error alert, and both are then presented by the same
// code at the end.
void TestDetailsTableViewController::pushImagePickerController(bool photoLibrary) {
    const auto source = photoLibrary ? ui::ImagePickerSourceType::PhotoLibrary : ui::ImagePickerSourceType::Camera;
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    std::shared_ptr<ui::ViewController> shown;
    // Availability is checked before the source is set, because a picker must not be given a
    // source that the device lacks, such as a camera where there is none.
    if (!ui::ImagePickerController::isSourceTypeAvailable(source)) {
        shown = okAlert("Error", "Media source is not available.");
    } else {
        auto picker = std::make_shared<ui::ImagePickerController>();
        picker->setSourceType(source);
        // With editing off there is no cropped version, which fits the handler below: it reads the
        // original image.
        picker->setAllowsEditing(false);
        picker->setDelegate(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()));
        shown = picker;
    }
    // This runs from a button of the media sheet, so presenting is put off to a later turn of the
    // main queue. The closure owns `shown`, which keeps the picker or alert alive until then.
    platform::dispatch::Queue::main()->async([weak, shown] {
        if (auto editor = weak.lock()) editor->presentViewController(shown, true, nullptr);
    });
}

// An image passes through four forms: JPEG bytes, a dictionary with the key "data", an archive and
// finally base64 text in the parameter's value. Anything that is not an image ends in an alert,
// and the parameter keeps what it had.
void TestDetailsTableViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) {
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    if (info.mediaType != ui::kImagePickerMediaTypeImage) {
        // The alert waits for the dismissal to finish, because the editor cannot present it while
        // the picker is still on top.
        picker.dismissViewControllerAnimated(true, [weak] {
            if (auto editor = weak.lock())
                editor->presentViewController(okAlert("Wrong Content Type", "The selected content cannot be used."),
                                              true, nullptr);
        });
        return;
    }
    // Quality 0.0 asks for the strongest compression. It costs detail but keeps the archive small,
    // which matters for the size limit checked below.
    const auto jpeg = info.originalImage ? info.originalImage->jpegData(0.0) : std::nullopt;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    const auto parameters = test ? test->testAPIParameters() : std::vector<std::shared_ptr<trelmo::TestAPIParameter>>{};
    bool tooLarge = false;
    // The index was remembered when the button was pressed, so it is checked against the
    // parameters as they are now. If there is no JPEG or no such parameter, nothing is stored and
    // the picker just closes.
    if (jpeg && imagePickerRow < parameters.size() && parameters[imagePickerRow]) {
        platform::foundation::Dictionary entry;
        entry.emplace("data", Value(*jpeg));
        // The limit applies to these bytes and not to the stored text, which base64 makes about a
        // third longer: 3000 bytes become 4000 characters. Reading reverses the base64 first, so
        // the decoder sees this size again.
        const auto archived = platform::foundation::archive(Value(std::move(entry)));
        // An archive the codec would refuse to read back is never stored.
        if (archived.size() > platform::foundation::UnarchiveLimits::propertyListKinds().maxBytes) {
            // Only noted here, since the alert has to wait until the picker has gone. The
            // parameter keeps its earlier value.
            tooLarge = true;
        } else {
            parameters[imagePickerRow]->setValue(platform::foundation::text::base64Encode(archived));
            // The rows are rebuilt so that the button's title changes from "Select Media..." to
            // "Update Media...".
            platform::dispatch::Queue::main()->async([weak] {
                if (auto editor = weak.lock(); editor && editor->tableView()) editor->tableView()->reloadData();
            });
        }
    }
    picker.dismissViewControllerAnimated(true, [weak, tooLarge] {
        if (auto editor = weak.lock(); editor && tooLarge)
            editor->presentViewController(okAlert("Error", "The photo is too large to be stored."), true, nullptr);
    });
}

// --- Custom input names ----------------------------------------------------------------------------

void TestDetailsTableViewController::addEditCustomInputGestureRecognizerForLabel(
    const std::shared_ptr<ui::Label>& label) {
    // The menu changes the step's data, so a step that may not be edited gets no gesture.
    if (!label || !trelmo::TestUtilities::testHeaderCanBeEdited(testHeader_)) return;
    // Walks a copy, because removing a recognizer changes the label's own list. Clearing first
    // also means that a reused label, or a second call for the same row, ends with one recognizer
    // and opens one menu.
    for (const auto& recognizer : std::vector(label->gestureRecognizers())) label->removeGestureRecognizer(recognizer);
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(1.0);
    press->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                     &TestDetailsTableViewController::showCustomInputMenu);
    label->addGestureRecognizer(press);
    // Labels ignore touches by default, so without this the long press would not be noticed.
    label->setUserInteractionEnabled(true);
}

// The two fixed label tags are compared first, since splitting them into group and row would point
// at some parameter instead. Other tags use the remainder, so 4002 gives parameter 2. The index
// path returned with the record is the row to reload after a change, and the record can be null.
std::pair<std::shared_ptr<trelmo::TestAPIParameter>, ui::IndexPath>
TestDetailsTableViewController::customInputRecordForTag(std::int64_t tag) {
    if (tag == kVerificationLabelTag)
        return {trelmo::TestUtilities::fetchParameterFor(testHeader_, 0), ui::IndexPath{kVerificationSection, 0}};
    if (tag == kRepeatLabelTag)
        return {trelmo::TestUtilities::fetchParameterFor(testHeader_, 1), ui::IndexPath{kGeneralSection, kIterationsRow}};
    const std::int64_t row = tag % 1000;
    return {row < 0 ? nullptr : parameterAt(row), ui::IndexPath{kParametersSection, row}};
}

void TestDetailsTableViewController::showCustomInputMenu(const std::shared_ptr<ui::GestureRecognizer>& recognizer) {
    // A long press reports several states as it goes on. Reacting only to the first opens the menu
    // once for each press.
    if (!recognizer || recognizer->state() != ui::GestureState::Began) return;
    // Ends an edit in progress before the menu covers the table, so that it finishes through its
    // usual path.
    if (view()) view()->endEditing(true);
    auto label = recognizer->view();
    if (!label) return;
    auto [record, row] = customInputRecordForTag(label->tag());
    if (!record) return;
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    auto sheet = ui::AlertController::make(record->customInputName().value_or("No Custom Name"), std::nullopt,
                                           ui::AlertControllerStyle::ActionSheet);
    // The action holds the record itself, so the name can still be changed if the row is reused
    // meanwhile, but it holds the editor only weakly.
    sheet->addAction(ui::AlertAction::make("Rename", ui::AlertActionStyle::Default, [weak, record, row](const auto&) {
        if (auto editor = weak.lock()) editor->renameCustomInput(record, row);
    }));
    sheet->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::Cancel));
    // Stores an absent name and not an empty one, so the next menu is titled "No Custom Name"
    // again. The reload lets the label be drawn according to the new state.
    sheet->addAction(ui::AlertAction::make("Remove Name", ui::AlertActionStyle::Destructive,
                                           [weak, record, row](const auto&) {
                                               record->setCustomInputName(std::nullopt);
                                               if (auto editor = weak.lock(); editor && editor->tableView())
                                                   editor->tableView()->reloadRowsAtIndexPaths(
                                                       {row}, ui::TableViewRowAnimation::Fade);
                                           }));
    if (auto popover = sheet->popoverPresentationController()) {
        popover->setSourceView(view());
        popover->setSourceRect(view()->bounds());
    }
    presentViewController(sheet, true, nullptr);
}

void TestDetailsTableViewController::renameCustomInput(const std::shared_ptr<trelmo::TestAPIParameter>& record,
                                                       const ui::IndexPath& row) {
    auto alert = ui::AlertController::make("Rename field", "Please enter a new custom name for this field.",
                                           ui::AlertControllerStyle::Alert);
    // Copied before the alert is built, so the text field starts with the present name and the
    // user can correct it instead of typing it anew.
    const auto current = record->customInputName().value_or("");
    alert->addTextField([current](ui::TextField& field) {
        field.setPlaceholder("Input Name");
        field.setText(current);
    });
    alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::Cancel));
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    // The alert owns its actions, so an action that held the alert strongly would form a cycle and
    // neither would be released.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::make("Rename", ui::AlertActionStyle::Default,
                                           [weak, weakAlert, record, row](const auto&) {
                                               auto shown = weakAlert.lock();
                                               // If the alert is already gone this is an empty
                                               // list, and the test for empty below keeps front()
                                               // from being called on it.
                                               const auto& fields = shown ? shown->textFields()
                                                                          : std::vector<std::shared_ptr<ui::TextField>>{};
                                               record->setCustomInputName(fields.empty() ? std::string()
                                                                                         : fields.front()->text());
                                               // The name is saved before the row is reloaded, and
                                               // the save does not depend on the editor still being
                                               // there.
                                               trelmo::DataManager::sharedInstance().save();
                                               if (auto editor = weak.lock(); editor && editor->tableView())
                                                   editor->tableView()->reloadRowsAtIndexPaths(
                                                       {row}, ui::TableViewRowAnimation::Fade);
                                           }));
    presentViewController(alert, true, nullptr);
}

}  // namespace vetrix
