/*
 * Checks how the catalogue is read into entries, without importing anything into the store. Most
 * tests write a catalogue, or deliberately broken bytes, through the fixture and ask the shared
 * DMCertUtilities for the entries of one category or of all. The last two need no catalogue: they
 * cover the comparison of firmware versions and the fields an entry must have.
 */
#include <algorithm>

#include "app/run/DMCertUtilities.h"
#include "app/run/DMCommon.h"
#include "app/run/TMTestCategory.h"
#include "tests/app/runmodule/CatalogueFixture.h"

namespace runmoduletest {
namespace {

using vetrix::DMCertUtilities;

class CatalogueReaderTest : public CatalogueFixture {
protected:
    DMCertUtilities& utilities() { return DMCertUtilities::sharedInstance(); }
    // Keeps the order of the entries, so a comparison of names checks the order too.
    std::vector<std::string> namesOf(const std::vector<std::shared_ptr<vetrix::TMTestCase>>& entries) {
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e->name());
        return names;
    }
};

TEST_F(CatalogueReaderTest, ACategoryGivesOneEntryPerTestCaseInListOrder) {
    // TCH002 is listed before TCH001 on purpose: a reader that sorted by name would fail the check
    // below.
    writeCatalogue(Value::dictionary(
        {{"Protocol", category({testCase("TCH002", "second", {step("TCH002")}),
                                testCase("TCH001", "first", {step("TCH001"), step("verifyService")})})}}));
    auto entries = utilities().fetchTestCasesForCategory("Protocol");
    ASSERT_EQ(namesOf(entries), (std::vector<std::string>{"TCH002", "TCH001"}));
    const auto& second = *entries[1];
    // The catalogue has no display text of its own; the entry shows the test name.
    EXPECT_EQ(second.display(), std::optional<std::string>("TCH001"));
    EXPECT_EQ(second.icon(), std::optional<std::string>("domora"));
    EXPECT_EQ(second.usage(), std::optional<std::string>("first"));
    EXPECT_EQ(second.category(), std::optional<std::string>("Protocol"));
    ASSERT_TRUE(second.steps());
    EXPECT_EQ(*second.steps(), (Array{step("TCH001"), step("verifyService")}));
}

TEST_F(CatalogueReaderTest, MissingOrMalformedPartsGiveNoEntries) {
    // The faults sit at different depths: a category without "Tests", one where it is a text, and
    // a list whose members are partly wrong. "Unknown", asked for below, isn't in the file at all.
    writeCatalogue(Value::dictionary({
        {"NoTests", Value::dictionary({{"Other", 1}})},
        {"TestsNotAList", Value::dictionary({{"Tests", "TCH001"}})},
        {"Entries", category({Value::dictionary({{"usage", "no name"}, {"steps", Value(Array{step("TCH001")})}}),
                              Value::dictionary({{"testName", 7}}), Value("not a dictionary"),
                              Value::dictionary({{"testName", "TCH003"}, {"steps", "not a list"}})})},
    }));
    EXPECT_TRUE(utilities().fetchTestCasesForCategory("NoTests").empty());
    EXPECT_TRUE(utilities().fetchTestCasesForCategory("TestsNotAList").empty());
    EXPECT_TRUE(utilities().fetchTestCasesForCategory("Unknown").empty());
    // Only the dictionary with a testName text stays; its missing usage and malformed steps are absent.
    auto entries = utilities().fetchTestCasesForCategory("Entries");
    ASSERT_EQ(namesOf(entries), (std::vector<std::string>{"TCH003"}));
    EXPECT_FALSE(entries[0]->usage());
    EXPECT_FALSE(entries[0]->steps());
}

TEST_F(CatalogueReaderTest, AMissingOrUnreadableCatalogueReadsAsEmpty) {
    // In order: no file, an empty file, XML that breaks off, and a well-formed property list whose
    // top level is an array instead of a dictionary.
    const char* files[] = {nullptr, "", "<plist><dict>",
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"};
    for (const char* file : files) {
        // Removing a file that isn't there is no error, so the first round passes through here as
        // well.
        std::filesystem::remove(resources / "DMTestCase.plist");
        if (file) writeCatalogueBytes(file);
        EXPECT_FALSE(utilities().inputPlistDictionary()) << (file ? file : "no file");
        EXPECT_TRUE(utilities().grabAllDMTestCases().empty()) << (file ? file : "no file");
    }
}

TEST_F(CatalogueReaderTest, TheTabletDropsOnlyNfcAndThePhoneKeepsEverything) {
    // Filtering by name must be off, or the lists below could be shorter for a reason other than
    // the idiom.
    ASSERT_FALSE(vetrix::DMCommon::filtered());
    EXPECT_FALSE(vetrix::DMCommon::filteredTestCaseNames());
    writeCatalogue(Value::dictionary({{"NFC", category({testCase("TCNFC002", "n", {})})},
                                      {"QR Code", category({testCase("TCQR001", "q", {})})},
                                      {"Protocol", category({testCase("TCH001", "p", {})})}}));
    const std::vector<std::string> names{"Protocol", "NFC", "QR Code"};
    struct Case {
        platform::ui::UserInterfaceIdiom idiom;
        std::vector<std::string> enabled;
        std::vector<std::string> testCases;
    } cases[] = {
        {platform::ui::UserInterfaceIdiom::Phone, {"Protocol", "NFC", "QR Code"}, {"TCH001", "TCNFC002", "TCQR001"}},
        {platform::ui::UserInterfaceIdiom::Pad, {"Protocol", "QR Code"}, {"TCH001", "TCQR001"}},
    };
    for (const auto& c : cases) {
        // Changes a setting of the whole process; the fixture's TearDown sets the phone again.
        platform::ui::Application::shared().setUserInterfaceIdiom(c.idiom);
        // The filter keeps the order of the names it is given, so this result is compared
        // unsorted.
        EXPECT_EQ(utilities().filterEnabledTestCases(names), c.enabled);
        auto all = namesOf(utilities().grabAllDMTestCases());
        // Sorted because the categories come from a dictionary, and only the set of names matters
        // here.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, c.testCases);
    }
}

TEST_F(CatalogueReaderTest, VersionIncrementComparesLeadingNumbersAndOnlyTheFirstExtraPart) {
    struct Case {
        const char* oldVersion;
        const char* newVersion;
        bool increment;
    } cases[] = {
        {"1.2", "1.10", true},
        {"1.10", "1.2", false},
        {"1.2", "1.2", false},
        {"1.2", "1.2.1", true},
        {"1.2", "1.2.0", false},
        {"1.2", "1.2.0.5", false},
        {"1.2.1", "1.2", false},
        {"2.0", "1.9.9", false},
        {"1.2b", "1.3a", true},
        {"v1", "v2", false},
        {"", "0.1", true},
        {"1.9", "1.10beta", true},
        {"1.99999999999999999999", "1.100000000000000000000", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utilities().firmwareVersionIncrement(c.oldVersion, c.newVersion), c.increment)
            << c.oldVersion << " -> " << c.newVersion;
}

TEST_F(CatalogueReaderTest, EntriesNeedTheirRequiredFields) {
    // A category needs both its name and its icon, so each is left out once.
    EXPECT_FALSE(vetrix::TMTestCategory::initWithName("Protocol", std::nullopt));
    EXPECT_FALSE(vetrix::TMTestCategory::initWithName(std::nullopt, "tech_domora"));
    auto category = vetrix::TMTestCategory::initWithName("Protocol", "tech_domora");
    ASSERT_TRUE(category);
    EXPECT_EQ(category->icon(), "tech_domora");
    // Everything but the name is given, so the missing name alone causes the refusal. The next
    // call is the reverse: a name alone is enough, and the other fields stay absent.
    EXPECT_FALSE(vetrix::TMTestCase::initWithName(std::nullopt, "d", "i", "u", "c", Array{}));
    auto entry = vetrix::TMTestCase::initWithName("TCH001", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->usage());
}

}  // namespace
}  // namespace runmoduletest
