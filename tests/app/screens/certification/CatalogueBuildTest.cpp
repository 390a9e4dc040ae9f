// Building the service test from the catalogue: root, group and steps with their values, the
// duplicate check, expected values and parameters by the API catalogue.
#include "tests/app/screens/certification/CatalogueFixture.h"

#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Formatters.h"

namespace {

using certificationtest::CatalogueFixture;
using certificationtest::HeaderPtr;
using platform::foundation::Value;

// Each test registers its enumerations and APIs before it opens the screen, adds test cases
// through that screen, then reads the stored records back. The checks rely on the order of those
// records: the root first, then each group followed by its own steps.
class CatalogueBuildTest : public CatalogueFixture {
protected:
    // The expected value of a step as stored: nothing, or the decoded value.
    static std::optional<Value> expectedOf(const HeaderPtr& step) {
        // Missing data becomes nullopt before anything is decoded, so a table row can state "no
        // expected value" as std::nullopt and compare it directly.
        auto data = step->test()->expected();
        if (!data) return std::nullopt;
        return trelmo::test_utilities::unarchiveScalar(*data);
    }
};

TEST_F(CatalogueBuildTest, FirstAdditionMakesRootGroupAndStepWithEveryDefault) {
    // The API has no type, class or enumeration, so what the step shows beyond its name comes from
    // defaults. Its one NSString parameter is there to show the starting value checked at the end.
    api("TCH001", std::nullopt, std::nullopt, {{"accessoryName", std::string("NSString"), 0}});
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->fetchedResultsController()) << "no test is open before the first addition";
    add(screen, testCase("TCH001", {"TCH001"}));

    auto list = records(screen);
    // This has to stop the test on failure, because the three references below index into the list
    // and stay bound to its elements.
    ASSERT_EQ(list.size(), 3u);
    const auto& root = list[0];
    const auto& group = list[1];
    const auto& step = list[2];
    struct Expect {
        const char* kind;
        HeaderPtr header;
        std::int64_t index, type;
        std::optional<std::string> name, desc, notes, parentid, rootIdentifier;
    };
    // The identifier is made during the addition, so the table takes it from the record. The root
    // row then requires the root to name itself as its own root.
    const auto rootId = root->identifier();
    // Root and group share type 9 and differ by parent: the root has none, the group has the root.
    // The step is type 10 and hangs under the group, while its rootIdentifier still names the
    // root. Only the group repeats the usage text in its notes.
    const Expect expects[] = {
        {"root", root, 0, 9, "Domora Certification", std::nullopt, std::nullopt, std::nullopt, rootId},
        {"group", group, 1, 9, "TCH001", "usage of TCH001", "usage of TCH001", rootId, rootId},
        {"step", step, 2, 10, "TCH001", "usage of TCH001", std::nullopt, group->identifier(), rootId},
    };
    EXPECT_EQ(screen->rootIdentifier(), rootId);
    for (const auto& e : expects) {
        SCOPED_TRACE(e.kind);
        const auto& h = e.header;
        EXPECT_EQ(h->index(), e.index);
        EXPECT_EQ(h->type(), e.type);
        EXPECT_EQ(h->name(), e.name);
        EXPECT_EQ(h->desc(), e.desc);
        EXPECT_EQ(h->notes(), e.notes);
        EXPECT_EQ(h->parentid(), e.parentid);
        EXPECT_EQ(h->rootIdentifier(), e.rootIdentifier);
        // Stops here when there is no identifier, since the next line dereferences it.
        ASSERT_TRUE(h->identifier());
        EXPECT_EQ(h->identifier()->size(), 36u);
        EXPECT_EQ(h->autoLogging(), false);
        EXPECT_EQ(h->readOnly(), false);
        EXPECT_EQ(h->disabled(), false);
        EXPECT_EQ(h->isExpanded(), false);
        EXPECT_EQ(h->iterations(), 1);
        EXPECT_EQ(h->remainingIterations(), 1);
        EXPECT_EQ(h->dumpLogOnFail(), false);
        EXPECT_EQ(h->stopOnFail(), false);
        EXPECT_EQ(h->stopOnFailCount(), 0);
        EXPECT_EQ(h->failCount(), 0);
        EXPECT_EQ(h->dumpLogFrequency(), std::optional<std::string>("kLogDumpFrequencyNone"));
        EXPECT_EQ(h->handleFailureAs(), std::optional<std::string>("kHandleFailureAsFailure"));
        EXPECT_EQ(h->runIf(), std::optional<std::string>("kRunIfAlways"));
        EXPECT_EQ(h->version(), 1000);
        // The expected value is read from the running machine, so the check holds under whatever
        // locale the tests run.
        EXPECT_EQ(h->timeZone(), platform::foundation::locale::currentIdentifier()) << "a locale identifier";
        ASSERT_TRUE(h->test());
        EXPECT_EQ(h->test()->result(), 2);
    }
    // Three distinct identifiers.
    EXPECT_NE(group->identifier(), rootId);
    EXPECT_NE(step->identifier(), group->identifier());

    auto t = step->test();
    // Checks the link back from the test to its header by object ID, which does not require both
    // sides to be the same object in memory.
    EXPECT_EQ(t->header()->objectID(), step->objectID());
    EXPECT_TRUE(t->results().empty());
    EXPECT_EQ(t->inReport(), true);
    EXPECT_EQ(t->itemNumber(), 1);
    EXPECT_EQ(t->verificationDisabled(), false);
    EXPECT_EQ(t->technology(), std::optional<std::string>("Domora"));
    EXPECT_EQ(t->display(), std::optional<std::string>("usage of TCH001"));
    EXPECT_EQ(t->apiName(), std::optional<std::string>("TCH001"));
    EXPECT_EQ(t->apiClass(), std::optional<std::string>("DomoraTestCase"));
    // The identifier is the class and the API name joined by a dot.
    EXPECT_EQ(t->apiIdentifier(), std::optional<std::string>("DomoraTestCase.TCH001"));
    EXPECT_EQ(t->icon(), std::optional<std::string>("icon_TCH001"));
    ASSERT_EQ(t->testAPIParameters().size(), 1u);
    EXPECT_EQ(t->testAPIParameters()[0]->value(), std::optional<std::string>("argument-is-nil"));
    // The block borrows screen, step and group by reference, so it must finish before this scope
    // ends.
    onMain([&] {
        EXPECT_EQ(screen->usageFromHeader(step), std::optional<std::string>("usage of TCH001"));
        EXPECT_EQ(screen->usageFromHeader(group), std::nullopt) << "a group's test names no API";
    });
    // The group's test has only its status.
    EXPECT_EQ(group->test()->apiName(), std::nullopt);
    EXPECT_EQ(group->test()->technology(), std::nullopt);
}

TEST_F(CatalogueBuildTest, IndexesFollowTheOpenTestAndNamesAreCheckedExactly) {
    api("A1");
    api("A2");
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    // One row is one addition to the same open screen, so rows depend on those before them and
    // cannot be reordered freely. The length of newIndexes is also the number of records the row
    // must add.
    struct Step {
        const char* testCase;
        std::vector<std::string> apis;
        std::vector<std::int64_t> newIndexes;  // empty: refused
    };
    const Step steps[] = {
        {"Two", {"A1", "A2"}, {1, 2, 3}},     // root at 0, then the group and its steps
        {"Other", {"A2", "A1"}, {4, 5, 6}},   // four records open: group 4, steps 5 and 6
        {"Two", {"A1"}, {}},                  // the same name again: dropped
        {"two", {"A1"}, {7, 8}},              // another case is another name
    };
    std::size_t before = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.testCase);
        add(screen, testCase(s.testCase, s.apis));
        auto list = records(screen);
        // A refused row cannot come first: the arithmetic below assumes that the first addition
        // also creates the root.
        if (s.newIndexes.empty() && before == 0) FAIL() << "bad table";
        // The table leaves out the root, so the first row's records start at 1. After that they
        // start at the old size: row one ends with 1 + 3 = 4 records, row two with 4 + 3 = 7, the
        // refused row stays at 7, and the last ends with 7 + 2 = 9.
        const std::size_t first = before == 0 ? 1 : before;
        // For a refused row this is the whole check, as the loop below then has nothing to visit.
        ASSERT_EQ(list.size(), first + s.newIndexes.size());
        for (std::size_t i = 0; i < s.newIndexes.size(); ++i) {
            EXPECT_EQ(list[first + i]->index(), s.newIndexes[i]);
            // Group and steps alike carry the test case's name, not the API's: both steps of the
            // first row are called "Two".
            EXPECT_EQ(list[first + i]->name(), std::optional<std::string>(s.testCase));
        }
        before = list.size();
    }
}

TEST_F(CatalogueBuildTest, ExpectedValueByTheApisExpectedType) {
    enumeration("Colours", {"red", "green"});
    enumeration("Empty", {});
    struct Case {
        const char* api;
        std::optional<std::string> type, allowed;
        std::optional<Value> expected;
    };
    // A switch starts at false and a picker at the first value of its enumeration. A picker whose
    // named enumeration is empty or unknown gets nothing, whereas one that names no enumeration
    // gets the same placeholder text as other types. Without a type there is no expected value.
    const Case cases[] = {
        {"Switch", "UISwitch", std::nullopt, Value(false)},
        {"PickerWithEnum", "UIPickerView", "Colours", Value("red")},
        {"PickerEmptyEnum", "UIPickerView", "Empty", std::nullopt},
        {"PickerMissingEnum", "UIPickerView", "Nowhere", std::nullopt},
        {"PickerWithoutEnum", "UIPickerView", std::nullopt, Value("argument-is-nil")},
        {"Other", "UITextField", std::nullopt, Value("argument-is-nil")},
        {"NoType", std::nullopt, std::nullopt, std::nullopt},
    };
    // Names are collected in table order, so the step at position i belongs to case i.
    std::vector<std::string> names;
    for (const auto& c : cases) {
        api(c.api, c.type, c.allowed);
        names.push_back(c.api);
    }
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    add(screen, testCase("All types", names));
    auto list = records(screen);
    // Root and group come before the steps, so seven cases give nine records and case i is found
    // at 2 + i.
    ASSERT_EQ(list.size(), 2 + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].api);
        const auto& step = list[2 + i];
        EXPECT_EQ(step->test()->apiName(), std::optional<std::string>(cases[i].api));
        EXPECT_EQ(expectedOf(step), cases[i].expected);
    }
}

TEST_F(CatalogueBuildTest, ParametersStartByEnumerationTypeAndIndex) {
    enumeration("Modes", {"auto", "manual"});
    api("P", std::nullopt, std::nullopt,
        {
            {"second", std::string("NSString"), 1},        // stored before the first: placed at 1
            {"first", std::string("NSNumber"), 0},
            {"flag", std::string("BOOL"), 2},
            {"untyped", std::nullopt, 3},
            {"mode", std::string("NSString"), 4, std::string("Modes")},
            {"missingEnum", std::string("NSString"), 5, std::string("Nowhere")},
            {"far", std::string("NSString"), 42},          // past the end: appended
        });
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    add(screen, testCase("Params", {"P"}));
    auto list = records(screen);
    ASSERT_EQ(list.size(), 3u);
    struct Expect {
        const char* name;
        std::optional<std::string> value, allowed;
    };
    // Listed in the order the step must hold them, not the order of registration. Indexes 0 to 5
    // fill the first six places, so "far" with index 42 lands in the seventh. NSString and
    // NSNumber start with the placeholder, BOOL and untyped with nothing, and a named enumeration
    // gives its first value, or nothing when it is unknown.
    const Expect expects[] = {
        {"first", "argument-is-nil", std::nullopt},  {"second", "argument-is-nil", std::nullopt},
        {"flag", std::nullopt, std::nullopt},        {"untyped", std::nullopt, std::nullopt},
        {"mode", "auto", "Modes"},                   {"missingEnum", std::nullopt, "Nowhere"},
        {"far", "argument-is-nil", std::nullopt},
    };
    auto parameters = list[2]->test()->testAPIParameters();
    ASSERT_EQ(parameters.size(), std::size(expects));
    for (std::size_t i = 0; i < std::size(expects); ++i) {
        SCOPED_TRACE(expects[i].name);
        EXPECT_EQ(parameters[i]->name(), std::optional<std::string>(expects[i].name));
        EXPECT_EQ(parameters[i]->value(), expects[i].value);
        // This field keeps the enumeration's name, not its values, and keeps it even when no such
        // enumeration exists.
        EXPECT_EQ(parameters[i]->allowedValues(), expects[i].allowed);
    }
}

TEST_F(CatalogueBuildTest, UnknownApiGivesAStepWithoutApiFieldsAndOtherClassesAreFallbacks) {
    // Registered under another class only, while "Missing" is never registered at all, so one
    // addition covers both lookups.
    api("Elsewhere", "UISwitch", std::nullopt, {{"x", std::string("NSString"), 0}}, "OtherClass");
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    add(screen, testCase("Mixed", {"Missing", "Elsewhere"}));
    auto list = records(screen);
    // An unknown API does not drop its step: root, group and two steps are still made.
    ASSERT_EQ(list.size(), 4u);
    auto missing = list[2]->test();
    EXPECT_EQ(list[2]->type(), 10);
    EXPECT_EQ(missing->apiName(), std::nullopt);
    EXPECT_EQ(missing->apiIdentifier(), std::nullopt);
    EXPECT_EQ(missing->expected(), std::nullopt);
    EXPECT_TRUE(missing->testAPIParameters().empty());
    // Technology and result are set even without a catalogue entry, unlike the API fields above.
    EXPECT_EQ(missing->technology(), std::optional<std::string>("Domora"));
    EXPECT_EQ(missing->result(), 2);
    // No API of the catalogue's class: the first of that name is taken.
    EXPECT_EQ(list[3]->test()->apiClass(), std::optional<std::string>("OtherClass"));
    // The parameter shows that the step is filled from the fallback entry, beyond just taking its
    // class name.
    EXPECT_EQ(list[3]->test()->testAPIParameters().size(), 1u);
}

}  // namespace
