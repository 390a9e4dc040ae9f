// The resources generated at build time: the catalogue, the type descriptions and the test cases'
// API records in the seed store, checked against their sources.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "tools/catalogue/TestCaseTable.h"

namespace cataloguetest {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Value;

// Parses the file as JSON or, when `json` is false, as a property list. A file that cannot be
// opened reaches the parser as empty text. A failed parse is recorded against the test but does
// not end it: the caller goes on with a default Value.
Value readFile(const fs::path& file, bool json) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = json ? platform::foundation::readJson(text.str()) : platform::foundation::readPropertyList(text.str());
    EXPECT_TRUE(value) << file;
    return value ? value.value() : Value();
}

// The staged folder holds what the build generated and the program loads at run time; the source
// folder, fixed at compile time, holds the tables it was generated from. The tests read one of
// each and compare.
fs::path staged() { return platform::foundation::Folders::resources(); }
fs::path source() { return VETRIX_SOURCE_RESOURCES; }

TEST(GeneratedResourcesTest, EveryTypeHasADescriptionAndNothingElseDoes) {
    Value types = readFile(source() / "types" / "known-types.json", true);
    std::set<std::string> expected;
    // A description's file name is its type plus ".plist", for characteristics and services alike,
    // so both lists fill one set. Comparing whole sets shows a missing description as well as a
    // leftover one.
    for (const char* list : {"characteristics", "services"})
        for (const auto& row : *types[list].array()) expected.insert(row["type"].textOr("") + ".plist");
    std::set<std::string> present;
    for (const auto& file : fs::directory_iterator(staged() / "descriptions")) present.insert(file.path().filename());
    EXPECT_EQ(present, expected);

    // Each service description lists exactly the table's required and optional characteristics.
    for (const auto& row : *types["services"].array()) {
        std::string type = row["type"].textOr("");
        // The property list has a single level above the description, keyed by the type itself,
        // hence the lookup by `type` after reading.
        Value entry = readFile(staged() / "descriptions" / (type + ".plist"), false)[type];
        for (auto [from, to] : {std::pair{"required", "RequiredChars"}, std::pair{"optional", "OptionalChars"}}) {
            std::set<std::string> listed;
            for (const auto& item : *row[from].array()) listed.insert(item.textOr(""));
            // The table lists types in an array while the description maps each type to a name.
            // Only the keys are compared, as sets, so order does not matter; the names just have
            // to be non-empty.
            std::set<std::string> described;
            for (const auto& [key, name] : *entry[to].dictionary()) {
                described.insert(key);
                EXPECT_FALSE(name.textOr("").empty()) << type << " " << key;
            }
            EXPECT_EQ(described, listed) << type << " " << to;
        }
    }
}

// Resets the shared data manager on both sides of each test, so that neither starts from, nor
// leaves behind, an instance another test has used.
class SeedStoreApisTest : public ::testing::Test {
protected:
    void SetUp() override { trelmo::DataManager::resetInstance(); }
    void TearDown() override { trelmo::DataManager::resetInstance(); }
};

// Follows each catalogue entry to the API record its step names, then holds that record against
// the source table: class, category, signature, usage and parameters.
TEST_F(SeedStoreApisTest, EveryCatalogueStepNamesAnApiWhoseSignatureIsItsSelector) {
    auto table = catalogue::TestCaseTable::load(source() / "catalogue" / "test-cases.json");
    ASSERT_TRUE(table) << table.error().localizedDescription();
    // A catalogue name that the table lacks reads back from this map as an empty selector, so the
    // signature comparison below fails for it.
    std::map<std::string, std::string> selectorOf;
    for (const auto& entry : table->entries()) selectorOf[entry.identifier] = entry.selector;

    Value catalogue = readFile(staged() / "DMTestCase.plist", false);
    ASSERT_TRUE(catalogue.dictionary());
    std::set<std::string> categories;
    std::size_t steps = 0;
    for (const auto& [category, entry] : *catalogue.dictionary()) {
        categories.insert(category);
        for (const auto& testCase : *entry["Tests"].array()) {
            std::string name = testCase["testName"].textOr("");
            // Asserted rather than expected, because the next line reads step 0.
            ASSERT_EQ(testCase["steps"].count(), 1u) << name;
            std::string apiName = testCase["steps"][0]["apiName"].textOr("");
            auto api = trelmo::TestUtilities::fetchTestAPIWithName(apiName, catalogue::kTestCaseApiClass);
            ASSERT_TRUE(api) << name << " names no API " << apiName;
            EXPECT_EQ(api->apiClass(), std::optional<std::string>("DomoraTestCase")) << name;
            ASSERT_TRUE(api->category()) << name;
            EXPECT_EQ(api->category()->name(), std::optional<std::string>("DomoraTestCase")) << name;
            EXPECT_EQ(api->getSignatureString(), selectorOf[name]) << name;
            EXPECT_FALSE(api->expectedType()) << name << ": a test case is judged by its Response";
            EXPECT_EQ(api->usage(), testCase["usage"].textOr("")) << name;
            auto parameters = api->parameters();
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                EXPECT_EQ(parameters[i]->index(), std::optional<std::int64_t>(i)) << name;
                auto type = parameters[i]->type().value_or("");
                auto keyword = parameters[i]->name().value_or("");
                // For funcTCH001:password:toHome:withTimeout: the types are NSString three times
                // and then NSNumber, shown as Accessory Name, Password, Home Name and Timeout. The
                // first parameter is recognised by position, since its keyword is the selector's
                // own leading part and differs from test to test.
                std::string wanted = keyword == "withTimeout" ? "NSNumber"
                                     : keyword == "testData"  ? "NSDictionary"
                                                              : "NSString";
                EXPECT_EQ(type, wanted) << name << " " << keyword;
                // The labels the editor's pre-fill from the accessory defaults knows.
                const std::string display = i == 0                    ? "Accessory Name"
                                            : keyword == "password"    ? "Password"
                                            : keyword == "toHome"      ? "Home Name"
                                            : keyword == "withTimeout" ? "Timeout"
                                                                       : keyword;
                EXPECT_EQ(parameters[i]->display(), std::optional<std::string>(display)) << name << " " << keyword;
            }
            ++steps;
        }
    }
    // The loop walks the catalogue, so a table entry that never reached it shows up only in this
    // count.
    EXPECT_EQ(steps, table->entries().size());
    // These categories must be there; further ones are allowed.
    for (const char* wanted :
         {"Protocol", "Camera", "Functional", "Reliability", "Bluetooth LE", "IP", "NFC", "QR Code"})
        EXPECT_TRUE(categories.count(wanted)) << wanted;
}

// Enumerations have to be unique by name and APIs by identifier, the same two rules the seed-store
// builder enforces when it refuses a second record.
TEST_F(SeedStoreApisTest, NoTwoEnumerationsOrApisShareANameOrIdentifier) {
    auto& store = trelmo::DataManager::sharedInstance();
    for (auto [entity, attribute] : {std::pair{"APIParameterEnum", "name"}, std::pair{"API", "identifier"}}) {
        auto records = store.fetchEntities(entity, std::nullopt, attribute);
        ASSERT_TRUE(records) << entity;
        // Without this an empty store would pass, as the loop below would have nothing to check.
        EXPECT_FALSE(records->empty()) << entity;
        std::set<std::string> seen;
        for (const auto& record : *records) {
            // Records lacking the attribute read as empty text, so two of them count as a clash.
            auto name = record->value(attribute).textOr("");
            EXPECT_TRUE(seen.insert(name).second) << entity << " " << name;
        }
    }
}

}  // namespace
}  // namespace cataloguetest
