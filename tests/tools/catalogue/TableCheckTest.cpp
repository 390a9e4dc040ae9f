// What the generator and the seed-store builder refuse, and the form of what they write.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>

#include <gtest/gtest.h>

#include "platform/foundation/Serialization.h"
#include "tests/support/MainQueueFixture.h"
#include "tools/catalogue/CatalogueGenerator.h"
#include "tools/catalogue/TestCaseTable.h"
#include "tools/catalogue/TypeDescriptions.h"
#include "tools/seedstore/SeedStoreBuilder.h"

namespace cataloguetest {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Array;
using platform::foundation::Value;

// Parses a literal of the test. Text that is not valid JSON is reported here, so a typing slip in
// a case is not mistaken for a refusal by the code under test.
Value json(const std::string& text) {
    auto value = platform::foundation::readJson(text);
    EXPECT_TRUE(value) << text;
    return value ? value.value() : Value();
}

// A row the table accepts. The refusal cases put it first, which makes the row under test number
// 2, and some of them clash with its identifier or selector.
const char* kGoodRow = R"({"identifier": "TCH001", "selector": "funcTCH001:password:toHome:withTimeout:",
                           "category": "Protocol", "usage": "checks"})";

// Each row breaks one rule: a missing selector, no closing colon, an unknown keyword, an empty
// keyword, a space in the selector, an empty category, a missing usage, a missing identifier, a
// row that is no object, a repeated identifier and a repeated selector. A row without a usable
// identifier is named by its position, "#2", and a repeated identifier by both, since the name
// alone would fit two rows.
TEST(TestCaseTableTest, AMalformedEntryIsRefusedByName) {
    struct Case {
        std::string rows;
        const char* named;  // what the message must name
    } cases[] = {
        {R"({"identifier": "TCX1", "category": "C", "usage": "u"})", "TCX1"},
        {R"({"identifier": "TCX1", "selector": "funcTCX1:password", "category": "C", "usage": "u"})", "TCX1"},
        {R"({"identifier": "TCX1", "selector": "funcTCX1:colour:", "category": "C", "usage": "u"})", "colour"},
        {R"({"identifier": "TCX1", "selector": "funcTCX1::", "category": "C", "usage": "u"})", "TCX1"},
        {R"({"identifier": "TCX1", "selector": "func TCX1:", "category": "C", "usage": "u"})", "TCX1"},
        {R"({"identifier": "TCX1", "selector": "funcTCX1:", "category": "", "usage": "u"})", "TCX1"},
        {R"({"identifier": "TCX1", "selector": "funcTCX1:", "category": "C"})", "TCX1"},
        {R"({"selector": "funcTCX1:", "category": "C", "usage": "u"})", "#2"},
        {R"("TCX1")", "#2"},
        {R"({"identifier": "TCH001", "selector": "funcTCX1:", "category": "C", "usage": "u"})", "TCH001 (#2)"},
        {R"({"identifier": "TCX1", "selector": "funcTCH001:password:toHome:withTimeout:", "category": "C", "usage": "u"})",
         "TCX1"},
    };
    for (const auto& c : cases) {
        auto table = catalogue::TestCaseTable::fromValue(
            json(std::string(R"({"testCases": [)") + kGoodRow + "," + c.rows + "]}"));
        ASSERT_FALSE(table) << c.rows;
        EXPECT_NE(table.error().localizedDescription().find(c.named), std::string::npos)
            << table.error().localizedDescription();
    }
    // A table without a "testCases" list is refused too, rather than read as an empty one.
    EXPECT_FALSE(catalogue::TestCaseTable::fromValue(json(R"({"rows": []})")));
}

// Each keyword before a colon becomes one parameter, numbered from 0, and the leading method name
// counts as the first. The keyword decides the type: withTimeout gives NSNumber, testData gives
// NSDictionary, and the others here give NSString. So funcTCQR001:withTimeout: yields two
// parameters, a string at 0 and a number at 1.
TEST(TestCaseTableTest, ParametersFollowTheSelectorsKeywords) {
    struct Case {
        const char* selector;
        std::vector<std::pair<std::string, std::string>> parameters;
    } cases[] = {
        {"verifyService:password:toHome:withTimeout:",
         {{"verifyService", "NSString"},
          {"password", "NSString"},
          {"toHome", "NSString"},
          {"withTimeout", "NSNumber"}}},
        {"funcTCQR001:withTimeout:", {{"funcTCQR001", "NSString"}, {"withTimeout", "NSNumber"}}},
        {"funcTCB047_TCI039:password:toHome:withTimeout:testData:",
         {{"funcTCB047_TCI039", "NSString"},
          {"password", "NSString"},
          {"toHome", "NSString"},
          {"withTimeout", "NSNumber"},
          {"testData", "NSDictionary"}}},
        {"_verifyReadAllAndWriteAll:tcName:", {{"_verifyReadAllAndWriteAll", "NSString"}, {"tcName", "NSString"}}},
    };
    for (const auto& c : cases) {
        auto parameters = catalogue::TestCaseTable::parametersOf(c.selector);
        ASSERT_TRUE(parameters) << c.selector;
        // Stops the test on a wrong count, because the loop below indexes both lists by the
        // expected length.
        ASSERT_EQ(parameters->size(), c.parameters.size()) << c.selector;
        for (std::size_t i = 0; i < c.parameters.size(); ++i) {
            EXPECT_EQ((*parameters)[i].name, c.parameters[i].first);
            EXPECT_EQ((*parameters)[i].type, c.parameters[i].second);
            EXPECT_EQ((*parameters)[i].index, static_cast<std::int64_t>(i));
        }
    }
}

// An accepted characteristic with a whole negative minimum and a fractional maximum and step, so
// that both kinds of number get written out as text.
const char* kCharacteristic = R"({"type": "00000103-0000-1000-8000-00D4A7C35E19", "description": "Cooling Threshold",
    "format": "float", "permissions": ["readable", "writable"], "units": "celsius",
    "minimumValue": -10, "maximumValue": 35.5, "stepValue": 0.1})";

// The cases cover a type listed twice, one in lower-case letters, one that is no type at all, a
// missing format, a limit given as text, a format in the wrong case, an unknown unit, a service
// requiring a characteristic that is not listed, and a service reusing a characteristic's type.
// The type becomes a file name, so a path in its place has to be refused; that message names the
// row as "#1".
TEST(TypeDescriptionsTest, AMalformedTypeIsRefusedByName) {
    struct Case {
        std::string characteristics;
        std::string services;
        const char* named;
    } cases[] = {
        {std::string(kCharacteristic) + "," + kCharacteristic, "",
         "00000103-0000-1000-8000-00D4A7C35E19 is listed twice"},
        {R"({"type": "00000103-0000-1000-8000-00d4a7c35e19", "description": "x", "format": "int", "permissions": []})",
         "", "00000103-0000-1000-8000-00d4a7c35e19"},
        {R"({"type": "../../etc/passwd", "description": "x", "format": "int", "permissions": []})", "", "#1"},
        {R"({"type": "00000104-0000-1000-8000-00D4A7C35E19", "description": "x", "permissions": []})", "",
         "00000104-0000-1000-8000-00D4A7C35E19"},
        {R"({"type": "00000104-0000-1000-8000-00D4A7C35E19", "description": "x", "format": "int", "permissions": [],
             "minimumValue": "0"})",
         "", "minimumValue"},
        {R"({"type": "00000105-0000-1000-8000-00D4A7C35E19", "description": "x", "format": "Float", "permissions": []})",
         "", "00000105-0000-1000-8000-00D4A7C35E19: \"format\""},
        {R"({"type": "00000105-0000-1000-8000-00D4A7C35E19", "description": "x", "format": "float", "permissions": [],
             "units": "kelvin"})",
         "", "00000105-0000-1000-8000-00D4A7C35E19: \"units\""},
        {kCharacteristic,
         R"({"type": "00000201-0000-1000-8000-00D4A7C35E19", "description": "Fan",
             "required": ["00000999-0000-1000-8000-00D4A7C35E19"]})",
         "00000999-0000-1000-8000-00D4A7C35E19"},
        {kCharacteristic, R"({"type": "00000103-0000-1000-8000-00D4A7C35E19", "description": "Fan", "required": []})",
         "service 00000103-0000-1000-8000-00D4A7C35E19"},
    };
    for (const auto& c : cases) {
        // A case with no services passes an empty list, so its refusal has to come from the
        // characteristics alone.
        auto files = catalogue::typeDescriptions(
            json("{\"characteristics\": [" + c.characteristics + "], \"services\": [" + c.services + "]}"));
        ASSERT_FALSE(files) << c.characteristics << c.services;
        EXPECT_NE(files.error().localizedDescription().find(c.named), std::string::npos)
            << files.error().localizedDescription();
    }
}

// A locale whose decimal separator is a comma, for the streams and for the C library.
struct CommaLocale {
    // Streams using this facet write 1234.5 as 1.234,5: the grouping string holds the byte 3,
    // meaning groups of three digits.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the locale it replaces, which is kept for the destructor. The
    // new locale owns the facet and deletes it. Because it is built from a facet it has no name,
    // so installing it leaves the C library's locale alone; that has to be set separately below.
    CommaLocale() : previous(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
        // The first name the machine has installed wins. With none of them, setlocale returns null
        // and changes nothing, and the test then covers the streams only.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    // Both settings are process-wide, so they must be undone even when an assertion leaves the
    // test early. The C library comes second because restoring a named C++ locale sets the C
    // locale as well.
    ~CommaLocale() {
        std::locale::global(previous);
        std::setlocale(LC_NUMERIC, "C");
    }
    std::locale previous;
};

// The locale is changed before anything is generated and stays so until the test ends, so both the
// description and the direct conversions run under it.
TEST(TypeDescriptionsTest, RangesAreDecimalTextsWithAPointInEveryLocale) {
    CommaLocale comma;
    auto files = catalogue::typeDescriptions(
        json(std::string("{\"characteristics\": [") + kCharacteristic + "], \"services\": []}"));
    ASSERT_TRUE(files) << files.error().localizedDescription();
    const Value& d = files->at("00000103-0000-1000-8000-00D4A7C35E19.plist");
    // Limits and step come out as text, while each permission turns into a flag of its own.
    EXPECT_EQ(d, Value::dictionary({{"CharName", "Cooling Threshold"},
                                    {"CharUUID", "00000103-0000-1000-8000-00D4A7C35E19"},
                                    {"Readable", true},
                                    {"Writable", true},
                                    {"Format", "float"},
                                    {"Unit", "celsius"},
                                    {"MinValue", "-10"},
                                    {"MaxValue", "35.5"},
                                    {"Step", "0.1"}}))
        << d.description();
    // The values sit where common conversions go wrong: 1e-7 and 1e21 would usually print with an
    // exponent, 0.1 must not show its binary rounding error, and the largest 64-bit unsigned
    // number would end in 616 instead of 615 if it passed through a double.
    struct Case {
        Value number;
        const char* text;
    } cases[] = {{Value(100), "100"},
                 {Value(0.1), "0.1"},
                 {Value(1e-7), "0.0000001"},
                 {Value(-273.15), "-273.15"},
                 {Value(1e21), "1000000000000000000000"},
                 {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"}};
    for (const auto& c : cases) EXPECT_EQ(catalogue::decimalText(c.number), c.text);
}

// Each test gets its own fixture object and with it a fresh private root, so output from one run
// cannot satisfy the checks of another.
class GeneratorRunTest : public ::testing::Test {
protected:
    // Does not create folders: the parent must exist already, or nothing is written.
    void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    testsupport::TempDataRoot root;
};

TEST_F(GeneratorRunTest, ABadTableWritesNothingAndAGoodOneReplacesStaleDescriptions) {
    fs::path out = root.path() / "out";
    fs::path table = root.path() / "table.json";
    fs::path types = root.path() / "types.json";
    write(types, std::string("{\"characteristics\": [") + kCharacteristic + "], \"services\": []}");

    // The same good row twice makes the identifier a duplicate, which must be refused before the
    // output folder is even created.
    write(table, std::string(R"({"testCases": [)") + kGoodRow + "," + kGoodRow + "]}");
    auto refused = catalogue::CatalogueGenerator::generate(table, types, out);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription().find("TCH001"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    // Plants a description whose type is not in the table. The successful run has to remove it,
    // leaving only the characteristic's file.
    fs::create_directories(out / "descriptions");
    write(out / "descriptions" / "00000999-0000-1000-8000-00D4A7C35E19.plist", "stale");
    write(table, std::string(R"({"testCases": [)") + kGoodRow + "]}");
    auto generated = catalogue::CatalogueGenerator::generate(table, types, out);
    ASSERT_TRUE(generated) << generated.error().localizedDescription();
    std::vector<std::string> files;
    // Directory order is unspecified; comparing with a vector works because exactly one file is
    // expected.
    for (const auto& f : fs::directory_iterator(out / "descriptions")) files.push_back(f.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"00000103-0000-1000-8000-00D4A7C35E19.plist"});
    std::ifstream in(out / "DMTestCase.plist");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "the catalogue is an XML property list";
    auto catalogue = platform::foundation::readPropertyList(text);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(
        catalogue.value(),
        Value::dictionary(
            {{"Protocol",
              Value::dictionary(
                  {{"Tests", Value::array({Value::dictionary(
                                 {{"testName", "TCH001"},
                                  {"usage", "checks"},
                                  {"steps", Value::array({Value::dictionary({{"apiName", "TCH001"}})})}})})}})}}));
}

// The seed file already holds an enumeration named RunIf, and the table supplies an API identified
// as DomoraTestCase.TCH001. Each case adds one record that repeats one of those under a different
// key, so the key itself is not what clashes.
TEST_F(GeneratorRunTest, TheSeedStoreRefusesASecondEnumerationOrApiOfOneName) {
    fs::path model = fs::path(VETRIX_SOURCE_RESOURCES) / "TrelmoDataModel.json";
    fs::path seed = root.path() / "seed.json";
    fs::path out = root.path() / "store" / "Trelmo.sqlite";
    write(seed, R"({"records": [{"key": "enum.a", "entity": "APIParameterEnum", "values": {"name": "RunIf"}}]})");
    auto table = catalogue::TestCaseTable::fromValue(json(std::string(R"({"testCases": [)") + kGoodRow + "]}"));
    ASSERT_TRUE(table);
    struct Case {
        Array more;
        const char* named;
    } cases[] = {
        {{json(R"({"key": "enum.b", "entity": "APIParameterEnum", "values": {"name": "RunIf"}})")}, "enum.b"},
        {{json(R"({"key": "api.x", "entity": "API", "values": {"name": "X", "identifier": "DomoraTestCase.TCH001"}})")},
         "DomoraTestCase.TCH001"},
    };
    for (auto& c : cases) {
        // Starts from a new copy of the table's records, so one case's extra record does not leak
        // into the next.
        Array more = table->apiSeedRecords();
        more.insert(more.end(), c.more.begin(), c.more.end());
        // Unlike the generator, the builder returns an optional error: a value means refusal and
        // an empty result means success, hence the reversed checks.
        auto error = seedstore::SeedStoreBuilder::build(model, seed, out, more);
        ASSERT_TRUE(error) << c.named;
        EXPECT_NE(error->localizedDescription().find(c.named), std::string::npos) << error->localizedDescription();
        // A refused build must leave no store file behind, which also gives the next case a clean
        // start.
        EXPECT_FALSE(fs::exists(out));
    }
    // The same inputs without the extra record succeed, which shows that the added record caused
    // the refusals. The test never makes the "store" folder, so the builder has to.
    EXPECT_FALSE(seedstore::SeedStoreBuilder::build(model, seed, out, table->apiSeedRecords()));
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace cataloguetest
