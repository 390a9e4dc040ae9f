#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImagePickerControllerDelegate.h"
#include "platform/ui/PickerViewDataSource.h"
#include "platform/ui/PickerViewDelegate.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextFieldDelegate.h"

namespace platform::persistence {
class ManagedObjectContext;
struct ObjectsDidChange;
}  // namespace platform::persistence
namespace platform::ui {
class GestureRecognizer;
class Label;
}  // namespace platform::ui
namespace trelmo {
class API;
class APIParameter;
class APIParameterEnum;
class APIParameterEnumValue;
class TestAPIParameter;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// The step editor: one API step of a stored test in six sections (description, verification,
// results, input parameters, general settings, and an empty one), on its own copy of the step in
// the test store's secondary context.  Every control writes into that copy at once; Save checks
// the values and commits the context, Cancel asks before it drops detected changes and always
// rolls the context back.  The editor is the delegate of its text fields: what is typed is stored
// when a field ends editing.  Main queue only.
class TestDetailsTableViewController : public platform::ui::TableViewController,
                                       public StepperCellProtocol,
                                       public UISwitchTableViewCellProtocol,
                                       public platform::ui::TextFieldDelegate,
                                       public platform::ui::PickerViewDataSource,
                                       public platform::ui::PickerViewDelegate,
                                       public platform::ui::ImagePickerControllerDelegate {
public:
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using Enums = std::vector<std::shared_ptr<trelmo::APIParameterEnum>>;
    static constexpr const char* kDescriptionName = "TestDetailsTableViewController";
    static constexpr const char* kIterationResultsDescriptionName = "IterationResultsViewController";
    static constexpr const char* kViewIterationResultsTitle = "View Iteration Results";
    static constexpr double kHeaderHeight = 25;
    static constexpr double kRowHeight = 60;
    enum Section : std::int64_t {
        kDescriptionSection = 0,
        kVerificationSection = 1,
        kResultsSection = 2,
        kParametersSection = 3,
        kGeneralSection = 4,
        kEmptySection = 5,
        kSectionCount = 6
    };
    // The general section's rows, by run-setting type.
    static constexpr std::int64_t kGeneralRows = 11;
    static constexpr std::int64_t kIterationsRow = 3;
    static constexpr std::int64_t kStopOnFailCountRow = 4;
    // The tag of the iterations row's label (its custom input is the header's "Repeat" record).
    static constexpr std::int64_t kRepeatLabelTag = 1118;
    // The checks of Save.
    static constexpr std::int64_t kMinimumTimeout = 60;
    static constexpr std::size_t kSetupCodeLength = 8;
    static constexpr std::int64_t kMinimumIterations = 1;
    // The tag of the verification row's label (its custom input is the header's "Verification"
    // record).
    static constexpr std::int64_t kVerificationLabelTag = 1117;

    // initWithNibName:bundle:testHeaderIdentifier:testEnums:.  Nothing when the description name
    // is blank or there is no identifier; otherwise the secondary context is reset and the step,
    // its root, its API and its possible APIs are fetched there (an unknown identifier leaves the
    // step absent).
    template <typename Editor = TestDetailsTableViewController>
    static std::shared_ptr<Editor> make(const std::string& nibName, const std::optional<std::string>& identifier,
                                        Enums testEnums) {
        const auto name = trimmed(nibName);
        if (name.empty() || !identifier) return nullptr;
        auto editor = std::make_shared<Editor>(name);
        editor->initialise(*identifier, std::move(testEnums));
        return editor;
    }

    explicit TestDetailsTableViewController(std::string nibName);
    ~TestDetailsTableViewController() override;
    std::string className() const override { return "TestDetailsTableViewController"; }

    // --- Data ---------------------------------------------------------------------------------
    const HeaderPtr& testHeader() const { return testHeader_; }
    const HeaderPtr& rootHeader() const { return rootHeader_; }
    const std::shared_ptr<trelmo::API>& api() const { return api_; }
    // The APIs the step's Domora record lists as usable for it; empty when there are none.
    const std::vector<std::shared_ptr<trelmo::API>>& possibleAPIs() const { return possibleAPIs_; }
    const Enums& testEnums() const { return testEnums_; }
    bool isTestCompleteOrNotScheduled() const { return isTestCompleteOrNotScheduled_; }
    void setIsTestCompleteOrNotScheduled(bool on) { isTestCompleteOrNotScheduled_ = on; }
    // What the opener set; an opener that sets nothing gets "the root cannot be edited", so a
    // scheduled or running test never has its controls enabled again.
    bool isTestReadOnly() const;
    void setIsTestReadOnly(bool on) { isTestReadOnly_ = on; }
    bool shouldShowIterationResultsOption() const { return shouldShowIterationResultsOption_; }
    // The values recorded at load: "testIterationCount" (decimal text; absent without a count)
    // and each parameter's value by name.
    const std::map<std::string, std::string>& dmTestParametersValuesCurrently() const { return valuesAtLoad_; }
    std::int32_t testIterationCountAtStart() const { return testIterationCountAtStart_; }
    std::shared_ptr<platform::ui::BarButtonItem> saveButton, cancelButton;
    // The field whose editing Save ends first, and the one the keyboard's Reset clears.
    std::shared_ptr<platform::ui::TextField> textFieldCurrentlyBeingEdited, textFieldInFocus;
    // The parameter whose media is being picked: the row of the media button tapped last (the
    // media row built last until one is tapped).
    std::uint64_t imagePickerRow = 0;

    void fetchTestHeaderWithIdentifier(const std::string& identifier);
    void queryAPIDetails();
    void queryPossibleAPIDetails();
    void initalizeTestParametersCurrentValueDictionary();
    // Save is enabled exactly when a change report of the observed contexts lists an updated record.
    void handleChanges(const platform::persistence::ObjectsDidChange& change);
    // Fills an unset parameter from the step's Domora record, or (for a catalogue step while the
    // global settings are on) by its display text from the accessory defaults; true only for the
    // latter.
    bool populateParameterValueIfAvailable(const std::shared_ptr<trelmo::TestAPIParameter>& parameter,
                                           const std::string& parameterName);

    // --- Life cycle and actions ---------------------------------------------------------------
    void viewDidLoad() override;
    // Validates (with the application type 2), then saves the step and closes; a refused or
    // failed save keeps the editor open with its edits pending and says why.
    void saveAndDismiss();
    void cancelAndDismiss();
    // Presents the step's iteration results through the installed maker (IterationResultsFactory).
    virtual void viewIterationResults();
    // The "Configure" buttons of array and dictionary values: nothing.
    void presentComplexValueConfigurationViewController() {}
    // The file button of a file parameter: nothing (no file can be chosen in the editor).
    void presentBrowserViewController() {}

    // --- Media parameters and custom input names ----------------------------------------------
    // The media button of a media parameter: the parameter of the button's row is the one the
    // picked photo fills; once camera access is answered (whatever the answer), the "Choose
    // Media" sheet offers the camera and the photo library.
    virtual void chooseCameraMedia(const std::shared_ptr<platform::ui::Control>& sender);
    // The image picker on the photo library (true) or the camera, or "Error" when the device has
    // no such source.
    void pushImagePickerController(bool photoLibrary);
    // A photo: stored into the parameter at imagePickerRow as the base64 text of a keyed archive
    // of {"data": JPEG bytes}; anything else: "Wrong Content Type".
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                                            const platform::ui::ImagePickerInfo& info) override;
    // While the step may be edited, a press of one second on the label opens the custom-input menu.
    void addEditCustomInputGestureRecognizerForLabel(const std::shared_ptr<platform::ui::Label>& label);
    // The custom-input menu of the pressed label's record (by the label's tag): Rename, Cancel,
    // Remove Name.
    void showCustomInputMenu(const std::shared_ptr<platform::ui::GestureRecognizer>& recognizer);

    // --- Pickers ---------------------------------------------------------------------------------
    // A picker in place of the field's keyboard (tagged as the field), on the row of the field's
    // text in `enumeration`, with a "Done" toolbar; without an enumeration it has no rows.
    void addPickerAsInputViewForTextField(const std::shared_ptr<platform::ui::TextField>& field,
                                          const std::shared_ptr<trelmo::APIParameterEnum>& enumeration);
    // By the picker's tag: the verification field's, a parameter's or a general row's values.
    std::int64_t numberOfComponentsInPickerView(platform::ui::PickerView& picker) override;
    std::int64_t pickerViewNumberOfRowsInComponent(platform::ui::PickerView& picker, std::int64_t component) override;
    std::optional<std::string> pickerViewTitleForRow(platform::ui::PickerView& picker, std::int64_t row,
                                                     std::int64_t component) override;
    // The field being edited shows the value; the expected value and an enumerated parameter are
    // stored at once, a general row when its field ends editing.
    void pickerViewDidSelectRow(platform::ui::PickerView& picker, std::int64_t row, std::int64_t component) override;

    // The enumerations named by the parameter's (at that index of the API's parameters) or the
    // API's expected allowed values, from the secondary context; nothing when the query fails or
    // there is nothing to name.  The rows use the last one.
    std::optional<Enums> fetchEnumsForParameterAtIndex(std::uint64_t index);
    std::optional<Enums> fetchEnumForVerificationField();

    // --- Keyboards and text editing -------------------------------------------------------------
    // The keyboard for a keyboard-type name ("UIKeyboardTypeDecimalPad", "UIKeyboardTypeNumberPad",
    // "UIKeyboardTypePhonePad", else the default) and the field's accessory toolbar: "Done", a
    // flexible space, "Reset" (a toolbar the field already has is kept with these items).
    void setKeyboardType(const std::shared_ptr<platform::ui::TextField>& field,
                         const std::optional<std::string>& type);
    // "Done": the field being edited ends its editing (which stores its value); the table reloads.
    void endCurrentTextFieldEditing();
    // "Reset": the field in focus is emptied and ends its editing; the table reloads.
    void resetButtonClicked();
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // Stores what the field holds, by its tag: the expected value (without an enumeration), a
    // free-text or number parameter, the general section's counts.  Answers yes.
    bool textFieldShouldEndEditing(platform::ui::TextField& field) override;
    // Marks the step's header changed (its fail count touched), so Save and the header's
    // observers see the step change even when only its test or parameters did.
    void updateNSFetchedResultsControllerDelegate();

    // Switches and steppers of the cells, by control tag: (section + 1) × 1000 + row.
    void handleSettingSwitchToggle(const std::shared_ptr<platform::ui::Control>& sender) override;
    void handleStepperValueChangeToggle(const std::shared_ptr<platform::ui::Control>& sender) override;

    // The checks of Save and Cancel.
    bool dmIsTestParameterTimeoutBelowMinimum() const;
    bool dmIsTestParameterSetupCodeOfRequiredLength() const;
    bool dmIsTestParameterIterationCountBelowThreshold() const;
    bool dmTestParametersHaveChanges() const;

    // --- Table ----------------------------------------------------------------------------------
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return kSectionCount; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& table,
                                                                std::int64_t section) override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& table,
                                                            std::int64_t section) override;
    std::optional<double> tableViewHeightForFooterInSection(platform::ui::TableView&, std::int64_t) override {
        return 0.0;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    // configureCell, then what the state of the test hides, dims and enables.
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // The row dispatcher: the builder of the row's section, then the enabled state of the row's
    // controls from isTestCompleteOrNotScheduled (the general section's only on an internal
    // installation).  A section beyond the general one gets a plain row.
    std::shared_ptr<platform::ui::TableViewCell> configureCell(const platform::ui::IndexPath& indexPath);
    std::shared_ptr<platform::ui::TableViewCell> testDescriptionCellForIndexPath(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> iterationResultsCellForIndexPath(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> verificationCellForIndexPath(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> inputParameterCellForIndexPath(const platform::ui::IndexPath& ip);

    // True for the step statuses whose Results section has its row: 0, 1, 5, 9, 11 and 16.
    static bool showsIterationResultsForStatus(std::int64_t status);
    static std::string trimmed(const std::string& text);
    // A control's section and row from its tag.
    static std::pair<std::int64_t, std::int64_t> sectionAndRowOfTag(std::int64_t tag);
    // Sets the enabled state of every direct subview of the cell's content view that has one.
    static void setDirectSubviewsEnabled(platform::ui::TableViewCell& cell, bool enabled);

protected:
    void initialise(const std::string& identifier, Enums testEnums);

private:
    std::int64_t parameterRowCount() const;
    // The description row's height: its text's lines under the name.
    double descriptionRowHeight(double tableWidth) const;
    std::shared_ptr<platform::ui::TableViewCell> switchParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> stepperParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> fileParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> mediaParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> configureParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<platform::ui::TableViewCell> textParameterCell(const platform::ui::IndexPath& ip);
    std::shared_ptr<trelmo::APIParameter> definitionAt(std::int64_t index) const;
    // Whether the parameter at that index is shown as a number with a stepper.
    bool isNumberParameter(std::int64_t index) const;
    // The Done-only toolbar of a number field.
    void addDoneToolbar(platform::ui::TextField& field);
    // Ending the edit of a number parameter's field: its leading whole number becomes the
    // stepper's value and the parameter's; text without one puts the stored number back.
    void endNumberParameterEdit(platform::ui::TextField& field, std::int64_t row);
    std::shared_ptr<trelmo::TestAPIParameter> parameterAt(std::int64_t index) const;
    std::shared_ptr<trelmo::TestAPIParameter> firstParameterNamed(const std::string& name) const;
    void presentAlert(const std::string& title, const std::string& message);
    // The values a picker of `tag` lists (empty when it lists none).
    std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>> pickerValuesForTag(std::int64_t tag);
    // The record whose custom name a label of `tag` stands for, and the row that shows it.
    std::pair<std::shared_ptr<trelmo::TestAPIParameter>, platform::ui::IndexPath> customInputRecordForTag(
        std::int64_t tag);
    // The picker steps of beginning to edit a field, and a general row's picked value stored.
    void beginPickerEditing(platform::ui::TextField& field);
    void endGeneralPickerEditing(platform::ui::TextField& field, std::int64_t row);
    void renameCustomInput(const std::shared_ptr<trelmo::TestAPIParameter>& record, const platform::ui::IndexPath& row);
    void stopObserving();

    HeaderPtr testHeader_;
    HeaderPtr rootHeader_;
    std::shared_ptr<trelmo::API> api_;
    std::vector<std::shared_ptr<trelmo::API>> possibleAPIs_;
    Enums testEnums_;
    std::map<std::string, std::string> valuesAtLoad_;
    std::int32_t testIterationCountAtStart_ = 0;
    bool isTestCompleteOrNotScheduled_ = false;
    std::optional<bool> isTestReadOnly_;
    bool shouldShowIterationResultsOption_ = false;
    std::vector<std::pair<std::weak_ptr<platform::persistence::ManagedObjectContext>, std::uint64_t>> observers_;
};

// The description "TestDetailsTableViewController": a grouped table.
void registerStepEditorInterfaceDescriptions();

}  // namespace vetrix
