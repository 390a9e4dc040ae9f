#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/TMTestCase.h"
#include "platform/foundation/Value.h"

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

private:
    DMCertUtilities() = default;
    static std::filesystem::path cataloguePath();
};

}  // namespace vetrix
