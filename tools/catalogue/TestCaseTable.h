#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace catalogue {

// The class and the API category of every test case's API record.
inline constexpr const char* kTestCaseApiClass = "DomoraTestCase";

// One argument of a test case's engine operation: named by its selector keyword, at its position.
struct ParameterSpec {
    std::string name;
    std::string type;  // "NSString", "NSNumber" or "NSDictionary"
    std::int64_t index = 0;
    // The label the step editor shows, and by which it fills a parameter from the accessory
    // defaults: "Accessory Name" (the first keyword), "Password", "Home Name", "Timeout"; other
    // keywords show their name.
    std::string display;
};

// One row of the test-case table: a test case of the engine, the category it is listed under and
// what it checks.
struct TestCaseEntry {
    std::string identifier;
    std::string selector;
    std::string category;
    std::string usage;
    std::vector<ParameterSpec> parameters;  // from the selector
};

// The test-case table (resources/catalogue/test-cases.json):
//   {"testCases": [{"identifier", "selector", "category", "usage"}, ...]}
// the one source of the catalogue (DMTestCase.plist) and of the test cases' API records in the seed
// store.  Loading checks every row; an error names the row.
class TestCaseTable {
public:
    [[nodiscard]] static platform::foundation::Result<TestCaseTable> load(const std::filesystem::path& file);
    [[nodiscard]] static platform::foundation::Result<TestCaseTable> fromValue(
        const platform::foundation::Value& table);

    // The arguments of a selector: one per keyword, typed by what the keyword passes (accessory or
    // home name, setup code, home name, time-out, test data, test-case name).  Unknown keywords are
    // an error.
    [[nodiscard]] static platform::foundation::Result<std::vector<ParameterSpec>> parametersOf(
        const std::string& selector);

    const std::vector<TestCaseEntry>& entries() const { return entries_; }

    // The catalogue's root dictionary: per category {"Tests": [{"testName", "usage", "steps":
    // [{"apiName"}]}]}, the test cases in table order, each with one step naming its own API record.
    platform::foundation::Value catalogue() const;
    // The identifier of a test case's API record.
    static std::string apiIdentifier(const TestCaseEntry& entry);
    // Seed-store records (the seed description's form) of the API records: the technology and the
    // API category "DomoraTestCase", and per test case an API of that class with its parameters.
    platform::foundation::Array apiSeedRecords() const;

private:
    std::vector<TestCaseEntry> entries_;
};

}  // namespace catalogue
