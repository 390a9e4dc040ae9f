#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Color.h"
#include "platform/foundation/Value.h"
#include "platform/persistence/ObjectID.h"

namespace trelmo {

class API;
class APIParameterEnum;
class APIParameterEnumValue;
class TestAPIParameter;
class TestHeader;
class TestResult;

namespace picker_source {
inline bool present(const std::shared_ptr<APIParameterEnum>& source) { return source != nullptr; }
inline bool present(const std::vector<std::shared_ptr<APIParameterEnumValue>>&) { return true; }
}  // namespace picker_source

// Operations on test trees and their records.  A class without instances: every operation is a
// class method.
class TestUtilities {
public:
    TestUtilities() = delete;

    // --- Run status names, icons and colours ------------------------------------------------
    // The status argument is compared as unsigned: a negative value is an unknown code.
    static std::string stringFromRunnableStatus(std::int32_t status);
    static std::string uppercaseStringFromTestStatus(std::int32_t status);
    static std::string capitalizedStringFromTestStatus(std::int32_t status);
    static std::string iconNameFromRunnableStatus(std::int32_t status);
    static platform::foundation::Color colorFromRunnableStatus(std::int32_t status);
    // Blue for a parameter bound to a custom input, else black.
    static platform::foundation::Color nameLabelColorForParameter(const std::shared_ptr<TestAPIParameter>& parameter);
    // The status to show for a header, from its own status and its iteration results.
    static std::int32_t statusFromResultsForTest(const std::shared_ptr<TestHeader>& header);
    // Failures: 1, 6, 7, 8 and 16.
    static bool didTestFail(const std::shared_ptr<TestResult>& result);
    // "Verification disabled" (text) when the step's test has verification disabled, else the
    // stored expected value (archived data) or null.
    static platform::foundation::Value expectedValueForStep(const std::shared_ptr<TestHeader>& header);

    // --- Making tree nodes, custom parameters and results ------------------------------------
    // A node's verification and repeat parameters (kinds for fetchParameterFor).
    static constexpr std::int64_t kParameterKindVerification = 0;
    static constexpr std::int64_t kParameterKindRepeat = 1;
    // The text a step parameter or expected value holds until the user supplies one.
    static constexpr const char* kPlaceholderValue = "argument-is-nil";

    // A saved root (type 9, index 0, its own identifier as rootIdentifier) with a not-scheduled
    // test; answers its rootIdentifier.
    static std::string createNewRootTestHeaderWithName(const std::string& name);
    // A saved group "New Group" (type 9, index 1) with a not-scheduled test; the caller places it.
    static std::shared_ptr<TestHeader> createGroupHeaderNode();
    // An unsaved step (type 10) for the last API (by name) with that identifier, with its test,
    // expected value and parameters; nothing when the catalogue has no such API (nothing is
    // inserted then).  A catalogue parameter whose index lies outside the list built so far is
    // appended, with a log line naming the API and the parameter.
    static std::shared_ptr<TestHeader> createNewTestHeaderForAPIWithIdentifier(const std::string& identifier);
    // The node's free-standing parameter "<identifier>-Verification" (kind 0) or "-Repeat" (kind 1),
    // made and saved when missing and `create` is set; nothing when there is none.
    static std::shared_ptr<TestAPIParameter> fetchParameterFor(const std::shared_ptr<TestHeader>& header,
                                                                std::int64_t kind, bool create = true);
    // Appends a result with status 13 to the header's test, inserted in the header's own context;
    // not saved.
    static std::shared_ptr<TestResult> addResultToTest(const std::shared_ptr<TestHeader>& header);
    // Appends a result, saves, then marks it skipped (status 11, "Step Skipped.", start and stop
    // now); the marks reach the store with the next save.
    static std::shared_ptr<TestResult> addSkippedResultToTestWithID(const platform::persistence::ObjectID& header);
    // `date` in long date and time style, in the zone of a node's time-zone text "<zone> offset
    // <seconds>": a text of three or more parts gives the offset by its last part (no number: 0),
    // a shorter one the local zone's current offset.
    static std::string getStringFromDate(platform::foundation::Date date, const std::string& timeZone);
    // The time-zone text a new node keeps: "<local zone name> offset <seconds east of GMT>".
    static std::string currentTimeZoneText();

    // --- Expected-value display and picker rows ------------------------------------------------
    // The last value enumeration of that name, or nothing.
    static std::shared_ptr<APIParameterEnum> fetchAPIParameterEnumHavingName(const std::string& name);
    // The display text of a decoded expected value (a text, a number, a boolean or null): the
    // matching enumeration value's display when the API names an enumeration, else "N/A" for the
    // placeholder, "True"/"False" for a boolean, the value's own text, "(null)" for null.
    static std::string displayForExpectedValue(const platform::foundation::Value& value,
                                               const std::shared_ptr<API>& api);
    // As above, for the last API (by name) with that identifier.
    static std::string displayForExpectedValueApiIdentifier(const platform::foundation::Value& value,
                                                            const std::optional<std::string>& apiIdentifier);
    // "<errorCode> <errorAPI> <errorDomain>", each absent part empty.
    static std::string displayForErrorFromTestResult(const std::shared_ptr<TestResult>& result);
    // The display of the parameter's enumeration value named `value`; `value` itself when the
    // parameter has no enumeration or no value has that name.
    static std::string displayForParameterValue(const std::string& value,
                                                const std::shared_ptr<TestAPIParameter>& parameter);
    // The position of the first value whose display is `title`; 0 when none is, or either is absent.
    static std::uint64_t pickupViewRowFromSource(const std::shared_ptr<APIParameterEnum>& source,
                                                 const std::optional<std::string>& title);
    static std::uint64_t pickupViewRowFromSource(const std::vector<std::shared_ptr<APIParameterEnumValue>>& source,
                                                 const std::optional<std::string>& title);
    // Selects, without animation, the row of the field's text in the picker that is the field's
    // input view (component 0).  The store does not link the UI toolkit: the caller names the
    // toolkit's picker type, matchInitialPickerViewValueWithTextField<PickerView>(field, source).
    template <typename PickerView, typename TextField, typename Source>
    static void matchInitialPickerViewValueWithTextField(const std::shared_ptr<TextField>& field,
                                                         const Source& source) {
        if (!field || !picker_source::present(source)) return;
        auto picker = std::dynamic_pointer_cast<PickerView>(field->inputView());
        if (!picker) return;
        picker->selectRow(static_cast<std::int64_t>(pickupViewRowFromSource(source, std::string(field->text()))), 0,
                          false);
    }

    // --- API lookup and illegal characters ----------------------------------------------------
    // The first API (by name) of name + class + identifier, else name + class, else name alone.
    static std::shared_ptr<API> fetchTestAPIWithName(const std::string& name, const std::string& apiClass,
                                                     const std::string& apiIdentifier);
    // The first API of name + class, else name alone.
    static std::shared_ptr<API> fetchTestAPIWithName(const std::string& name, const std::string& apiClass);
    // True when the text holds any of ; < > | $ &.
    static bool containsIllegalCharacters(std::string_view text);
    // True when a text inside the list or dictionary (values only, at any depth) holds one; a
    // value that is neither list nor dictionary answers false.
    static bool checkForIllegalCharacters(const platform::foundation::Value& object);
};

}  // namespace trelmo
