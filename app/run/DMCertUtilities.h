#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/TMTestCase.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::persistence {
class ManagedObjectContext;
}

namespace trelmo {
class API;
class APIParameter;
class Test;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// The test-case catalogue: the property list "DMTestCase.plist" at the root of the resources,
// a dictionary of categories, each {"Tests": [{"testName", "usage", "steps": [{"apiName"}]}]}.
// Stateless: every operation reads the file anew.
class DMCertUtilities {
public:
    static constexpr const char* kCatalogueFileName = "DMTestCase.plist";

    static DMCertUtilities& sharedInstance();

    // The catalogue's root dictionary; nothing when the file is missing, unreadable or holds no
    // dictionary.
    std::optional<platform::foundation::Dictionary> inputPlistDictionary() const;
    // One entry per test-case dictionary of the category's "Tests" list, in order (name and
    // display = "testName", icon "domora"); empty when the category or its list is missing.  A
    // dictionary without a "testName" text gives no entry.
    std::vector<std::shared_ptr<TMTestCase>> fetchTestCasesForCategory(const std::string& category) const;
    // The entries of every enabled category, category after category.
    std::vector<std::shared_ptr<TMTestCase>> grabAllDMTestCases() const;
    // The names that stay enabled, in the given order: a tablet drops "NFC"; with the filter
    // switch on only the filter's names stay.
    std::vector<std::string> filterEnabledTestCases(const std::vector<std::string>& categories) const;
    // True when `newVersion` is higher than `oldVersion`: dotted parts compared by their leading
    // decimal integers (0 when none); when the shared parts are equal, only the first extra part of
    // a longer new version counts (1.2 → 1.2.1 is higher, 1.2 → 1.2.0.5 is not).
    bool firmwareVersionIncrement(const std::string& oldVersion, const std::string& newVersion) const;

    // --- Import into the test database ---------------------------------------------------------
    // The class and category of the API records that catalogue steps name.
    static constexpr const char* kTestCaseApiClass = "DomoraTestCase";

    // Writes the whole catalogue into the test database, every category unfiltered: per category a
    // master root "ALL.<category>" (type 9) holding the steps of all its test cases, the steps of
    // the k-th test case at index k; per test case a root (type 10) holding its steps at 1, 2, 3 ...
    // A root whose not-scheduled namesake exists is not made again, and a test case whose root
    // exists is passed over entirely, so a repeated import adds only what is missing.  A step
    // whose API is missing is left out and the following steps keep their positions.  The pass
    // reads what it needs first and saves once: one transaction, all or nothing.  This form runs
    // on the calling thread, in the context the test database gives it.
    void parseDMTestCases() const;
    // The same import in a new private-queue context of the test database, off the calling
    // thread; `merged` runs on the main queue once the records are merged into the main context,
    // with the catalogue's categories in its order (nothing when there is no catalogue).
    void parseDMTestCasesInBackground(
        std::function<void(std::optional<std::vector<std::string>> categories)> merged) const;
    // The import into `context` (on its queue), saved once; the catalogue's categories, or
    // nothing without a catalogue.
    std::optional<std::vector<std::string>> importInto(
        const std::shared_ptr<platform::persistence::ManagedObjectContext>& context) const;
    // A saved top-level node with the node defaults and a bare test (result 2); nothing when a
    // top-level test of exactly that name (or, for no name, without a name) exists whose test is
    // not scheduled.
    std::shared_ptr<trelmo::TestHeader> createDMTestRoot(const std::optional<std::string>& name,
                                                         const std::optional<std::string>& desc,
                                                         const std::optional<std::string>& notes,
                                                         bool isMasterRoot) const;
    // One saved step node under `root` at `index`, for the API of class "DomoraTestCase" named
    // `apiName`, with its test, expected value and parameters (each at its API parameter's index;
    // an index beyond the list is appended with a log line).  Without such an API, or one without
    // identifier, nothing is written and the error is "DomoraCert" 1, "desc" "fetchedAPI is nil".
    [[nodiscard]] platform::foundation::Result<void> addNewAPITestWithName(
        const std::optional<std::string>& apiName, const std::shared_ptr<trelmo::TestHeader>& root,
        std::int64_t index) const;
    // The expected value a new catalogue step starts with, by its API's expected type: a switch
    // starts off, a picker at its enumeration's first value (none without one), any other type
    // unset ("argument-is-nil"); no type, no value.
    static std::optional<platform::foundation::Data> initialExpectedValue(const trelmo::API& api);
    // The value a new step parameter starts with: an enumeration's first value, unset for a typed
    // one that is not BOOL, none for a BOOL or untyped one.
    static std::optional<std::string> initialParameterValue(const trelmo::APIParameter& parameter);
    // The node defaults (new upper-case UUID as identifier and rootIdentifier, one iteration, run
    // always, failures as failures, no log dumps, version 1000, the current locale's identifier as
    // timeZone, type 9 for a master root else 10); answers the node.
    std::shared_ptr<trelmo::TestHeader> setDefaultHeader(const std::shared_ptr<trelmo::TestHeader>& header,
                                                         bool isMasterRoot) const;
    // The step-test defaults (result 2, no results, in the report, item 1, verification on,
    // technology "Domora"); answers the test.
    std::shared_ptr<trelmo::Test> setDefaultTest(const std::shared_ptr<trelmo::Test>& test) const;

private:
    DMCertUtilities() = default;
    static std::filesystem::path cataloguePath();
};

}  // namespace vetrix
