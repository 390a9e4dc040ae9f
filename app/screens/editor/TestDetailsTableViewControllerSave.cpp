// The step editor's switches and steppers, the checks of Save, change detection, Save and Cancel.

#include <cstdio>

#include "app/engine/Utilities.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;

namespace {

// The first three are names of API parameters on the step's test. The last is a key into
// valuesAtLoad_, where the iteration count from loading sits beside the parameter values.
constexpr const char* kTimeoutParameter = "withTimeout";
constexpr const char* kSetupCodeParameter = "password";
constexpr const char* kHomeParameter = "toHome";
constexpr const char* kIterationCountKey = "testIterationCount";

// The format must hold exactly one %lld conversion, since one long long is passed. The buffer
// takes 127 characters and the terminator; snprintf cuts longer text off instead of writing past
// the end.
std::string formatted(const char* format, long long value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

bool appTypeTwo() { return trelmo::DMGlobalData::sharedInstance().appType() == 2; }

}  // namespace

// Turns a table row into the parameter at the same position in the test's list. No header, no
// test, a negative index or one past the end gives nullptr, so callers test the result before use.
// With 3 parameters, rows 0 to 2 are found and row 3 is not.
std::shared_ptr<trelmo::TestAPIParameter> TestDetailsTableViewController::parameterAt(std::int64_t index) const {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test || index < 0) return nullptr;
    const auto parameters = test->testAPIParameters();
    return static_cast<std::size_t>(index) < parameters.size() ? parameters[static_cast<std::size_t>(index)] : nullptr;
}

// The first match in list order wins when several parameters share a name. nullptr means the step
// has no such parameter; the timeout and setup code checks below both let such a step pass.
std::shared_ptr<trelmo::TestAPIParameter> TestDetailsTableViewController::firstParameterNamed(
    const std::string& name) const {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return nullptr;
    for (const auto& parameter : test->testAPIParameters())
        if (parameter && parameter->name() == name) return parameter;
    return nullptr;
}

void TestDetailsTableViewController::updateNSFetchedResultsControllerDelegate() {
    if (testHeader_) testHeader_->touchValue(trelmo::TestHeader::kFailCount);
}

// --- Switches and steppers -----------------------------------------------------------------------

void TestDetailsTableViewController::handleSettingSwitchToggle(const std::shared_ptr<ui::Control>& sender) {
    auto toggle = std::dynamic_pointer_cast<ui::Switch>(sender);
    if (!toggle || !testHeader_) return;
    // The control knows its place only through its tag, so the tag has to match the row it is
    // shown in; a stale tag would write to another setting.
    const auto [section, row] = sectionAndRowOfTag(toggle->tag());
    const bool on = toggle->isOn();
    switch (section) {
        case kVerificationSection:
            if (auto test = testHeader_->test()) test->setExpected(trelmo::test_utilities::archiveValue(Value(on)));
            break;
        case kParametersSection:
            if (auto parameter = parameterAt(row)) parameter->setValue(std::string(on ? "YES" : "NO"));
            break;
        case kGeneralSection:
            // Rows 5, 6 and 7 are literal positions in the general section; moving those rows
            // means changing the numbers here too.
            if (row == 5) testHeader_->setStopOnFail(on);
            if (row == 6) testHeader_->setAutoLogging(on);
            if (row == 7) testHeader_->setDumpLogOnFail(on);
            break;
        default: break;
    }
}

void TestDetailsTableViewController::handleStepperValueChangeToggle(const std::shared_ptr<ui::Control>& sender) {
    auto stepper = std::dynamic_pointer_cast<ui::Stepper>(sender);
    if (!stepper || !testHeader_) return;
    const auto [section, row] = sectionAndRowOfTag(stepper->tag());
    auto cell = tableView()->cellForRowAtIndexPath(ui::IndexPath{section, row});
    // Nothing is stored unless the row has a cell with a text field directly in its content view;
    // a field nested deeper is not found.
    if (!cell) return;
    std::shared_ptr<ui::TextField> field;
    for (const auto& view : cell->contentView()->subviews())
        if ((field = std::dynamic_pointer_cast<ui::TextField>(view))) break;
    if (!field) return;
    const auto count = static_cast<std::int64_t>(stepper->value());
    if (section == kGeneralSection && (row == kIterationsRow || row == kStopOnFailCountRow)) {
        if (row == kIterationsRow)
            testHeader_->setIterations(count);
        else
            testHeader_->setStopOnFailCount(count);
        field->setText(std::to_string(count));
    } else if (section == kParametersSection) {
        if (auto parameter = parameterAt(row)) parameter->setValue(std::to_string(count));
    }
}

// --- Checks ----------------------------------------------------------------------------------------

bool TestDetailsTableViewController::dmIsTestParameterTimeoutBelowMinimum() const {
    // True is the failing answer here. A step without the parameter, or with the placeholder still
    // in it, passes; a parameter with no value is read as empty text and so as 0.
    auto parameter = firstParameterNamed(kTimeoutParameter);
    if (!parameter) return false;
    const auto value = parameter->value();
    if (value == trelmo::TestUtilities::kPlaceholderValue) return false;
    // Leading blanks, a sign and leading digits; what does not start with a number reads as 0.
    return trelmo::test_utilities::leadingInteger(value.value_or("")) < kMinimumTimeout;
}

// True is the passing answer here, the reverse of the timeout and iteration checks. A step without
// the parameter passes, one with the parameter but no argument value fails.
bool TestDetailsTableViewController::dmIsTestParameterSetupCodeOfRequiredLength() const {
    auto parameter = firstParameterNamed(kSetupCodeParameter);
    if (!parameter) return true;
    const auto value = parameter->argumentValue();
    if (!value) return false;
    return platform::foundation::text::utf16Length(*value) == kSetupCodeLength && isThisNumeric(*value);
}

bool TestDetailsTableViewController::dmIsTestParameterIterationCountBelowThreshold() const {
    return (testHeader_ ? testHeader_->iterations().value_or(0) : 0) < kMinimumIterations;
}

// Compares the live records with what was noted at load. The iteration count goes first, against
// its own start value, then each parameter except toHome against the value recorded under its
// name. The comparison is of text: with "30" recorded, "30" is no change, while "45" and even
// "030" are.
bool TestDetailsTableViewController::dmTestParametersHaveChanges() const {
    if (!testHeader_) return false;
    if (static_cast<std::int32_t>(testHeader_->iterations().value_or(0)) != testIterationCountAtStart_) return true;
    auto test = testHeader_->test();
    if (!test) return false;
    for (const auto& parameter : test->testAPIParameters()) {
        if (!parameter || parameter->name() == kHomeParameter) continue;
        const auto value = parameter->value();
        const auto recorded = parameter->name() ? valuesAtLoad_.find(*parameter->name()) : valuesAtLoad_.end();
        // A parameter with no value, no name or no recorded entry also counts as changed, so
        // Cancel asks before dropping it.
        if (!value || recorded == valuesAtLoad_.end() || recorded->second != *value) return true;
    }
    return false;
}

// --- Save and Cancel ----------------------------------------------------------------------------

void TestDetailsTableViewController::presentAlert(const std::string& title, const std::string& message) {
    auto alert = ui::AlertController::make(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::make("OK", ui::AlertActionStyle::Cancel));
    presentViewController(alert, true, nullptr);
}

// Runs the checks in order and stops at the first that fails, with one alert and the editor still
// open. Only after them does the context save and the screen close. App types other than 2 go
// straight to the save.
void TestDetailsTableViewController::saveAndDismiss() {
    updateNSFetchedResultsControllerDelegate();
    // The edit in progress is ended before the checks, which read the records and not the text
    // field.
    if (textFieldCurrentlyBeingEdited) textFieldCurrentlyBeingEdited->resignFirstResponder();
    const bool typeTwo = appTypeTwo();
    // Enabled global settings lift the timeout and setup code checks, but not the iteration check
    // further down.
    if (typeTwo && !trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled()) {
        if (dmIsTestParameterTimeoutBelowMinimum()) {
            presentAlert("Increase Timeout",
                         formatted("Please enter a timeout value greater than or equal to %lld seconds.", kMinimumTimeout));
            return;
        }
        if (!dmIsTestParameterSetupCodeOfRequiredLength()) {
            presentAlert("Setup code invalid", formatted("Please enter a %lld digit numeric setup code",
                                                         static_cast<long long>(kSetupCodeLength)));
            return;
        }
    }
    if (typeTwo && dmIsTestParameterIterationCountBelowThreshold()) {
        // The rejected count is replaced by the one recorded at load: a recorded "12" comes back
        // as 12. With nothing recorded the count is cleared. The section is then reloaded so that
        // it shows the restored number.
        const auto recorded = valuesAtLoad_.find(kIterationCountKey);
        testHeader_->setIterations(recorded == valuesAtLoad_.end()
                                       ? std::nullopt
                                       : std::optional(trelmo::test_utilities::leadingInteger(recorded->second)));
        tableView()->reloadSections({kGeneralSection}, ui::TableViewRowAnimation::Automatic);
        presentAlert("Increase iterations count",
                     formatted("Please enter iteration count greater than or equal to %lld", kMinimumIterations));
        return;
    }
    auto context = testHeader_ ? testHeader_->managedObjectContext()
                               : trelmo::DataManager::sharedInstance().secondaryManagedObjectContext();
    if (context) {
        if (auto saved = context->save(); !saved) {
            // The edits stay pending: the user can try again or cancel.
            static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
            platform::oslog::write(handle, platform::oslog::LogType::Error,
                                   "The step's changes could not be saved: " + saved.error().localizedDescription());
            presentAlert("Error", "The changes could not be saved: " + saved.error().localizedDescription());
            return;
        }
    }
    dismissViewControllerAnimated(true);
}

void TestDetailsTableViewController::cancelAndDismiss() {
    const bool changes = appTypeTwo() ? dmTestParametersHaveChanges() : testHeader_ && testHeader_->isUpdated();
    // The alert's action may run after the editor is gone. The weak pointer does not keep the
    // editor alive for it, and discard then does nothing.
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    // Cancel always drops what the editor changed: edits the detection does not compare (the
    // expected value, the verification flag, other settings) must not wait in the shared context
    // for another screen's save to commit them.
    auto discard = [weak] {
        auto editor = weak.lock();
        if (!editor) return;
        if (auto context = editor->testHeader_ ? editor->testHeader_->managedObjectContext()
                                               : trelmo::DataManager::sharedInstance().secondaryManagedObjectContext())
            context->rollback();
        editor->dismissViewControllerAnimated(true);
    };
    if (!changes) {
        discard();
        initalizeTestParametersCurrentValueDictionary();
        return;
    }
    auto alert = ui::AlertController::make("Discard changes?", "You have unsaved changes, are you sure you want to discard?",
                                           ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::make("Discard Changes", ui::AlertActionStyle::Destructive,
                                           [discard](const auto&) { discard(); }));
    // Without a handler this button just closes the alert: the editor stays open with its edits.
    alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::Cancel));
    presentViewController(alert, true, nullptr);
}

}  // namespace vetrix
