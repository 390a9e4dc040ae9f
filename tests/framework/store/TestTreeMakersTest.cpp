/*
 * Checks how TestUtilities builds the parts of a test tree: root, group and step headers with
 * their tests, results, custom parameters and date texts. A typical case writes catalogue records
 * through the fixture, calls one maker and compares the returned objects with a table of expected
 * values. A step is built from catalogue records found by API identifier, so those records have to
 * be written before the maker is called. Makers differ in what they save themselves, and several
 * cases therefore look at pending changes or count records through a second context.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Text.h"
#include "tests/framework/store/CatalogueFixture.h"

namespace storetest {
namespace {

using trelmo::TestAPIParameter;
using trelmo::TestHeader;
using trelmo::TestResult;

class TestTreeMakers : public CatalogueFixture {
protected:
    // Creates the root, then reads it back by the identifier the maker returned, so the lookup is
    // exercised as well. The result is null when the fetch fails or finds anything but exactly one
    // header, which is why callers assert on it before use.
    std::shared_ptr<TestHeader> rootNamed(const std::string& name) {
        auto rootIdentifier = TestUtilities::createNewRootTestHeaderWithName(name);
        auto headers = store().fetchTestHeadersForRootIdentifier(rootIdentifier);
        if (!headers || headers->size() != 1) return nullptr;
        return headers->front();
    }
    // Records of the entity stored in the file, unsaved changes of the current context left out.
    std::size_t storedCount(const char* entity) {
        // Pending inserts of the current context must not be counted, so the fetch goes through
        // another context.
        auto other = store().childManagedObjectContext();
        std::size_t n = 0;
        // The block has finished when performAndWait returns, so n can be captured by reference
        // and read afterwards.
        other->performAndWait([&] {
            auto list = other->executeFetchRequest(p::FetchRequest(entity));
            // A failed fetch gives 0, just like an empty table. The tests here compare the result
            // with counts above zero, so a failure cannot pass for a match.
            n = list ? list.value().size() : 0;
        });
        return n;
    }
};

// One row of the creation table: the field and its value for each kind; null means not written.
struct FieldRow {
    const char* field;
    Value root, group, step;
};

TEST_F(TestTreeMakers, EachKindOfNodeStartsWithItsTableOfValues) {
    // The step's expected texts below all begin with readValue, the name given to the API here.
    auto a = catalogueAPI("api-1", "readValue", "Lighting");
    auto rootHeader = rootNamed("Smoke");
    auto group = TestUtilities::createGroupHeaderNode();
    auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier("api-1");
    ASSERT_TRUE(rootHeader && group && step);

    // The zone's name followed by its offset from UTC in seconds: nine hours for Tokyo, 9 * 3600 =
    // 32400.
    const Value tz("Asia/Tokyo offset 32400");
    // An empty value asks for an unset field, which is not the same as zero: failCount must be
    // unset while stopOnFailCount must be 0. The kinds differ in a few rows. The step alone has
    // type 10, a description and a remaining iteration count, and its index and isExpanded stay
    // unset, while a root starts at index 0 and a group at 1.
    const std::vector<FieldRow> headerRows = {
        {"name", "Smoke", "New Group", "readValue display"},
        {"desc", {}, {}, "readValue usage"},
        {"parentid", {}, {}, {}},
        {"iterations", 1, 1, 1},
        {"remainingIterations", {}, {}, 1},
        {"stopOnFailCount", 0, 0, 0},
        {"stopOnFail", false, false, false},
        {"autoLogging", false, false, false},
        {"carrierBundleVersion", {}, {}, {}},
        {"dumpLogOnFail", false, false, false},
        {"disabled", false, false, false},
        {"dumpLogFrequency", "kLogDumpFrequencyNone", "kLogDumpFrequencyNone", "kLogDumpFrequencyNone"},
        {"handleFailureAs", "kHandleFailureAsFailure", "kHandleFailureAsFailure", "kHandleFailureAsFailure"},
        {"runIf", "kRunIfAlways", "kRunIfAlways", "kRunIfAlways"},
        {"type", 9, 9, 10},
        {"index", 0, 1, {}},
        {"isExpanded", false, false, {}},
        {"version", 2.0, 2.0, 2.0},
        {"timeZone", tz, tz, tz},
        {"mmsResultsSent", 0, 0, 0},
        {"failCount", {}, {}, {}},
        {"readOnly", {}, {}, {}},
        {"notes", {}, {}, {}},
        {"startDate", {}, {}, {}},
        {"stopDate", {}, {}, {}},
    };
    for (const auto& row : headerRows) {
        // The three checks below are shared by all rows, so the trace is what tells which field
        // failed.
        SCOPED_TRACE(row.field);
        EXPECT_EQ(rootHeader->value(row.field), row.root);
        EXPECT_EQ(group->value(row.field), row.group);
        EXPECT_EQ(step->value(row.field), row.step);
    }
    for (auto& h : {rootHeader, group, step}) {
        EXPECT_TRUE(platform::foundation::text::isUuid(h->identifier().value_or("")));
        // A missing identifier fails here too, because an empty optional is not equal to the empty
        // string on the other side.
        EXPECT_EQ(h->identifier(), platform::foundation::text::uppercase(h->identifier().value_or("")));
    }
    // A root names itself as the root of its tree. A group or step belongs to no tree yet, so its
    // root identifier stays unset.
    EXPECT_EQ(rootHeader->rootIdentifier(), rootHeader->identifier());
    EXPECT_FALSE(group->rootIdentifier());
    EXPECT_FALSE(step->rootIdentifier());

    // The API fields are filled for the step only. Its test shows the usage text as display,
    // whereas the header above takes its name from the display text.
    const std::vector<FieldRow> testRows = {
        {"result", 2, 2, 2},
        {"inReport", true, true, true},
        {"itemNumber", {}, {}, 1},
        {"display", {}, {}, "readValue usage"},
        {"apiName", {}, {}, "readValue"},
        {"apiClass", {}, {}, "Lighting"},
        {"apiIdentifier", {}, {}, "api-1"},
        {"verificationDisabled", {}, {}, false},
        {"technology", {}, {}, {}},
        {"expected", {}, {}, {}},
    };
    for (const auto& row : testRows) {
        SCOPED_TRACE(row.field);
        EXPECT_EQ(rootHeader->test()->value(row.field), row.root);
        EXPECT_EQ(group->test()->value(row.field), row.group);
        EXPECT_EQ(step->test()->value(row.field), row.step);
    }
    // The link between header and test has to work in both directions.
    EXPECT_EQ(step->test()->header(), step);

    // The root and the group are saved; the step waits for its caller's save.
    EXPECT_EQ(storedCount(TestHeader::kEntityName), 2u);
    EXPECT_EQ(storedCount(trelmo::Test::kEntityName), 2u);
}

TEST_F(TestTreeMakers, AnUnknownAPIMakesNoStepAndInsertsNothing) {
    catalogueAPI("api-1", "readValue", "Lighting");
    // Saving first leaves the context without changes, so hasChanges below can only report
    // something that the failed call left behind.
    store().save();
    auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier("api-404");
    EXPECT_FALSE(step);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(countOf(TestHeader::kEntityName), 0u);
}

// The two APIs share an identifier, and alpha is written last while bravo sorts last. Expecting
// bravo shows that the name order decides and not the order of writing.
TEST_F(TestTreeMakers, TheLastAPIByNameWithTheIdentifierIsTaken) {
    catalogueAPI("api-1", "bravo", "Lighting");
    catalogueAPI("api-1", "alpha", "Lighting");
    auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier("api-1");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->test()->apiName(), std::optional<std::string>("bravo"));
}

// An expected value of nullopt means that the step has no expected value at all, which is
// different from one holding false or a text.
struct ExpectedCase {
    const char* label;
    std::optional<std::string> expectedType;
    std::optional<std::string> allowed;  // an enumeration name: "Levels" (two values), "Empty", "Missing"
    std::optional<Value> expected;
};

// The type chooses the rule: a switch expects false, a picker the first value of its enumeration,
// here "low" and not its label "Low". An enumeration that is empty or missing leaves no value,
// while a picker that names no enumeration gets "argument-is-nil" like the number and the text
// field. Without a type nothing is set, even though Levels is allowed.
TEST_F(TestTreeMakers, ExpectedValueRuleByType) {
    enumeration("Levels", {{"low", "Low", std::nullopt}, {"high", "High", std::nullopt}});
    enumeration("Empty", {});
    const std::vector<ExpectedCase> cases = {
        {"switch", "UISwitch", std::nullopt, Value(false)},
        {"number", "NSNumber", std::nullopt, Value("argument-is-nil")},
        {"text field", "UITextField", std::nullopt, Value("argument-is-nil")},
        {"picker with values", "UIPickerView", "Levels", Value("low")},
        {"picker with an empty enumeration", "UIPickerView", "Empty", std::nullopt},
        {"picker with a missing enumeration", "UIPickerView", "Missing", std::nullopt},
        {"picker without allowed values", "UIPickerView", std::nullopt, Value("argument-is-nil")},
        {"no type", std::nullopt, "Levels", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Steps find their API by identifier, and one store serves the whole loop, so a repeated
        // identifier could bring back the API of an earlier row.
        const std::string id = "api-" + std::to_string(n++);
        catalogueAPI(id, "check" + id, "Lighting", {}, c.expectedType, c.allowed);
        auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier(id);
        ASSERT_TRUE(step);
        auto expected = expectedOf(step);
        // Stopping on a mismatch guarantees that c.expected holds a value whenever the block below
        // dereferences it.
        ASSERT_EQ(expected.has_value(), c.expected.has_value());
        if (expected) {
            EXPECT_EQ(*expected, *c.expected);
            // The kind is compared as well, so the check does not depend on how strictly Value
            // equality treats different kinds.
            EXPECT_EQ(expected->kind(), c.expected->kind());
        }
    }
}

struct ParameterCase {
    const char* label;
    Param param;
    std::optional<std::string> value;
};

// A default is normally taken as it is, even "mid", which Levels does not contain. The text
// "(null)" is special: it becomes the first value of the enumeration, "low", or no value when
// there is none to take. Without a default, NSString and NSNumber get "argument-is-nil", but an
// enumerated NSString stays unset, as do BOOL and untyped parameters.
TEST_F(TestTreeMakers, ParameterRulesByTypeDefaultAndEnumeration) {
    enumeration("Levels", {{"low", "Low", std::nullopt}, {"high", "High", std::nullopt}});
    enumeration("Empty", {});
    const std::vector<ParameterCase> cases = {
        {"BOOL without default", {"flag", "BOOL"}, std::nullopt},
        {"untyped without default", {"plain", std::nullopt}, std::nullopt},
        {"NSString without default", {"text", "NSString"}, "argument-is-nil"},
        {"NSNumber without default", {"count", "NSNumber"}, "argument-is-nil"},
        {"NSString with a default", {"text", "NSString", "hello"}, "hello"},
        {"BOOL with a default", {"flag", "BOOL", "YES"}, "YES"},
        {"enumerated with default (null)", {"level", "NSString", "(null)", "Levels"}, "low"},
        {"enumerated with a default naming a value", {"level", "NSString", "high", "Levels"}, "high"},
        {"enumerated with a default naming no value", {"level", "NSString", "mid", "Levels"}, "mid"},
        {"enumerated without default", {"level", "NSString", std::nullopt, "Levels"}, std::nullopt},
        {"empty enumeration, default (null)", {"level", "NSString", "(null)", "Empty"}, std::nullopt},
        {"missing enumeration, default (null)", {"level", "NSString", "(null)", "Missing"}, std::nullopt},
        {"untyped with default (null)", {"plain", std::nullopt, "(null)"}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "api-" + std::to_string(n++);
        catalogueAPI(id, "call" + id, "Lighting", {c.param});
        auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier(id);
        ASSERT_TRUE(step);
        auto parameters = step->test()->testAPIParameters();
        // The checks below index the first element, so a wrong count has to end the test here.
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0]->name(), std::optional<std::string>(c.param.name));
        // The parameter keeps the name of the enumeration, not the list of its values.
        EXPECT_EQ(parameters[0]->allowedValues(), c.param.allowed);
        EXPECT_EQ(parameters[0]->value(), c.value);
        EXPECT_FALSE(parameters[0]->customInputName());
    }
}

TEST_F(TestTreeMakers, ParametersTakeTheirCataloguePositionsAndAnOutlierIsAppendedWithALogLine) {
    // The capture has to exist before the step is made, because the lines are written while its
    // parameters are being placed.
    platform::oslog::LogCapture log;
    // Stored order a, b, c, d with indexes 0, 0, 7, -1: b goes before a, c and d are appended.
    catalogueAPI("api-1", "move", "Lighting",
                 {{"a", "NSString", "1", std::nullopt, 0},
                  {"b", "NSString", "2", std::nullopt, 0},
                  {"c", "NSString", "3", std::nullopt, 7},
                  {"d", "NSString", "4", std::nullopt, -1}});
    // After a and b the list is b, a. Index 7 of c lies past its end and -1 of d before its start,
    // so both go to the back in stored order, each with a log line.
    auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier("api-1");
    ASSERT_TRUE(step);
    std::vector<std::string> names;
    for (auto& p : step->test()->testAPIParameters()) names.push_back(p->name().value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_TRUE(log.contains("parameter \"c\" of API \"move\"")) << log.text();
    EXPECT_TRUE(log.contains("parameter \"d\" of API \"move\"")) << log.text();
    EXPECT_FALSE(log.contains("parameter \"a\"")) << log.text();
}

// An unset API icon and an empty one are separate rows, because both must count as having no icon.
struct IconCase {
    const char* label;
    std::optional<std::string> apiIcon;
    bool withTechnology;
    std::optional<std::string> technologyIcon;
    std::optional<std::string> icon;
};

// When the API has no icon of its own and a technology matches, the icon is the technology's file
// name up to the first dot: "bulb.large.png" gives "bulb". In the other rows it is "tech_" plus
// the API class in lower case, so LIGHTING gives "tech_lighting". The API's own icon name
// "own.png" never appears in the result.
TEST_F(TestTreeMakers, IconRule) {
    const std::vector<IconCase> cases = {
        {"technology, no API icon", std::nullopt, true, "bulb.large.png", "bulb"},
        {"technology, empty API icon", "", true, "bulb.png", "bulb"},
        {"technology icon without extension", std::nullopt, true, "bulb", "bulb"},
        {"technology, API icon", "own.png", true, "bulb.png", "tech_lighting"},
        {"no technology, API icon", "own.png", false, std::nullopt, "tech_lighting"},
        {"no technology, no API icon", std::nullopt, false, std::nullopt, "tech_lighting"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "api-" + std::to_string(n++);
        auto a = catalogueAPI(id, "icon" + id, "LIGHTING");
        a->setIcon(c.apiIcon);
        // A technology of another name comes first and is passed over.
        technology(a, "Locks", std::string("lock.png"));
        if (c.withTechnology) technology(a, "LIGHTING", c.technologyIcon);
        auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier(id);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->test()->icon(), c.icon);
        // The technology is set only when one bears the name of the API class. Locks is attached
        // in all rows and must not be picked up.
        EXPECT_EQ(step->test()->technology(), c.withTechnology ? std::optional<std::string>("LIGHTING") : std::nullopt);
    }
}

TEST_F(TestTreeMakers, ResultsAreAppendedInTheHeadersOwnContext) {
    // A header of the worker's background context, while this thread's rule gives the main one.
    auto background = store().backgroundManagedObjectContext();
    std::shared_ptr<TestHeader> header;
    // Objects of the background context are created and linked inside its own block.
    background->performAndWait([&] {
        header = std::dynamic_pointer_cast<TestHeader>(background->insertNewObject(TestHeader::kEntityName));
        auto test = std::dynamic_pointer_cast<trelmo::Test>(background->insertNewObject(trelmo::Test::kEntityName));
        header->setTest(test);
    });
    // If both contexts were the same, the checks below would pass without proving where the
    // results were made.
    ASSERT_NE(store().managedObjectContext(), background);
    // No context is passed, so the call has to take it from the header.
    auto first = TestUtilities::addResultToTest(header);
    auto second = TestUtilities::addResultToTest(header);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->managedObjectContext(), background);
    EXPECT_EQ(second->managedObjectContext(), background);
    // The list keeps the order of the calls, the newest result last.
    EXPECT_EQ(header->test()->results(), (std::vector<std::shared_ptr<TestResult>>{first, second}));
    EXPECT_EQ(first->result(), std::optional<std::int64_t>(13));
    EXPECT_EQ(second->result(), std::optional<std::int64_t>(13));
    // Nothing may leak into the context that this thread would use by default.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(TestTreeMakers, ASkippedResultIsSavedThenMarked) {
    auto root = rootNamed("Root");
    ASSERT_TRUE(root);
    // The test is named by object ID here, while addResultToTest takes the header itself.
    auto result = TestUtilities::addSkippedResultToTestWithID(root->objectID());
    ASSERT_TRUE(result);
    // The object in memory already shows 11, although the save inside the call stored it with 13.
    EXPECT_EQ(result->result(), std::optional<std::int64_t>(11));
    EXPECT_EQ(result->actual(), archived(Value("Step Skipped.")));
    EXPECT_TRUE(result->currentIterationStartDate());
    EXPECT_TRUE(result->currentIterationStopDate());
    EXPECT_EQ(root->test()->results().back(), result);
    // The record is in the file with status 13; the marks wait for the next save.
    EXPECT_EQ(storedCount(TestResult::kEntityName), 1u);
    EXPECT_TRUE(context()->hasChanges());
}

TEST_F(TestTreeMakers, CustomParametersAreFoundByNameOrMade) {
    auto root = rootNamed("Root");
    ASSERT_TRUE(root);
    const auto id = root->identifier().value_or("");
    // With false as the last argument the call only looks and returns null when nothing is found.
    // Left out, as in the loop below, it makes the missing parameter.
    EXPECT_FALSE(TestUtilities::fetchParameterFor(root, TestUtilities::kParameterKindVerification, false));

    struct Case {
        std::int64_t kind;
        std::string name;
    };
    // The name is the header's identifier plus a suffix for the kind. Kind 5 has no suffix of its
    // own and ends in "(null)", yet it is made and found like the others.
    for (const auto& c : std::vector<Case>{{0, id + "-Verification"}, {1, id + "-Repeat"}, {5, id + "-(null)"}}) {
        SCOPED_TRACE(c.name);
        auto made = TestUtilities::fetchParameterFor(root, c.kind);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->name(), std::optional<std::string>(c.name));
        // A custom parameter is not linked to any test. Its name is the only tie to the header, so
        // it must be built the same way wherever it is looked up.
        EXPECT_FALSE(made->test());
        EXPECT_FALSE(context()->hasChanges());  // saved when made
        EXPECT_EQ(TestUtilities::fetchParameterFor(root, c.kind, false), made);
    }
    // One record for each of the three kinds: the repeated lookups added none.
    EXPECT_EQ(storedCount(TestAPIParameter::kEntityName), 3u);
}

struct DateCase {
    const char* zoneText;
    const char* time;  // the clock time and the zone as they show (ICU puts its own space before AM/PM)
    const char* zone;
};

TEST_F(TestTreeMakers, DateTextsInTheNodesZone) {
    // 2026-12-17 04:00:00 UTC; the local zone is Asia/Tokyo (GMT+9).
    const platform::foundation::Date date{1797480000};
    // In the rows with three or more words the last one is the offset in seconds: 19800 is 5 h 30
    // min, so 04:00 UTC shows as 9:30. A last word that is no number counts as 0 and gives GMT.
    // Rows with fewer words fall back to the local zone, even when they name another one.
    const std::vector<DateCase> cases = {
        {"Asia/Kolkata offset 19800", "9:30:00", "AM GMT+5:30"},
        {"Europe/Berlin offset 3600", "5:00:00", "AM GMT+1"},
        {"Asia/Kolkata", "1:00:00", "PM GMT+9"},
        {"Asia/Kolkata offset", "1:00:00", "PM GMT+9"},
        {"a b c d -18000", "11:00:00", "PM GMT-5"},
        {"Zone offset none", "4:00:00", "AM GMT"},
        {"", "1:00:00", "PM GMT+9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoneText);
        const auto text = TestUtilities::getStringFromDate(date, c.zoneText);
        // The leading space matters: without it "1:00:00" would also be found inside "11:00:00".
        EXPECT_NE(text.find(std::string(" ") + c.time), std::string::npos) << text;
        // Matching at the end keeps a plain "GMT" from accepting a text that goes on with an
        // offset such as "GMT+9".
        EXPECT_TRUE(text.ends_with(c.zone)) << text;
    }
    EXPECT_NE(TestUtilities::getStringFromDate(date, "Asia/Kolkata offset 19800").find("December 17, 2026"),
              std::string::npos);
}

}  // namespace
}  // namespace storetest
