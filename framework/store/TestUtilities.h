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

namespace platform::net {
class URLRequest;
}  // namespace platform::net

namespace platform::persistence {
class FetchedResultsController;
struct IndexPath;
}  // namespace platform::persistence

namespace trelmo {

class API;
class APIParameterEnum;
class Test;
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

    // --- Configuration checks and custom inputs ------------------------------------------------
    // A named value of a configuration and the parameter records bound to it: step parameters
    // by their customInputName, nodes' expected values and repeat counts by their free-standing
    // "<identifier>-Verification" and "<identifier>-Repeat" parameters.
    struct CustomInput {
        std::string name;
        platform::foundation::Value value;  // a text, or data holding UTF-8 text
        std::vector<std::shared_ptr<TestAPIParameter>> parameters;
        std::optional<std::string> expectedAllowedValues;  // the enumeration of a picker's values
    };
    // True when the enabled step still holds the placeholder in its expected value (verification
    // on) or in a typed, required parameter whose name matches the API's at that position.
    static bool parametersRequireConfiguration(const std::shared_ptr<TestHeader>& header,
                                               const std::shared_ptr<API>& api);
    // The name to show for the first step of the list that needs configuration: its API's display,
    // else the step's name, its test's apiName or "Untitled Test"; nothing when none needs any.
    static std::optional<std::string> testsInArrayRequireConfiguration(
        const std::vector<std::shared_ptr<TestHeader>>& headers);
    static bool testWithRootIdentifierRequireConfiguration(const std::string& rootIdentifier);
    // True when a step's API is missing or not allowed outside internal installations.
    static bool testsInArrayContainZykRestrictedApis(const std::vector<std::shared_ptr<TestHeader>>& headers);
    // Every header whose test is not scheduled (status 2), by index; nothing when the fetch fails.
    static std::optional<std::vector<std::shared_ptr<TestHeader>>> allTestHeadersForCustomInputs();
    // Writes the input's value where it is bound among `headers`; saves nothing.
    static void updateTestAPIParametersForCustomInput(const CustomInput& input,
                                                      const std::vector<std::shared_ptr<TestHeader>>& headers);
    // Sets the header's expected value from the input, by its API's expected type; saves nothing.
    static void updateHeader(const std::shared_ptr<TestHeader>& header, const CustomInput& input);
    // The value a binding starts with: "1" for a repeat binding (action 0 or 1), the placeholder
    // (action 1) or "" (action 0) for others; the input's own value for action 2 and above.
    static std::string getValueFor(const CustomInput& input, std::uint64_t action);

    // --- Test information and value display ----------------------------------------------------
    // {"name", "description", "runnable-status", "status"} of the header.
    static platform::foundation::Dictionary getInfoForTest(const std::shared_ptr<TestHeader>& header);
    // For "CharacteristicType" and "AccessoryServiceType" (exactly) the type identifier the value
    // numbers; nothing for any other name.
    static std::optional<std::string> convertValue(const platform::foundation::Value& value,
                                                   const std::string& allowedValuesName);
    // The identifier at the value's index (a number, or a text by its leading integer); "" when
    // the index lies outside the table or beyond the 32-bit range.
    static std::string accessoryServiceTypeStringForNumber(const platform::foundation::Value& value);
    static std::string characteristicTypeStringForNumber(const platform::foundation::Value& value);
    static std::string valueToStringRepresentation(const platform::foundation::Value& value);
    // Every value enumeration of that name, from the secondary context; nothing when the fetch fails.
    static std::optional<std::vector<std::shared_ptr<APIParameterEnum>>> fetchEnumsForExpectedAllowedValues(
        const std::string& name);
    // The values of all those enumerations, each enumeration's in order.
    static std::vector<std::shared_ptr<APIParameterEnumValue>> fetchValuesForExpectedValues(const std::string& name);

    // --- Test statistics -----------------------------------------------------------------------
    // {"counts", "percents"} over the status buckets: a step's own status, or the statuses of a
    // root's or group's direct children.
    static platform::foundation::Dictionary statisticsForTest(const std::shared_ptr<TestHeader>& header);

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

    // --- Tree queries and run-state predicates --------------------------------------------------
    // The walks read the controller's objects: one tree's headers in ascending `index`, a node's
    // `index` equal to its row.  They never read past the end of that list.
    using Controller = std::shared_ptr<platform::persistence::FetchedResultsController>;
    using HeaderList = std::vector<std::shared_ptr<TestHeader>>;
    // The header's descendants in list order (the run of rows below it whose parents are the
    // header or one of the groups in that run).
    static HeaderList getDescendantTestHeadersForTestHeader(const std::shared_ptr<TestHeader>& header,
                                                            const Controller& controller);
    static std::int64_t numberOfDescendantsForTestHeader(const std::shared_ptr<TestHeader>& header,
                                                         const Controller& controller);
    // The groups above the header, nearest first, the root last; the header itself first when it
    // is a group.
    static HeaderList getAncestorTestHeadersForTestHeader(const std::shared_ptr<TestHeader>& header,
                                                          const Controller& controller);
    // The header whose `identifier` is the child's `parentid` (the last by index), or nothing.
    static std::shared_ptr<TestHeader> fetchParentForChild(const std::shared_ptr<TestHeader>& child);
    // The root of that identifier from the secondary context, or nothing (logged).
    static std::shared_ptr<TestHeader> fetchRootHeaderWithIdentifier(const std::string& rootIdentifier);
    // Every header of the tree by ascending index; nothing when the fetch fails.
    static std::optional<HeaderList> queryAllTestsForRootIdentifier(const std::string& rootIdentifier);
    // Roots named `name` (exactly, or containing it ignoring case and diacritics; the text is
    // matched literally) that are not scheduled (status 2), or with `includeTestsWithResults`
    // those that have left status 2.  Nothing when the fetch fails.
    static std::optional<HeaderList> getTestWithName(const std::string& name, bool exactMatch,
                                                     bool includeTestsWithResults);
    static bool doesTestExistWithName(const std::string& name, bool includeResults);
    // The outline number ("2.1.3") of the header among `allTestHeaders`, or "" when it is not
    // there.  A parent chain that loops ends the number where it comes back.
    static std::string indexForHeader(const std::shared_ptr<TestHeader>& header, const HeaderList& allTestHeaders);
    static bool isTestHeaderCompleteOrNotScheduled(const std::shared_ptr<TestHeader>& header);
    static bool isTestHeaderRunning(const std::shared_ptr<TestHeader>& header);
    static bool isTestHeaderNotScheduled(const std::shared_ptr<TestHeader>& header);
    static bool isTestHeaderScheduledOrRunning(const std::shared_ptr<TestHeader>& header);
    static bool testHeaderCanBeEdited(const std::shared_ptr<TestHeader>& header);
    // True when the identifier is not a UUID text (a test of the remote test-execution service).
    static bool isZykTestIdentifier(std::string_view identifier);
    static bool isFileSet(const platform::foundation::Value& dictionary);
    // The icon (without its extension) of the last technology of the API's category.
    static std::optional<std::string> imageNameForAPIWithIdentifier(const std::optional<std::string>& identifier);

    // --- Clone and delete test trees ------------------------------------------------------------
    // Each header's identifier mapped to a new UUID text.
    static platform::foundation::Dictionary identifierMappingFromTestHeaders(const HeaderList& headers);
    // Every header whose rootIdentifier is `rootIdentifier`, by ascending index, from the current
    // context; nothing when the fetch fails.
    static std::optional<HeaderList> getChildTestHeadersForTestWithIdentifier(const std::string& rootIdentifier);
    // A copy of one tree (root first) under a new root identifier, written to the store in one
    // transaction: headers renumbered, their tests without results, the nodes' custom parameters.
    // Nothing for an empty list, or when the copy cannot be stored (logged; nothing stored).
    static std::optional<std::string> newTestFromTestHeaders(const HeaderList& headers, std::uint32_t rootTestStatus);
    static std::optional<std::string> newTestFromTestHeaders(const HeaderList& headers);
    static std::optional<std::string> newTestFromRootIdentifier(const std::string& rootIdentifier,
                                                                std::uint32_t rootTestStatus);
    // Copies test `identifier` into the test `rootIdentifier` as a group under its root (not
    // saved); answers the number of headers copied.
    static std::int64_t cloneAndAddTestWithIdentifier(const std::string& identifier, const std::string& rootIdentifier);
    // Duplicates the selected rows (with their descendants) at the end of the controller's tree.
    static void cloneAndAddHeadersAtIndexPaths(const std::vector<platform::persistence::IndexPath>& indexPaths,
                                               const Controller& controller);
    // Deletes the header's whole test and all its records in one transaction.
    static void deleteTestWithRootHeader(const std::shared_ptr<TestHeader>& header);
    // Deletes the selected rows and renumbers the rest 1, 2, 3 ...
    static void deleteItemsAtIndexPaths(const std::vector<platform::persistence::IndexPath>& indexPaths,
                                        const Controller& controller);

    // --- Test dictionary import ---------------------------------------------------------------
    // Result codes of the validity check and of the import walk.
    static constexpr std::uint64_t kImportDone = 0;
    static constexpr std::uint64_t kImportNoTests = 1;  // a "tests" list absent or empty
    static constexpr std::uint64_t kImportUnknownAPI = 2;
    static constexpr std::uint64_t kImportRestrictedAPI = 3;
    static constexpr std::uint64_t kImportAPINotFound = 4;  // while the records were made
    static constexpr std::uint64_t kImportParameterCount = 5;
    static constexpr std::uint64_t kImportMalformed = 6;  // outside the dictionary format
    // Overwrite options.
    static constexpr std::int64_t kOverwriteDefault = 0;  // a name in use imports as a copy
    static constexpr std::int64_t kOverwriteReplace = 1;
    static constexpr std::int64_t kOverwriteCopy = 2;
    static constexpr std::int64_t kOverwriteCarrierBundle = 3;

    // The readers of a node dictionary, on records of one context.  YES from the header fill,
    // NO for a step whose API the catalogue lacks (logged).
    static bool assignHeaderAttributesToHeader(const std::shared_ptr<TestHeader>& header,
                                               const platform::foundation::Value& node);
    static void importParameters(const platform::foundation::Value& parameters, const std::shared_ptr<Test>& test);
    static void importCustomVerificationParameters(const platform::foundation::Value& entries,
                                                   const std::shared_ptr<Test>& test);
    static void importCustomRepeatCountParameters(const platform::foundation::Value& entries,
                                                  const std::shared_ptr<TestHeader>& header);
    static void importCertificationConfiguration(const platform::foundation::Value& node,
                                                 const std::shared_ptr<Test>& test);
    static void importResultsFromTestDict(const platform::foundation::Value& node, const std::shared_ptr<Test>& test);
    // The date a text writes in the current locale's long date and time styles, else in
    // "dd MMMM yyyy 'at' h:m:s a zzzz", in the fixed zone `offset` seconds east of GMT.
    static std::optional<platform::foundation::Date> decodeDateFromString(const std::string& text,
                                                                          std::int64_t offset);

    // Test dictionaries are not read from files: both readers answer nothing, so a file import
    // imports nothing and answers 0.
    static std::optional<platform::foundation::Value> getTestDictionaryFromFilePath(const std::string& path);
    static std::optional<platform::foundation::Value> importTestDictionaryFromFile(const std::string& path);
    static std::uint64_t importTestsFromFile(const std::string& path);
    static std::uint64_t importTestsFromFile(const std::string& path, const std::optional<std::string>& carrierBundle,
                                             const std::optional<std::string>& ignoreTests);

    // Imports one root test dictionary as a new test in one unit of work: on any failure the store
    // is left as it was.  Imports run one at a time.
    struct ImportOutcome {
        std::shared_ptr<TestHeader> header;  // the new root, in the store's current context
        std::uint64_t code = kImportDone;
    };
    static ImportOutcome importTestFromTestDictionary(const platform::foundation::Value& dictionary,
                                                      std::int64_t fileOverwriteOption, bool isZyk,
                                                      const std::optional<std::string>& carrierBundle);
    static std::shared_ptr<TestHeader> importTestFromTestDictionary(const platform::foundation::Value& dictionary,
                                                                    std::int64_t fileOverwriteOption, bool isZyk);
    static std::shared_ptr<TestHeader> importTestFromTestDictionary(const platform::foundation::Value& dictionary,
                                                                    std::int64_t fileOverwriteOption);
    // Option 3 under the dictionary's own name, with the carrier bundle's text.
    static std::shared_ptr<TestHeader> importTestFromTestDictionaryForCarrierBundle(
        const platform::foundation::Value& dictionary, const std::string& carrierBundle);
    // The walk on its own: the nodes of `tests` made in the parent's context below `parent`,
    // numbered from 1 (a new test) or after the parent's tree.  On a non-zero code everything
    // the walk made is taken out of the context again; nothing is saved either way.
    static std::uint64_t importTests(const platform::foundation::Value& tests, const std::shared_ptr<TestHeader>& parent,
                                     bool isNewTest, bool isZyk);
    static bool importTests(const platform::foundation::Value& tests, const std::shared_ptr<TestHeader>& parent,
                            bool isNewTest);
    // 0 when the dictionary is well formed and every step's API may be imported, else 2, 3, 5 or
    // 6, with the "Import Error" alert.
    static std::uint64_t checkIfTestDictionaryIsValid(const platform::foundation::Value& dictionary, bool isZyk);
    // True when the name of the test, or of a member of a file set, is in use.
    static bool checkForDuplicatesInTestDictionary(const platform::foundation::Value& dictionary);

    // Root tests of a carrier bundle that have not run (version other than 1000), by index.
    static std::optional<HeaderList> queryAllRootHeadersForCarrierBundle(const std::string& carrierBundle);
    static void deleteOldTestsforCarrierBundle(const std::string& carrierBundle);
    // Filter 2: roots not scheduled; 3: roots with any other status (both without version 1000);
    // any other filter: every header.
    static std::optional<HeaderList> queryAllRootHeadersWithFilter(std::int64_t filter);

    // --- Upload flags and the upload server's request -----------------------------------------
    // Bits of a root header's mmsResultsSent (absent reads as 0).
    static constexpr std::int32_t kSentAsMessage = 1;
    static constexpr std::int32_t kUploadedToServer = 2;
    static constexpr std::int32_t kCBLogsUploaded = 4;
    // The multipart boundary of the upload server's requests.
    static constexpr const char* kMultipartBoundary = "0xKhTmLbOuNdArY";
    static bool getMMSSentStatusForRootHeader(const std::shared_ptr<TestHeader>& header);
    static bool getFTPUploadStatusForRootHeader(const std::shared_ptr<TestHeader>& header);
    static bool getCBLogsUploadStatusForRootHeader(const std::shared_ptr<TestHeader>& header);
    // YES sets bit 1; NO clears bit 1 and every bit above 2.  The header's context is saved (a
    // failed save is logged; the value keeps the change).
    static void updateUploadStatus(bool uploaded, const std::shared_ptr<TestHeader>& header);
    // YES sets bit 2, NO clears it; saved as above.
    static void updateCBLogsUploadStatus(bool uploaded, const std::shared_ptr<TestHeader>& header);
    // YES; sends nothing.
    static bool uploadCBLogsForHeader(const std::shared_ptr<TestHeader>& header);
    // A POST to the settings' serverURL followed by `path` (joined as they are), its content type
    // multipart with the boundary above, and Basic credentials from the settings only when the
    // URL is https.  Not sent: the caller adds the body and sends it.  The URL is absent when the
    // joined text is not a URL.
    static std::shared_ptr<platform::net::URLRequest> createURLRequestforUploadPath(const std::string& path);
    // Sets the request's body, replacing any earlier one, to one "application/octet-stream" part
    // holding `data` under `fileName` (its '"', '\', CR and LF percent-encoded).  An attachment
    // that holds the boundary line would end the part early: the request is then left without a
    // body (logged).  The MIME type is not used.
    static void addAttachmentData(const platform::foundation::Data& data,
                                  const std::shared_ptr<platform::net::URLRequest>& request,
                                  const std::string& mimeType, const std::string& fileName);

    // --- Paths to strip -----------------------------------------------------------------------
    // The device folders whose names are removed from collected log and report paths: the four
    // crash-report folders under "/private", the mobile, root and wireless crash-report folders,
    // the audio folder and the diagnostic-capture folder.
    static std::vector<std::string> generatePathsToStrip();

    // --- Configuration load -------------------------------------------------------------------
    // A dictionary with "Settings" is a configuration; one with "profile" a profile.
    static bool isConfig(const platform::foundation::Value& dictionary);
    static bool isProfile(const platform::foundation::Value& dictionary);
    // The settings keys loadConfig takes; every other key of "Settings" is skipped.
    static const std::vector<std::string>& configurationSettingsKeys();
    // Writes the accepted settings of "Settings" and the values of "customInputs" into the
    // not-yet-run tests' parameters bound to them (the first entry of a name wins), then saves.
    // A "serverURL" that is not https with a host, and a "ZykCustomServer" that validHost()
    // refuses, are skipped (logged); a server host change without a "serverPassword" in the same
    // configuration clears the stored password.  Always YES.
    static bool loadConfig(const platform::foundation::Value& configuration);

    // --- Alerts (shown by the presenter the application installs; see StoreAlerts.h) ---------
    // The title and message with one "Dismiss" button that does nothing, over the screen the
    // window's root presents.
    static void presentAlertWithTitle(const std::string& title, const std::string& message);
    // "Import Results": how many test cases an import saved (option 1: overwrote), or that it
    // failed when the count is 0; over the screen on top.
    static void displayAlertWithTestCaseCount(std::uint64_t count, int fileOverwriteOption);
};

}  // namespace trelmo
