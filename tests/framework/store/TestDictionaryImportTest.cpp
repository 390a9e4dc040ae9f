// Test dictionary import: names in use and the four overwrite options, the tree it makes, the
// readers of a node, the checks before an import, hostile dictionaries, carrier bundles and the
// file entry points.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <functional>
#include <thread>

#include "framework/runtime/GlobalSettings.h"
#include "framework/store/Domora.h"
#include "framework/store/RecordValues.h"
#include "framework/store/StoreAlerts.h"
#include "tests/framework/store/CatalogueFixture.h"

namespace storetest {
namespace {

using platform::foundation::Array;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using trelmo::StoreAlert;
using trelmo::TestHeader;
namespace pf = platform::foundation;

// The index says where the entry goes in the step's parameter list, which can differ from its
// position in the array.
Value parameter(const char* name, const char* value, std::int64_t index) {
    return Value::dictionary({{"name", name}, {"value", value}, {"index", index}});
}

// A step of the two-parameter switch API, with extra keys.
Value step(const std::string& name, Dictionary extra = {}) {
    // The defaults form a step that passes the catalogue checks: readValue has two parameters and
    // two are given. Extra keys are applied last, so they replace defaults as well as add to them.
    Dictionary d{{"name", name},
                 {"type", 10},
                 {"apiName", "readValue"},
                 {"apiClass", "Domora"},
                 {"parameters", Value::array({parameter("timeout", "10", 0), parameter("flag", "1", 1)})}};
    for (auto& [k, v] : extra) d[k] = v;
    return Value(std::move(d));
}

// Type 9 marks a group, type 10 a step. A group with an empty list is a valid value here but is
// refused on import.
Value group(const std::string& name, Array tests) {
    return Value::dictionary({{"name", name}, {"type", 9}, {"tests", Value(std::move(tests))}});
}

// The root "Suite": group A (steps a1, a2) and group B (step b1).
Value suite(Dictionary extra = {}) {
    // Makes six nodes: Suite, A, a1, a2, B and b1, which is the tree size many tests below expect.
    // Result 2 means not scheduled; a test that needs one that has run overrides it.
    Dictionary d{{"name", "Suite"},
                 {"type", 9},
                 {"index", 0},
                 {"result", 2},
                 {"tests", Value::array({group("A", {step("a1"), step("a2")}), group("B", {step("b1")})})}};
    for (auto& [k, v] : extra) d[k] = v;
    return Value(std::move(d));
}

// Takes a deep chain of "tests" apart one level at a time, so that its end does not recurse.
void dismantle(Value value) {
    while (auto d = value.dictionary()) {
        auto it = d->find("tests");
        if (it == d->end() || !it->second.array() || it->second.array()->empty()) break;
        // The child is moved into a local before value is overwritten. It lives inside value, so
        // assigning it directly would destroy the parent while its own content is being taken.
        Value next = std::move(it->second.array()->front());
        value = std::move(next);
    }
}

// Adds three catalogue APIs and an alert collector to the catalogue fixture. The imports look up
// their steps in this catalogue, and the collected alerts let a test check both that one was shown
// and that none was.
class TestDictionaryImportTest : public CatalogueFixture {
protected:
    using HeaderList = TestUtilities::HeaderList;
    using HeaderPtr = std::shared_ptr<TestHeader>;

    void SetUp() override {
        CatalogueFixture::SetUp();
        // The two UISwitch settings are separate: the one on the API makes an expected "1" true,
        // and the one on its second parameter makes that parameter's "1" into YES. The first
        // parameter has no such type and keeps its text.
        auto read = catalogueAPI("ID-READ", "readValue", "Domora", {{"timeout"}, {"flag"}}, std::string("UISwitch"));
        read->parameters()[1]->setKeyboardType(std::string("UISwitch"));
        read->setNonInternalAllowed(true);
        technology(read, "Domora", std::string("domora.png"));
        catalogueAPI("ID-TEXT", "readText", "Domora", {}, std::string("UITextField"))->setNonInternalAllowed(true);
        // Exists in the catalogue but is closed to installs that are not internal, so a check can
        // tell a restricted API from an unknown one.
        catalogueAPI("ID-LOCKED", "restricted", "Domora")->setNonInternalAllowed(false);
        store().save();
        trelmo::GlobalSettings::sharedSettings().setIsInternalInstall(false);
        // Locked because imports also run on several threads at once, and an alert may be raised
        // on any of them.
        trelmo::setStoreAlertPresenter([this](const StoreAlert& alert) {
            std::lock_guard lock(alertsMutex);
            alerts.push_back(alert);
        });
    }
    void TearDown() override {
        // The presenter captures the fixture, so it has to go before the fixture does. The install
        // setting is process-wide and is put back as well.
        trelmo::setStoreAlertPresenter(nullptr);
        trelmo::GlobalSettings::sharedSettings().setIsInternalInstall(false);
        CatalogueFixture::TearDown();
    }

    // A saved root named `name` with the test status `status` and one step.
    std::string existingRoot(const std::string& name, std::int64_t status, std::optional<double> version = {},
                             std::optional<std::string> carrierBundle = {}) {
        // The child is tied to the root by parent identifier and by root identifier, both of which
        // are the new root's own identifier. Status 2 makes the tree count as using its name,
        // while 0 stands for a test that has only run. The saved tree has two nodes.
        auto id = TestUtilities::createNewRootTestHeaderWithName(name);
        auto child = node("old step", std::string("ID-READ"));
        child->setParentid(id);
        child->setRootIdentifier(id);
        child->setIndex(1);
        auto root = rootHeader(id);
        root->test()->setResult(status);
        if (version) root->setVersion(version);
        root->setCarrierBundleVersion(carrierBundle);
        store().save();
        return id;
    }
    // The root of that tree in the store's current context.
    HeaderPtr rootHeader(const std::string& rootIdentifier) {
        // Takes the first node by index, so it finds the root while the root has the lowest index.
        // A root imported with index 7 and children 1 to 5 would come last instead.
        auto nodes = tree(rootIdentifier);
        return nodes.empty() ? nullptr : nodes.front();
    }
    // Root names (with their test status), sorted.
    std::vector<std::string> roots() {
        // Joins two queries: filter 2 gives the not scheduled roots, so their status is written as
        // a fixed 2, and filter 3 gives roots that have run, with their stored result or -1 when
        // it is absent. Two roots of the same name stay two entries.
        std::vector<std::string> out;
        for (auto& h : TestUtilities::queryAllRootHeadersWithFilter(2).value_or(HeaderList{}))
            out.push_back(h->name().value_or("?") + "/2");
        for (auto& h : TestUtilities::queryAllRootHeadersWithFilter(3).value_or(HeaderList{}))
            out.push_back(h->name().value_or("?") + "/" + std::to_string(h->test()->result().value_or(-1)));
        std::sort(out.begin(), out.end());
        return out;
    }
    // What the store holds: records per entity and every header's identifier and name.
    std::map<std::string, std::size_t> snapshot() {
        // Counts alone would miss a header that was deleted and made again. The entries built from
        // identifier and name catch that, because an import gives each header a fresh identifier.
        std::map<std::string, std::size_t> out;
        for (const char* e : {"TestHeader", "Test", "TestResult", "TestAPIParameter", "Domora"}) out[e] = countOf(e);
        for (auto& o : store().fetchEntities("TestHeader", std::nullopt, "").value_or(DataManager::ObjectList{}))
            out[trelmo::record_values::as<TestHeader>(o)->identifier().value_or("-") + " " +
                trelmo::record_values::as<TestHeader>(o)->name().value_or("-")] = 1;
        return out;
    }
    // Every header of a tree, by index.
    std::vector<HeaderPtr> tree(const std::string& rootIdentifier) {
        // A failed fetch and an unknown root both become an empty list, so size 0 is how the tests
        // see that a tree is gone.
        return TestUtilities::getChildTestHeadersForTestWithIdentifier(rootIdentifier).value_or(HeaderList{});
    }
    std::vector<HeaderPtr> treeOf(const HeaderPtr& root) { return tree(root->rootIdentifier().value_or("")); }
    // Empties the list while reading it, so each call returns just the alerts raised since the one
    // before.
    std::vector<StoreAlert> takeAlerts() {
        std::lock_guard lock(alertsMutex);
        return std::exchange(alerts, {});
    }
    std::mutex alertsMutex;
    std::vector<StoreAlert> alerts;
};

// Option 0 picks a copy name when a not scheduled test has the name, option 1 replaces that test,
// option 2 takes a copy name even when the name is free, and option 3 keeps the name and lets two
// tests share it. A test that has only run does not block the name: with option 0 the import is
// still called "Suite", beside the old "Suite/0".
TEST_F(TestDictionaryImportTest, OverwriteOptionsByWhoUsesTheName) {
    // Who has the name "Suite" before the import: nobody, a root with status 2, or a root with
    // status 0.
    enum class Use { None, NotScheduled, RunOnly };
    struct Case {
        std::int64_t option;
        Use use;
        std::vector<std::string> roots;
    } cases[] = {
        {0, Use::None, {"Suite/2"}},
        {0, Use::NotScheduled, {"Suite/2", "Suite_copy1/2"}},
        {0, Use::RunOnly, {"Suite/0", "Suite/2"}},
        {1, Use::None, {"Suite/2"}},
        {1, Use::NotScheduled, {"Suite/2"}},
        {1, Use::RunOnly, {"Suite/0", "Suite/2"}},
        {2, Use::None, {"Suite_copy1/2"}},
        {2, Use::NotScheduled, {"Suite/2", "Suite_copy1/2"}},
        {2, Use::RunOnly, {"Suite/0", "Suite_copy1/2"}},
        {3, Use::None, {"Suite/2"}},
        {3, Use::NotScheduled, {"Suite/2", "Suite/2"}},
        {3, Use::RunOnly, {"Suite/0", "Suite/2"}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE("option " + std::to_string(k.option) + ", use " + std::to_string(int(k.use)));
        // The rows share one database, so the headers of the previous row are removed and saved
        // away before the next tree is set up.
        for (auto& h : store().fetchEntities("TestHeader", std::nullopt, "").value_or(DataManager::ObjectList{}))
            store().deleteObject(h);
        store().save();
        std::optional<std::string> old;
        if (k.use != Use::None) old = existingRoot("Suite", k.use == Use::NotScheduled ? 2 : 0);
        auto outcome = TestUtilities::importTestFromTestDictionary(suite(), k.option, false, std::nullopt);
        ASSERT_TRUE(outcome.header);
        EXPECT_EQ(outcome.code, 0u);
        EXPECT_EQ(roots(), k.roots);
        // The old test is gone whole, or untouched.
        if (old) {
            // The old tree is a root and one step. It disappears as a whole in one combination,
            // option 1 against a not scheduled test, and otherwise keeps both nodes.
            EXPECT_EQ(tree(*old).size(), k.option == 1 && k.use == Use::NotScheduled ? 0u : 2u);
        }
        EXPECT_EQ(treeOf(outcome.header).size(), 6u);
    }
    EXPECT_TRUE(takeAlerts().empty());
}

// The new number is one more than the largest in use, not the first gap and not the count: with
// copies 9 and 1 present the next is 10. "SUITE_COPY12" leads to 13, so letter case does not
// matter. The copy option numbers the name even when nothing uses it, giving "Suite_copy1".
TEST_F(TestDictionaryImportTest, CopyNamesTakeTheLargestNumberInUse) {
    struct Case {
        std::vector<std::string> inUse;
        std::string name;
    } cases[] = {
        {{}, "Suite_copy1"},
        {{"Suite"}, "Suite_copy1"},
        {{"Suite", "Suite_copy1"}, "Suite_copy2"},
        {{"Suite", "Suite_copy9", "Suite_copy1"}, "Suite_copy10"},
        {{"Suite", "SUITE_COPY12", "Suite_copy3x"}, "Suite_copy13"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (auto& h : store().fetchEntities("TestHeader", std::nullopt, "").value_or(DataManager::ObjectList{}))
            store().deleteObject(h);
        store().save();
        for (auto& name : k.inUse) existingRoot(name, 2);
        auto header = TestUtilities::importTestFromTestDictionary(suite(), TestUtilities::kOverwriteCopy);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->name(), k.name);
    }
}

// A dictionary whose result is not 2 leaves two roots: the test as it ran and a fresh one with
// status 2 under the same name. With the copy option both are called "Suite_copy1". A missing
// result counts as run and is listed as -1, and the text "1" is read as the number 1. A dictionary
// with result 2, or one imported with option 3, gives a single root.
TEST_F(TestDictionaryImportTest, ATestThatHasRunGetsANotScheduledCopy) {
    struct Case {
        const char* name;
        std::optional<Value> result;
        std::int64_t option;
        std::vector<std::string> roots;
    } cases[] = {
        {"run, copy option", Value(0), 2, {"Suite_copy1/0", "Suite_copy1/2"}},
        {"no result", std::nullopt, 0, {"Suite/-1", "Suite/2"}},
        {"failed, as text", Value("1"), 0, {"Suite/1", "Suite/2"}},
        {"not scheduled", Value(2), 0, {"Suite/2"}},
        {"carrier bundle", Value(0), 3, {"Suite/0"}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (auto& h : store().fetchEntities("TestHeader", std::nullopt, "").value_or(DataManager::ObjectList{}))
            store().deleteObject(h);
        store().save();
        // Value() just fills the place when the row has no result. The key is then erased, because
        // the row is about a missing key and not about a null value.
        auto dictionary = suite({{"result", k.result.value_or(Value())}});
        if (!k.result) dictionary.dictionary()->erase("result");
        // Step a1 is given one result here, so that the count at the end can tell whether the
        // extra copy took results along.
        auto a1 = (*dictionary.dictionary())["tests"].array()->front().dictionary();
        (*(*a1)["tests"].array())[0].dictionary()->emplace("results", Value::array({Value::dictionary({{"result", 0}})}));
        auto header = TestUtilities::importTestFromTestDictionary(dictionary, k.option);
        ASSERT_TRUE(header);
        EXPECT_EQ(roots(), k.roots);
        // The imported test keeps its results; a copy has none.
        EXPECT_EQ(countOf("TestResult"), 1u);
    }
}

// Children are numbered in the order the walk meets them: A 1, a1 2, a2 3, B 4, b1 5. The root
// keeps the dictionary's index 7 and does not shift them, so it comes last when the tree is read
// by index.
TEST_F(TestDictionaryImportTest, TheTreeIsNumberedDepthFirstWithFreshIdentifiers) {
    auto dictionary = suite({{"identifier", "ROOT-ID"}, {"parentid", "SOMEONE"}, {"index", 7}});
    (*dictionary.dictionary())["tests"].array()->front().dictionary()->emplace("identifier", "A-ID");
    auto root = TestUtilities::importTestFromTestDictionary(dictionary, TestUtilities::kOverwriteCarrierBundle);
    ASSERT_TRUE(root);
    auto nodes = treeOf(root);
    ASSERT_EQ(nodes.size(), 6u);
    std::vector<std::string> order;
    std::set<std::string> identifiers;
    std::map<std::string, std::string> ids;
    for (auto& h : nodes) {
        order.push_back(*h->name() + ":" + std::to_string(h->index().value_or(-1)));
        identifiers.insert(h->identifier().value_or(""));
        ids[*h->name()] = h->identifier().value_or("");
        EXPECT_TRUE(pf::text::isUuid(h->identifier().value_or(""))) << *h->name();
        EXPECT_EQ(h->rootIdentifier(), root->identifier());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A:1", "a1:2", "a2:3", "B:4", "b1:5", "Suite:7"}));
    // Six distinct identifiers for six nodes, and neither of the two the dictionary supplied, so
    // importing the same dictionary twice cannot make two nodes with one identifier.
    EXPECT_EQ(identifiers.size(), 6u);
    EXPECT_FALSE(identifiers.count("ROOT-ID") || identifiers.count("A-ID"));
    // The root is found as a root: it keeps no parent from the dictionary.
    EXPECT_FALSE(root->parentid());
    // Read by index, nodes 0, 1 and 4 are A, a1 and b1, so these lines check one link to the root
    // and one into each group.
    EXPECT_EQ(nodes[0]->parentid(), ids["Suite"]);
    EXPECT_EQ(nodes[1]->parentid(), ids["A"]);
    EXPECT_EQ(nodes[4]->parentid(), ids["B"]);
    EXPECT_EQ(TestUtilities::getTestWithName("Suite", true, false).value_or(HeaderList{}).size(), 1u);
}

// Imports two steps that differ in their API: readValue is a switch with two parameters, readText
// takes text and has none. The same input, such as the expected "1", can then be seen to end up
// differently.
TEST_F(TestDictionaryImportTest, StepFieldsParametersCustomInputsConfigurationAndResults) {
    // Each entry takes the keyboard type of the API's parameter at its position, then goes in at
    // its index.
    auto a1 = step("a1", {{"expected", "1"},
                          {"parameters", Value::array({parameter("timeout", "", 0), parameter("flag", "1", 0)})},
                          {"verification-parameters", Value::array({Value::dictionary({{"customInputName", "expect"},
                                                                                        {"allowedValues", "Enum"}}),
                                                                    Value::dictionary({{"customInputName", "late"}})})},
                          {"Repeat", Value::array({Value::dictionary({{"allowedValues", "x"}}),
                                                   Value::dictionary({{"customInputName", "ignored"}})})},
                          {"domoraConfig", Value::dictionary({})},
                          {"accessoryName", "Lamp"},
                          {"readWrite", ""},
                          {"verificationDisabled", true},
                          {"results", Value::array({Value::dictionary({{"actual", "42"}, {"expected", "on"},
                                                                       {"result", "7"}, {"errorCode", 3}}),
                                                    Value::dictionary({{"actual", "on"}})})}});
    auto text = Value::dictionary({{"name", "t1"}, {"type", 10}, {"apiName", "readText"}, {"apiClass", "Domora"},
                                   {"expected", "1"}, {"readWrite", "YES"}, {"domoraConfig", 0}});
    auto root = TestUtilities::importTestFromTestDictionary(
        Value::dictionary({{"name", "Steps"}, {"index", 0}, {"result", 2}, {"tests", Value::array({a1, text})}}), 0);
    ASSERT_TRUE(root);
    auto nodes = treeOf(root);
    ASSERT_EQ(nodes.size(), 3u);
    // From here on nodes[0] is a1 and nodes[1] is t1.
    nodes.erase(nodes.begin());  // the root
    auto step1 = nodes[0]->test();
    EXPECT_EQ(step1->apiIdentifier(), "ID-READ");
    EXPECT_EQ(step1->apiClass(), "Domora");
    EXPECT_EQ(step1->display(), "readValue display");
    EXPECT_EQ(step1->icon(), "domora");
    EXPECT_EQ(step1->verificationDisabled(), true);
    EXPECT_EQ(nodes[1]->test()->verificationDisabled(), false);
    // Expected "1": true on a switch API, the text on another.
    EXPECT_EQ(expectedOf(nodes[0]), Value(true));
    EXPECT_EQ(expectedOf(nodes[1]), Value("1"));
    // Parameters at their indexes; the empty value is the placeholder, "1" on a switch is YES.
    auto parameters = step1->testAPIParameters();
    // Both entries ask for index 0. "timeout" goes in first, then "flag" goes in at 0 and pushes
    // it to 1. "flag" still becomes YES because its keyboard type comes from its place in the
    // array, the second, and not from where it ends up.
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0]->name(), "flag");
    EXPECT_EQ(parameters[0]->value(), "YES");
    EXPECT_EQ(parameters[1]->name(), "timeout");
    EXPECT_EQ(parameters[1]->value(), "argument-is-nil");
    // Custom inputs from the first entry only.
    const auto id = nodes[0]->identifier().value_or("");
    auto verification = TestUtilities::fetchParameterFor(nodes[0], TestUtilities::kParameterKindVerification, false);
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->name(), id + "-Verification");
    EXPECT_EQ(verification->customInputName(), "expect");
    EXPECT_EQ(verification->allowedValues(), "Enum");
    // The first Repeat entry has no input name, and the second, which has one, is not looked at,
    // so no parameter is made.
    EXPECT_FALSE(TestUtilities::fetchParameterFor(nodes[0], TestUtilities::kParameterKindRepeat, false));
    // Configuration: an empty readWrite stays absent.
    ASSERT_TRUE(step1->domoraConfig());
    EXPECT_EQ(step1->domoraConfig()->accessoryName(), "Lamp");
    EXPECT_FALSE(step1->domoraConfig()->readWrite());
    ASSERT_TRUE(nodes[1]->test()->domoraConfig());
    EXPECT_EQ(nodes[1]->test()->domoraConfig()->readWrite(), true);
    // Results: a number text is archived as the number, other text as text.
    auto results = step1->results();
    ASSERT_EQ(results.size(), 2u);
    // Gives nothing both for an absent archive and for one that does not hold a scalar.
    auto decode = [](const std::optional<Data>& data) {
        return data ? trelmo::test_utilities::unarchiveScalar(*data) : std::nullopt;
    };
    EXPECT_EQ(decode(results[0]->actual()), Value(42));
    EXPECT_EQ(decode(results[0]->expected()), Value("on"));
    // The dictionary has the text "7" here and the number 3 for the error code; both are stored as
    // numbers.
    EXPECT_EQ(results[0]->result(), 7);
    EXPECT_EQ(results[0]->errorCode(), 3);
    EXPECT_EQ(decode(results[1]->actual()), Value("on"));
    // The second result has no "expected", yet the field is filled, so a reader cannot take the
    // presence of data to mean that there was a value.
    EXPECT_TRUE(results[1]->expected());  // the archive of nothing
    EXPECT_TRUE(nodes[1]->test()->results().empty());
}

// Each row gives the same text to the root's start date and to a step result's iteration date, so
// both readers are checked. Text that fits neither form gives no date but does not stop the
// import, and the zone text is kept as it was. An empty zone is stored as absent.
TEST_F(TestDictionaryImportTest, DatesInTheLongStylesOrThePatternAtTheNodesOffset) {
    const Date when{1797542206};  // 2026-12-17 21:16:46 UTC
    // Writes the one instant at the given offset. At 3600 it is 22:16:46 on the 17th and at 9 *
    // 3600 it is 06:16:46 on the 18th, so reading with the wrong offset would give another date.
    const auto longStyles = [&](std::int64_t offset) {
        return pf::formatDate(when, pf::DateStyle::Long, pf::DateStyle::Long, offset);
    };
    // GMT+01:00 is the same offset as the 3600 seconds named in the row's zone text.
    const auto pattern = pf::DateFormatter("dd MMMM yyyy 'at' h:m:s a zzzz", "en_US", "GMT+01:00").stringFromDate(when);
    struct Case {
        const char* name;
        std::string timeZone, text;
        std::optional<Date> date;
        std::optional<std::string> keptZone;
    } cases[] = {
        {"offset 3600", "Europe/Paris offset 3600", longStyles(3600), when, "Europe/Paris offset 3600"},
        {"no zone: the local offset", "", longStyles(9 * 3600), when, std::nullopt},
        {"pattern", "X offset 3600", pattern, when, "X offset 3600"},
        {"unreadable", "X offset 3600", "yesterday", std::nullopt, "X offset 3600"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name + std::string(": ") + k.text);
        auto root = TestUtilities::importTestFromTestDictionary(
            Value::dictionary({{"name", k.name}, {"index", 0}, {"result", 2}, {"timeZone", k.timeZone}, {"startDate", k.text},
                               {"tests", Value::array({step("s", {{"timeZone", k.timeZone},
                                                                  {"results", Value::array({Value::dictionary(
                                                                                  {{"currentIterationStartDate",
                                                                                    k.text}})})}})})}}),
            3);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->startDate(), k.date);
        EXPECT_EQ(root->timeZone(), k.keptZone);
        // Index 0 is the root, so the step is the second node.
        auto s = treeOf(root).at(1);
        EXPECT_EQ(s->test()->results().at(0)->currentIterationStartDate(), k.date);
    }
}

// Code 2 means an unknown API, 3 a restricted one and 5 a wrong number of parameters. The
// restricted API passes in one setting, an internal install without the service flag; with the
// flag it is refused even there. The last row puts the unknown API behind a valid step in a group,
// so the check has to go down the tree and past the first step.
TEST_F(TestDictionaryImportTest, ChecksOfTheCatalogueWithTheirAlerts) {
    auto withStep = [](Value s) {
        return Value::dictionary({{"name", "Checked"}, {"result", 2}, {"tests", Value::array({std::move(s)})}});
    };
    auto locked = Value::dictionary({{"name", "x"}, {"type", 10}, {"apiName", "restricted"}, {"apiClass", "Domora"}});
    auto unknown = Value::dictionary({{"name", "x"}, {"type", 10}, {"apiName", "nothing"}, {"apiClass", "Nowhere"}});
    // readValue has two parameters in the catalogue and this step gives one, which leads to
    // "Expected:2, Actual:1".
    auto counted = step("x", {{"parameters", Value::array({parameter("timeout", "1", 0)})}});
    struct Case {
        const char* name;
        Value dictionary;
        bool internal, zyk;
        std::uint64_t code;
        std::string message;
    } cases[] = {
        {"restricted, internal, not for the service", withStep(locked), true, false, 0, ""},
        {"restricted, internal, for the service", withStep(locked), true, true, 3, "Invalid API Found"},
        {"restricted elsewhere", withStep(locked), false, false, 3, "Invalid API Found"},
        {"unknown", withStep(unknown), false, false, 2, "Invalid API Found with Name:nothing, Class:Nowhere"},
        {"parameter count", withStep(counted), false, false, 5,
         "Invalid parameter count for API:readValue, Expected:2, Actual:1. Please check if there is more recent "
         "version of this file. As an alternative, you can try resetting the Trelmo Database."},
        {"in a nested group", withStep(group("G", {step("ok"), unknown})), false, false, 2,
         "Invalid API Found with Name:nothing, Class:Nowhere"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        trelmo::GlobalSettings::sharedSettings().setIsInternalInstall(k.internal);
        // Called on its own first, so that its one alert can be counted; the import below checks
        // the same dictionary and must come to the same code.
        EXPECT_EQ(TestUtilities::checkIfTestDictionaryIsValid(k.dictionary, k.zyk), k.code);
        auto shown = takeAlerts();
        ASSERT_EQ(shown.size(), k.code ? 1u : 0u);
        if (k.code) {
            EXPECT_EQ(shown[0].title, "Import Error");
            EXPECT_EQ(shown[0].message, k.message);
            EXPECT_EQ(shown[0].placement, StoreAlert::Placement::PresentedByRoot);
        }
        auto outcome = TestUtilities::importTestFromTestDictionary(k.dictionary, 3, k.zyk, std::nullopt);
        EXPECT_EQ(outcome.code, k.code);
        EXPECT_EQ(outcome.header != nullptr, k.code == 0);
        // Throws away the alert that the import raised, which would otherwise be counted in the
        // next row.
        takeAlerts();
    }
}

// Dictionaries from outside that do not keep to the format: each gives its code (with the alert
// naming where and why), in bounded time, and leaves the store as it was.
TEST_F(TestDictionaryImportTest, HostileDictionariesLeaveTheStoreAsItWas) {
    // Has the same name as the imported suite, so with option 1 a successful import would delete
    // it. That makes a deletion before the dictionary has been fully checked visible.
    const auto old = existingRoot("Suite", 2);
    auto withTests = [](Value tests) {
        auto d = suite();
        (*d.dictionary())["tests"] = std::move(tests);
        return d;
    };
    // Sets one key of a1, the step at tests[0].tests[0], which is the path the expected messages
    // name.
    auto firstStep = [&](const char* key, Value v) {
        auto d = suite();
        auto a = (*d.dictionary())["tests"].array()->front().dictionary();
        (*(*a)["tests"].array())[0].dictionary()->insert_or_assign(key, std::move(v));
        return d;
    };
    // Built by moving each level in: no deep copies of the large ones.
    auto nest = [](Value child) {
        Array list;
        list.push_back(std::move(child));
        Dictionary d;
        d.emplace("tests", Value(std::move(list)));
        return Value(std::move(d));
    };
    // Builds from the bottom up, wrapping the step once per level. Being a loop, it can make
    // 100000 levels without deep recursion.
    auto chain = [&](std::size_t levels) {
        Value node = step("bottom");
        for (std::size_t i = 0; i < levels; ++i) node = nest(std::move(node));
        return node;
    };
    // Tests the node limit without touching the depth limit: 100 groups of 1000 empty nodes plus
    // the root make 100101 nodes in three levels.
    auto wide = [] {
        Array groups;
        for (int g = 0; g < 100; ++g) {
            Dictionary d;
            d.emplace("tests", Value(Array(1000, Value(Dictionary{}))));
            groups.push_back(Value(std::move(d)));
        }
        Dictionary root;
        root.emplace("tests", Value(std::move(groups)));
        return Value(std::move(root));
    };
    auto unknown = Value::dictionary({{"name", "u"}, {"type", 10}, {"apiName", "nothing"}, {"apiClass", "Nowhere"}});
    struct Case {
        const char* name;
        // A function and not a value, so that a large dictionary exists just while its own row
        // runs.
        std::function<Value()> make;
        std::uint64_t code;
        // Code 6 comes with a path and a reason; an empty list of tests gives code 1 and no alert.
        // For the parameter index row, the list holds one entry after index 0, so 1 would be the
        // last index that fits and 2 is past it.
        std::string alert;  // part of the message; empty: no alert
    } cases[] = {
        {"a number for tests", [&] { return withTests(Value(5)); }, 6, "at tests: expected a list"},
        {"a text for index", [&] { return suite({{"index", "1"}}); }, 6, "at index: expected a whole number"},
        {"a list for name", [&] { return suite({{"name", Value::array({"x"})}}); }, 6, "at name: expected text"},
        {"a dictionary for parameters", [&] { return firstStep("parameters", Value::dictionary({})); }, 6,
         "at tests[0].tests[0].parameters: expected a list"},
        {"100 levels", [&] { return chain(100); }, 6, "nested deeper than 64 levels"},
        {"100000 levels", [&] { return chain(100000); }, 6, "nested deeper than 64 levels"},
        {"100000 nodes", wide, 6, "more than 10000 nodes"},
        {"a parameter index past the list",
         [&] { return firstStep("parameters", Value::array({parameter("a", "", 0), parameter("b", "", 2)})); }, 6,
         "at tests[0].tests[0].parameters[1].index: index past the list"},
        {"an empty Repeat", [&] { return firstStep("Repeat", Value::array({})); }, 6,
         "at tests[0].tests[0].Repeat: empty list"},
        {"a result's expected that is no text",
         [&] { return firstStep("results", Value::array({Value::dictionary({{"expected", 4}})})); }, 6,
         "at tests[0].tests[0].results[0].expected: expected text"},
        {"an empty tests", [&] { return withTests(Value::array({})); }, 1, ""},
        {"an empty group after valid ones",
         [&] { return withTests(Value::array({group("A", {step("a1")}), group("B", {})})); }, 1, ""},
        {"an unknown API", [&] { return withTests(Value::array({unknown})); }, 2, "Name:nothing, Class:Nowhere"},
        {"an unknown API after valid siblings",
         [&] { return withTests(Value::array({group("A", {step("a1"), step("a2")}), unknown})); }, 2,
         "Name:nothing, Class:Nowhere"},
    };
    const auto before = snapshot();
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        Value dictionary = k.make();
        // Option 1 could delete the old test and option 3 adds beside it, so both ways of changing
        // the store are tried. The same dictionary serves both, which is why it is taken apart
        // after this loop.
        for (std::int64_t option : {1, 3}) {
            auto outcome = TestUtilities::importTestFromTestDictionary(dictionary, option, false, std::nullopt);
            EXPECT_EQ(outcome.code, k.code);
            EXPECT_FALSE(outcome.header);
            auto shown = takeAlerts();
            ASSERT_EQ(shown.size(), k.alert.empty() ? 0u : 1u);
            if (!k.alert.empty()) {
                EXPECT_EQ(shown[0].title, "Import Error");
                EXPECT_NE(shown[0].message.find(k.alert), std::string::npos) << shown[0].message;
            }
            // Compared after each import and not once at the end, so the failing row and option
            // are known.
            EXPECT_EQ(snapshot(), before);
        }
        dismantle(std::move(dictionary));
    }
    EXPECT_EQ(tree(old).size(), 2u);  // option 1 left the same-named test in place
}

// Calls the walk without the import around it. In the first call group A and a1 are made before
// the empty group B fails with code 1, so the walk itself has to remove them. The four-argument
// form returns the code; the three-argument form just tells success from failure.
TEST_F(TestDictionaryImportTest, TheWalkOnItsOwnTakesBackWhatItMadeOnFailure) {
    auto root = rootHeader(existingRoot("Host", 2));
    ASSERT_TRUE(root);
    const auto before = snapshot();
    auto unknown = Value::dictionary({{"name", "u"}, {"type", 10}, {"apiName", "nothing"}});
    EXPECT_EQ(TestUtilities::importTests(Value::array({group("A", {step("a1")}), group("B", {})}), root, false,
                                         false),
              1u);
    EXPECT_FALSE(TestUtilities::importTests(Value::array({step("a1"), unknown}), root, false));
    EXPECT_EQ(TestUtilities::importTests(Value(3), root, false, false), 6u);
    // Saves before comparing, so that a node left pending by a failed walk would reach the
    // database and be counted.
    store().save();
    EXPECT_EQ(snapshot(), before);
    // On success the nodes follow the tree's last index; nothing is saved.
    EXPECT_TRUE(TestUtilities::importTests(Value::array({step("more")}), root, false));
    auto context = store().managedObjectContext();
    // The pending change shows that the walk leaves saving to its caller, even when it succeeds.
    EXPECT_TRUE(context->hasChanges());
    store().save();
    auto nodes = tree(*root->rootIdentifier());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2]->name(), "more");
    // The host tree already has its root and the old step at index 1, so the new node continues
    // with 2.
    EXPECT_EQ(nodes[2]->index(), 2);
    takeAlerts();
}

// Four imports start at once, each with its own name. If they shared a running index, the numbers
// of one tree would have gaps; instead each tree must read 0 to 5.
TEST_F(TestDictionaryImportTest, ImportsRunOneAtATimeEachNumberingItsOwnTree) {
    // Sized before the threads start. Each thread writes its own element and the vector does not
    // grow, so the elements need no lock.
    std::vector<std::shared_ptr<TestHeader>> imported(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < imported.size(); ++i)
        threads.emplace_back([&, i] {
            imported[i] = TestUtilities::importTestFromTestDictionary(suite({{"name", "T" + std::to_string(i)}}), 3,
                                                                      false, std::nullopt)
                              .header;
        });
    // The results are read after all the joins, when no thread writes to them any more.
    for (auto& t : threads) t.join();
    for (auto& root : imported) {
        ASSERT_TRUE(root);
        std::vector<std::int64_t> indexes;
        for (auto& h : treeOf(root)) indexes.push_back(h->index().value_or(-1));
        EXPECT_EQ(indexes, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5})) << *root->name();
    }
}

// Sets up five roots to show what the carrier bundle query leaves out: another bundle, a test that
// has run, and one that has a version of its own. The deletion must spare the same three.
TEST_F(TestDictionaryImportTest, CarrierBundleQueriesDeletionAndFilters) {
    auto cb1 = TestUtilities::importTestFromTestDictionaryForCarrierBundle(suite({{"name", "one"}, {"index", 2}}), "CB1");
    auto cb1b = TestUtilities::importTestFromTestDictionaryForCarrierBundle(suite({{"name", "two"}, {"index", 1}}), "CB1");
    auto cb2 = TestUtilities::importTestFromTestDictionaryForCarrierBundle(suite({{"name", "three"}}), "CB2");
    auto ran = TestUtilities::importTestFromTestDictionaryForCarrierBundle(suite({{"name", "ran"}, {"result", 0}}), "CB1");
    ASSERT_TRUE(cb1 && cb1b && cb2 && ran);
    EXPECT_EQ(cb1->carrierBundleVersion(), "CB1");
    // Not scheduled and marked CB1 like the first two, but with a version. It is missing from the
    // bundle query and from filter 2, and it survives the deletion.
    auto builder = existingRoot("built", 2, 1000.0, std::string("CB1"));
    // Copied now because the header is deleted below and should not be read after that.
    const auto cb1Tree = cb1->rootIdentifier().value_or("");

    auto names = [](const std::optional<HeaderList>& list) {
        std::vector<std::string> out;
        for (auto& h : list.value_or(HeaderList{})) out.push_back(h->name().value_or("?"));
        return out;
    };
    // In order of the root index: "two" has 1 and "one" has 2, although "one" was imported first.
    EXPECT_EQ(names(TestUtilities::queryAllRootHeadersForCarrierBundle("CB1")), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(names(TestUtilities::queryAllRootHeadersWithFilter(3)), (std::vector<std::string>{"ran"}));
    auto notScheduled = names(TestUtilities::queryAllRootHeadersWithFilter(2));
    std::sort(notScheduled.begin(), notScheduled.end());
    EXPECT_EQ(notScheduled, (std::vector<std::string>{"one", "three", "two"}));
    // Filter 5 returns as many headers as the store holds, so children are included and not just
    // roots.
    EXPECT_EQ(TestUtilities::queryAllRootHeadersWithFilter(5).value_or(HeaderList{}).size(), countOf("TestHeader"));

    TestUtilities::deleteOldTestsforCarrierBundle("CB1");
    EXPECT_TRUE(names(TestUtilities::queryAllRootHeadersForCarrierBundle("CB1")).empty());
    // The deletion takes the groups and steps as well as the root: none of the six nodes remains.
    EXPECT_EQ(tree(cb1Tree).size(), 0u);
    EXPECT_EQ(treeOf(cb2).size(), 6u);
    EXPECT_EQ(treeOf(ran).size(), 6u);
    EXPECT_EQ(tree(builder).size(), 2u);
}

// The file entry points return nothing or 0 and leave the store unchanged, with or without a
// bundle and a name. The second half checks the search for names in use, which counts a not
// scheduled test but not one that has only run.
TEST_F(TestDictionaryImportTest, FilesImportNothingAndDuplicatesAreFoundByName) {
    const auto before = snapshot();
    EXPECT_FALSE(TestUtilities::getTestDictionaryFromFilePath("/tmp/tests.plist"));
    EXPECT_FALSE(TestUtilities::importTestDictionaryFromFile("/tmp/tests.plist"));
    EXPECT_EQ(TestUtilities::importTestsFromFile("/tmp/tests.plist"), 0u);
    EXPECT_EQ(TestUtilities::importTestsFromFile("/tmp/tests.plist", std::string("CB"), std::string("x")), 0u);
    EXPECT_EQ(snapshot(), before);

    existingRoot("Used", 2);
    existingRoot("Ran", 0);
    // The "fileType" entry marks a dictionary as a set, whose other members are tests under keys
    // of their own. One member with a name in use makes the whole set a duplicate, and a member
    // that is no dictionary, such as the number 3, is passed over.
    auto set = [](std::vector<std::pair<std::string, Value>> members) {
        Dictionary d{{"fileType", "file set"}};
        for (auto& [k, v] : members) d[k] = v;
        return Value(std::move(d));
    };
    struct Case {
        const char* name;
        // A name that is not text, like the 4 in one row, matches nothing, so it is no duplicate
        // and no error.
        Value dictionary;
        bool duplicate;
    } cases[] = {
        {"single, in use", Value::dictionary({{"name", "Used"}}), true},
        {"single, only run", Value::dictionary({{"name", "Ran"}}), false},
        {"single, no name", Value::dictionary({{"name", 4}}), false},
        {"set with one in use", set({{"a", Value::dictionary({{"name", "New"}})}, {"b", Value::dictionary({{"name", "Used"}})}}), true},
        {"set without", set({{"a", Value::dictionary({{"name", "New"}})}, {"b", Value(3)}}), false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(TestUtilities::checkForDuplicatesInTestDictionary(k.dictionary), k.duplicate);
    }
}

}  // namespace
}  // namespace storetest
