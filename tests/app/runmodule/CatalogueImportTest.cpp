/*
 * Checks how a catalogue of test cases becomes a tree of TestHeader records in the store. The main
 * fixture begins without seed data: a test inserts API records, writes a catalogue that names
 * them, runs parseDMTestCases and reads the tree back through predicates. Each category should
 * give a master root and each test case a root of its own, with the steps appearing under both. A
 * second fixture runs the same import on the built resources. The store is a shared instance, so
 * both fixtures reset it before and after each test.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include "app/run/DMCertUtilities.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "platform/oslog/LogCapture.h"
#include "platform/persistence/Predicate.h"
#include "tests/app/runmodule/CatalogueFixture.h"

namespace runmoduletest {
namespace {

namespace fs = std::filesystem;
using trelmo::DataManager;
using trelmo::TestHeader;
using vetrix::DMCertUtilities;
using HeaderPtr = std::shared_ptr<TestHeader>;

// A test database without seed, holding the APIs the fixture catalogue names.
class CatalogueImportTest : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The private folder replaces the normal resources, so the data model has to be copied in.
        // No seed store is copied, which leaves the store empty at the start.
        fs::copy_file(fs::path(VETRIX_SOURCE_RESOURCES) / "TrelmoDataModel.json", resources / "TrelmoDataModel.json");
        // Reset only once the folder and the model are in place, so the next use of the shared
        // instance starts from them.
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
    }
    void TearDown() override {
        // The store goes first, while the resources variable it was set up with is still in force.
        DataManager::resetInstance();
        CatalogueFixture::TearDown();
    }
    DataManager& store() { return DataManager::sharedInstance(); }
    DMCertUtilities& utilities() { return DMCertUtilities::sharedInstance(); }

    template <typename T>
    std::shared_ptr<T> insert() {
        // The store hands back a general entity; the cast gives null if it isn't of the requested
        // type.
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, store().managedObjectContext()));
    }
    // What a test says about one API parameter. The allowed text is the name of an enumeration,
    // not a value, and the index is the position wanted in the imported list, whatever the order
    // in the vector.
    struct Parameter {
        std::string name;
        std::optional<std::string> type;
        std::optional<std::string> allowed;
        std::int64_t index;
    };
    // Derives the other texts from the name, and the tests compare against them: "A1" gets
    // identifier "id.A1", display "Step A1" and usage "usage of A1". The class is fixed, and
    // RealCatalogueImportTest looks up its APIs under the same class name.
    void api(const std::string& name, std::optional<std::string> expectedType, std::vector<Parameter> parameters = {},
             std::optional<std::string> expectedAllowed = std::nullopt) {
        auto a = insert<trelmo::API>();
        a->setName(name);
        a->setApiClass(std::string("DomoraTestCase"));
        a->setIdentifier("id." + name);
        a->setDisplay("Step " + name);
        a->setUsage("usage of " + name);
        a->setExpectedType(expectedType);
        a->setExpectedAllowedValues(expectedAllowed);
        std::vector<std::shared_ptr<trelmo::APIParameter>> list;
        for (const auto& p : parameters) {
            auto parameter = insert<trelmo::APIParameter>();
            parameter->setName(p.name);
            parameter->setType(p.type);
            parameter->setExpectedAllowedValues(p.allowed);
            parameter->setIndex(p.index);
            list.push_back(parameter);
        }
        a->setParameters(list);
    }
    // The order of the values matters, since the import takes the first one as the default.
    void enumeration(const std::string& name, std::vector<std::string> values) {
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(name);
        std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>> list;
        for (const auto& v : values) {
            auto value = insert<trelmo::APIParameterEnumValue>();
            value->setName(v);
            list.push_back(value);
        }
        e->setEnumvalues(list);
    }
    // Four APIs: typed, switch, picker and plain expected values, and one enumeration.
    void standardApis() {
        enumeration("Modes", {"kModeFirst", "kModeSecond"});
        // One parameter for each case the import tells apart: a plain text type, a BOOL, a known
        // enumeration, no type at all, and an enumeration name that has no record.
        api("A1", std::nullopt,
            {{"funcA1", "NSString", std::nullopt, 0},
             {"flag", "BOOL", std::nullopt, 1},
             {"mode", "NSString", "Modes", 2},
             {"untyped", std::nullopt, std::nullopt, 3},
             {"missingEnum", "NSString", "NoSuchEnum", 4}});
        api("A2", "UISwitch");
        // A3, A5 and A6 are all pickers: one with a known enumeration, one with none and one
        // naming an enumeration that doesn't exist.
        api("A3", "UIPickerView", {}, "Modes");
        api("A4", "NSNumber");
        api("A5", "UIPickerView");
        api("A6", "UIPickerView", {}, "NoSuchEnum");
        store().save();
    }
    // Puts all test cases into a single category "Cat", in the given order. A pair of "T1" and
    // {"A1", "A2"} becomes a test case T1 with usage "usage T1" and two steps. Calling it again
    // replaces the whole file.
    void catalogueOf(std::vector<std::pair<std::string, std::vector<std::string>>> testCases) {
        Array tests;
        for (auto& [name, apis] : testCases) {
            Array steps;
            for (auto& a : apis) steps.push_back(step(a));
            tests.push_back(testCase(name, "usage " + name, steps));
        }
        writeCatalogue(Value::dictionary({{"Cat", category(tests)}}));
    }

    // Returns the matches sorted by index. The sort is stable, so records with the same index stay
    // as the store gave them, and a record without an index comes first. A failed fetch is
    // reported as a test failure and gives an empty list.
    std::vector<HeaderPtr> fetch(const char* format, std::vector<Value> arguments = {}) {
        auto predicate = platform::persistence::Predicate::parse(format, std::move(arguments));
        EXPECT_TRUE(predicate) << format;
        auto list = store().fetchTestHeadersWithPredicate(predicate.value());
        EXPECT_TRUE(list) << format;
        auto headers = list ? *list : std::vector<HeaderPtr>{};
        std::stable_sort(headers.begin(), headers.end(),
                         [](const HeaderPtr& a, const HeaderPtr& b) { return a->index() < b->index(); });
        return headers;
    }
    std::vector<HeaderPtr> roots() { return fetch("parentid = nil"); }
    HeaderPtr root(const std::string& name) {
        // Only a root whose test still has result 2, the value a new node gets, is found. A root
        // whose result has changed is passed over, and null means there is no match.
        auto list = fetch("parentid = nil AND name = %@ AND test.result = %@", {name, 2});
        return list.empty() ? nullptr : list.back();
    }
    std::vector<HeaderPtr> children(const HeaderPtr& parent) {
        return fetch("parentid = %@", {parent->identifier().value_or("")});
    }
    static std::vector<std::int64_t> indexes(const std::vector<HeaderPtr>& headers) {
        std::vector<std::int64_t> list;
        // A missing index becomes -1, which no expected list contains, so it shows up as a
        // mismatch instead of being dropped.
        for (auto& h : headers) list.push_back(h->index().value_or(-1));
        return list;
    }
    static std::vector<std::string> apiNames(const std::vector<HeaderPtr>& headers) {
        std::vector<std::string> list;
        // A header without a test gives an empty name, keeping the list as long as the headers.
        for (auto& h : headers) list.push_back(h->test() ? h->test()->apiName().value_or("") : "");
        return list;
    }
    std::size_t count(const char* entity) {
        // No predicate is passed, so this counts every record of the entity. A failed fetch counts
        // as 0.
        auto list = store().fetchEntities(entity, std::nullopt, "");
        return list ? list->size() : 0;
    }
    static std::optional<Value> unarchived(const std::optional<platform::foundation::Data>& data) {
        // Absent data stays absent, which lets a test tell "no expected value stored" from a
        // stored value such as false.
        if (!data) return std::nullopt;
        return platform::foundation::unarchive(std::string(data->begin(), data->end()),
                                               platform::foundation::UnarchiveLimits::propertyListKinds());
    }
};

TEST_F(CatalogueImportTest, AFirstImportMakesAMasterRootAndOneRootPerTestCase) {
    standardApis();
    catalogueOf({{"T1", {"A1", "A2", "A3"}}, {"T2", {"A4", "A5", "A6"}}});
    utilities().parseDMTestCases();

    // One master root for the category plus one root for each of T1 and T2.
    ASSERT_EQ(roots().size(), 3u);
    auto master = root("ALL.Cat");
    ASSERT_TRUE(master);
    EXPECT_EQ(master->type(), std::optional<std::int64_t>(9));
    EXPECT_EQ(master->desc(), std::optional<std::string>("Cat"));
    EXPECT_EQ(master->notes(), std::optional<std::string>(""));
    auto masterSteps = children(master);
    // Under the master root a step carries the position of its test case, not its own: the three
    // steps of T1 all get 1 and the three of T2 all get 2.
    EXPECT_EQ(indexes(masterSteps), (std::vector<std::int64_t>{1, 1, 1, 2, 2, 2}));
    auto masterApis = apiNames(masterSteps);
    // Steps with equal indexes have no fixed order, so each group of three is sorted by itself.
    // Sorting all six together would hide a step filed under the wrong test case.
    std::sort(masterApis.begin(), masterApis.begin() + 3);
    std::sort(masterApis.begin() + 3, masterApis.end());
    EXPECT_EQ(masterApis, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "A6"}));

    for (auto [name, apis] : {std::pair{"T1", std::vector<std::string>{"A1", "A2", "A3"}},
                              std::pair{"T2", std::vector<std::string>{"A4", "A5", "A6"}}}) {
        auto caseRoot = root(name);
        ASSERT_TRUE(caseRoot) << name;
        EXPECT_EQ(caseRoot->type(), std::optional<std::int64_t>(10));
        EXPECT_EQ(caseRoot->index(), std::optional<std::int64_t>(0));
        EXPECT_EQ(caseRoot->notes(), std::optional<std::string>(std::string("usage ") + name));
        EXPECT_EQ(caseRoot->desc(), std::optional<std::string>("Cat"));
        // A root's test is bare: only its result is set.
        EXPECT_FALSE(caseRoot->test()->technology());
        EXPECT_FALSE(caseRoot->test()->inReport());
        auto steps = children(caseRoot);
        // Under a test case's own root the index is the step's position in the list, counted from
        // 1.
        EXPECT_EQ(indexes(steps), (std::vector<std::int64_t>{1, 2, 3})) << name;
        EXPECT_EQ(apiNames(steps), apis) << name;
        for (auto& s : steps) {
            EXPECT_EQ(s->rootIdentifier(), caseRoot->identifier());
            // The step is named after the API's display text, while its test keeps the API name
            // used for lookup.
            EXPECT_EQ(s->name(), "Step " + s->test()->apiName().value_or(""));
        }
    }
}

TEST_F(CatalogueImportTest, EveryNodeCarriesTheDefaultsAndEveryStepItsApi) {
    standardApis();
    catalogueOf({{"T1", {"A1"}}});
    utilities().parseDMTestCases();
    auto nodes = fetch("identifier != nil");
    ASSERT_EQ(nodes.size(), 4u);  // master root, test-case root, and the step under each
    std::set<std::string> identifiers;
    for (auto& n : nodes) {
        auto id = n->identifier().value_or("");
        // The text form of a UUID: 32 hexadecimal digits and 4 hyphens make 36 characters. The
        // next check rules out lower-case letters.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(
            std::none_of(id.begin(), id.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
        // The set refuses a value it already holds, so a repeated identifier fails here.
        EXPECT_TRUE(identifiers.insert(id).second);
        EXPECT_EQ(n->version(), std::optional<double>(1000));
        EXPECT_EQ(n->iterations(), std::optional<std::int64_t>(1));
        EXPECT_EQ(n->remainingIterations(), std::optional<std::int64_t>(1));
        EXPECT_EQ(n->runIf(), std::optional<std::string>("kRunIfAlways"));
        EXPECT_EQ(n->handleFailureAs(), std::optional<std::string>("kHandleFailureAsFailure"));
        EXPECT_EQ(n->dumpLogFrequency(), std::optional<std::string>("kLogDumpFrequencyNone"));
        EXPECT_EQ(n->timeZone(), std::optional<std::string>(platform::foundation::locale::currentIdentifier()));
        EXPECT_EQ(n->stopOnFail(), std::optional<bool>(false));
        EXPECT_EQ(n->stopOnFailCount(), std::optional<std::int64_t>(0));
        EXPECT_EQ(n->failCount(), std::optional<std::int64_t>(0));
        EXPECT_EQ(n->disabled(), std::optional<bool>(false));
        EXPECT_EQ(n->test()->result(), std::optional<std::int64_t>(2));
        // A node without a parent is its own root; steps instead point to the root above them.
        if (!n->parentid()) {
            EXPECT_EQ(n->rootIdentifier(), n->identifier());
        }
    }
    auto step = children(root("T1")).at(0);
    auto test = step->test();
    // The test's display comes from the API's usage text; the API's own display has gone into the
    // step's name.
    EXPECT_EQ(test->display(), std::optional<std::string>("usage of A1"));
    EXPECT_EQ(test->apiClass(), std::optional<std::string>("DomoraTestCase"));
    EXPECT_EQ(test->apiIdentifier(), std::optional<std::string>("id.A1"));
    EXPECT_EQ(test->icon(), std::optional<std::string>("domora"));
    EXPECT_EQ(test->technology(), std::optional<std::string>("Domora"));
    EXPECT_EQ(test->inReport(), std::optional<bool>(true));
    EXPECT_EQ(test->itemNumber(), std::optional<std::int64_t>(1));
    EXPECT_EQ(test->verificationDisabled(), std::optional<bool>(false));
    EXPECT_EQ(step->parentid(), root("T1")->identifier());
}

TEST_F(CatalogueImportTest, ExpectedValuesFollowTheExpectedTypeAndParametersTheirKind) {
    standardApis();
    catalogueOf({{"T1", {"A1", "A2", "A3", "A4", "A5", "A6"}}});
    utilities().parseDMTestCases();
    auto steps = children(root("T1"));
    ASSERT_EQ(steps.size(), 6u);
    // A1 has no expected type and stores nothing. A switch starts as false, a picker takes the
    // first value of its enumeration, and a number or a picker without an enumeration gets the
    // "argument-is-nil" text. A6 names an enumeration that can't be found, so nothing is stored.
    std::map<std::string, std::optional<Value>> expected{{"A1", std::nullopt},
                                                         {"A2", Value(false)},
                                                         {"A3", Value("kModeFirst")},
                                                         {"A4", Value("argument-is-nil")},
                                                         {"A5", Value("argument-is-nil")},
                                                         {"A6", std::nullopt}};
    for (auto& s : steps) {
        auto name = s->test()->apiName().value_or("");
        EXPECT_EQ(unarchived(s->test()->expected()), expected[name]) << name;
    }
    // The same idea for parameters, listed in index order. Plain text gets the placeholder, BOOL
    // and untyped ones get no value, and "mode" takes the first of its enumeration. For
    // "missingEnum" the value is absent but the enumeration's name is still copied.
    struct Row {
        std::string name;
        std::optional<std::string> value;
        std::optional<std::string> allowed;
    } rows[] = {{"funcA1", "argument-is-nil", std::nullopt},
                {"flag", std::nullopt, std::nullopt},
                {"mode", "kModeFirst", "Modes"},
                {"untyped", std::nullopt, std::nullopt},
                {"missingEnum", std::nullopt, "NoSuchEnum"}};
    auto parameters = steps[0]->test()->testAPIParameters();
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(parameters.size(), std::size(rows));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(parameters[i]->name(), rows[i].name);
        EXPECT_EQ(parameters[i]->value(), rows[i].value) << rows[i].name;
        EXPECT_EQ(parameters[i]->allowedValues(), rows[i].allowed) << rows[i].name;
    }
}

TEST_F(CatalogueImportTest, RepeatedImportsAddOnlyWhatIsMissing) {
    standardApis();
    catalogueOf({{"T1", {"A1", "A2", "A3"}}, {"T2", {"A4", "A5", "A6"}}});
    utilities().parseDMTestCases();
    // Counting the steps' parameters as well as headers and tests shows a partial rewrite that the
    // number of roots would miss.
    const char* entities[] = {"TestHeader", "Test", "TestAPIParameter"};
    std::map<std::string, std::size_t> before;
    for (auto e : entities) before[e] = count(e);

    utilities().parseDMTestCases();
    for (auto e : entities) EXPECT_EQ(count(e), before[e]) << "a second import wrote " << e;

    // A new test case gets its root and steps; the existing master root is left alone.
    catalogueOf({{"T1", {"A1", "A2", "A3"}}, {"T2", {"A4", "A5", "A6"}}, {"T3", {"A2", "A4"}}});
    utilities().parseDMTestCases();
    // The three earlier roots plus T3. The master root keeps its 6 steps; adding those of T3 would
    // have made 8.
    EXPECT_EQ(roots().size(), 4u);
    EXPECT_EQ(apiNames(children(root("T3"))), (std::vector<std::string>{"A2", "A4"}));
    EXPECT_EQ(children(root("ALL.Cat")).size(), 6u);

    // A root that has run (status no longer 2) is made again with all its steps.
    root("T1")->test()->setResult(0);
    store().save();
    utilities().parseDMTestCases();
    // Finds the new root, as only that one has result 2; the count of 2 below includes the old
    // one.
    ASSERT_TRUE(root("T1"));
    EXPECT_EQ(apiNames(children(root("T1"))), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(fetch("parentid = nil AND name = %@", {"T1"}).size(), 2u);
    EXPECT_EQ(children(root("ALL.Cat")).size(), 6u);
}

TEST_F(CatalogueImportTest, AStepWithoutItsApiIsLeftOutAndTheOthersKeepTheirPositions) {
    standardApis();
    catalogueOf({{"T1", {"A1", "Missing", "A2"}}, {"T2", {"A3"}}});
    platform::oslog::LogCapture log;
    utilities().parseDMTestCases();
    auto steps = children(root("T1"));
    // "Missing" was second in the list and its position stays unused, so A2 keeps 3 instead of
    // moving up to 2.
    EXPECT_EQ(indexes(steps), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(apiNames(steps), (std::vector<std::string>{"A1", "A2"}));
    // Two steps are left from T1, both with position 1, and one from T2 with position 2.
    EXPECT_EQ(indexes(children(root("ALL.Cat"))), (std::vector<std::int64_t>{1, 1, 2}));

    // Asking directly for the same unknown API gives an error and adds nothing, so T1 still has
    // two steps afterwards.
    auto refused = utilities().addNewAPITestWithName(std::string("Missing"), root("T1"), 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, "DomoraCert");
    EXPECT_EQ(refused.error().code, 1);
    EXPECT_EQ(refused.error().userInfo.at("desc"), Value("fetchedAPI is nil"));
    EXPECT_EQ(children(root("T1")).size(), 2u);
}

TEST_F(CatalogueImportTest, AParameterIndexBeyondTheListIsAppendedWithALogLine) {
    // The indexes are 0, 5 and 1. The first two positions are filled by "first" and "second"; 5
    // lies beyond a list of two, so "far" goes to the end and is named in the log.
    api("Gappy", std::nullopt,
        {{"first", "NSString", std::nullopt, 0},
         {"far", "NSString", std::nullopt, 5},
         {"second", "NSString", std::nullopt, 1}});
    store().save();
    catalogueOf({{"T1", {"Gappy"}}});
    platform::oslog::LogCapture log;
    utilities().parseDMTestCases();
    auto parameters = children(root("T1")).at(0)->test()->testAPIParameters();
    std::vector<std::string> names;
    for (auto& p : parameters) names.push_back(p->name().value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "far"}));
    EXPECT_TRUE(log.contains("parameter \"far\" of API \"Gappy\" has index 5")) << log.text();
}

TEST_F(CatalogueImportTest, AMissingCatalogueImportsNothing) {
    // The APIs are there, so the missing catalogue is the only reason that no roots appear.
    standardApis();
    utilities().parseDMTestCases();
    EXPECT_TRUE(roots().empty());
}

// The catalogue and seed store that the build makes.
class RealCatalogueImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VETRIX_RESOURCES_DIR");
        // Comes after the variable is removed, so the store made next uses the built resources and
        // not a folder left by another fixture.
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
    }
    void TearDown() override { DataManager::resetInstance(); }
    // As a member it exists before SetUp and goes away only after TearDown has reset the store.
    testsupport::TempDataRoot root;
};

TEST_F(RealCatalogueImportTest, EveryTestCaseGetsARootWhoseStepMatchesItsSelector) {
    auto& utilities = DMCertUtilities::sharedInstance();
    auto catalogue = utilities.inputPlistDictionary();
    ASSERT_TRUE(catalogue) << "no generated catalogue among the resources";
    utilities.parseDMTestCases();

    auto& store = DataManager::sharedInstance();
    auto topLevel =
        store.fetchTestHeadersWithPredicate(platform::persistence::Predicate::parse("parentid = nil").value());
    ASSERT_TRUE(topLevel);
    std::size_t testCases = 0;
    for (const auto& [name, entry] : *catalogue) {
        for (const auto& testCase : utilities.fetchTestCasesForCategory(name)) {
            ++testCases;
            auto found = std::find_if(topLevel->begin(), topLevel->end(),
                                      [&](const HeaderPtr& h) { return h->name() == testCase->name(); });
            // Stops the test before the end iterator could be dereferenced below.
            ASSERT_NE(found, topLevel->end()) << testCase->name();
            auto steps = store.fetchChildrenForParent((*found)->identifier().value_or(""));
            ASSERT_TRUE(steps);
            // Each test case in the built catalogue has exactly one step, which is why the checks
            // below look only at the first child.
            ASSERT_EQ(steps->size(), 1u) << testCase->name();
            auto test = steps->front()->test();
            auto api = trelmo::TestUtilities::fetchTestAPIWithName(test->apiName().value_or(""), "DomoraTestCase");
            ASSERT_TRUE(api) << testCase->name();
            std::string selector;
            // Each parameter name is followed by a colon, so "a" and "b" give "a:b:" and no
            // parameters give an empty text. Order counts: swapped parameters would no longer
            // match the API's signature.
            for (auto& p : test->testAPIParameters()) selector += p->name().value_or("") + ":";
            EXPECT_EQ(selector, api->getSignatureString()) << testCase->name();
            EXPECT_EQ(steps->front()->name(), api->display()) << testCase->name();
            EXPECT_FALSE(test->expected()) << testCase->name();
        }
    }
    // Every category adds one master root, so 40 test cases in 3 categories would need 43 roots.
    // This also catches roots that belong to no test case.
    EXPECT_EQ(topLevel->size(), testCases + catalogue->size());
}

}  // namespace
}  // namespace runmoduletest
