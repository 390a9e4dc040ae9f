#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Color.h"
#include "platform/foundation/Value.h"

namespace platform::persistence {
class FetchedResultsController;
struct IndexPath;
}  // namespace platform::persistence

namespace trelmo {

class API;
class TestAPIParameter;
class TestHeader;
class TestResult;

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
};

}  // namespace trelmo
