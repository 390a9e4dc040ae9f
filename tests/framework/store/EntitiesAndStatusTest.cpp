/*
 * Checks what the test entities and TestUtilities derive from stored codes and texts: node kinds,
 * result predicates, display names, icons, colours and an overall status. Other tests cover
 * signature texts, the stepwise lookup of API records and the search for shell characters in
 * nested values. Most of them walk a table of inputs and expected answers, so a new code or rule
 * usually means a new row. Tests that need records build them through the store fixture, while the
 * lookups by plain code or text run without a store.
 */
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestUtilities.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {
namespace {

using platform::foundation::Color;
using trelmo::TestUtilities;

class EntitiesTest : public StoreFixture {
protected:
    // Builds a header whose own status is `own` and adds one result per code in the given order,
    // so the last code becomes the last result. A null handleAs leaves that attribute unset, which
    // is a case of its own in the status table.
    std::shared_ptr<trelmo::TestHeader> withResults(std::optional<std::int64_t> own, std::vector<std::int64_t> results,
                                                    const char* handleAs = nullptr) {
        auto h = header("h", own);
        // A header made without a status may have no test. One is added only when there are
        // results to hold, so withResults(std::nullopt, {}) still covers the header without a
        // test.
        if (!h->test() && !results.empty()) h->setTest(insert<trelmo::Test>());
        for (auto code : results) {
            auto r = insert<trelmo::TestResult>();
            r->setResult(code);
            h->test()->addResultsObject(r);
        }
        if (handleAs) h->setHandleFailureAs(std::string(handleAs));
        return h;
    }
};

TEST_F(EntitiesTest, NodeKindsFromTypeBits) {
    // Bit 0 marks a group and bit 1 a step; other bits are ignored. 9 is binary 1001 and gives
    // only a group, 10 is 1010 and gives only a step, and 3 sets both. An absent type is neither.
    struct Case {
        std::optional<std::int64_t> type;
        bool group, step;
    } cases[] = {{9, true, false}, {10, false, true}, {3, true, true}, {std::nullopt, false, false}};
    for (auto& c : cases) {
        auto h = header("n");
        h->setType(c.type);
        EXPECT_EQ(h->isGroup(), c.group);
        EXPECT_EQ(h->isStep(), c.step);
    }
}

TEST_F(EntitiesTest, ResultPredicates) {
    // With no test there is nothing to judge, and the defaults are not uniform: the overall result
    // counts as passed but is not "did not fail or skip", while the last result satisfies both.
    // Callers may rely on either answer, so keep each one as it is.
    auto none = header("no test");
    EXPECT_FALSE(none->hasResults());
    EXPECT_FALSE(none->hasOverallResult());
    EXPECT_TRUE(none->didOverallResultPass());
    EXPECT_FALSE(none->overallResultDidNotFailOrSkip());
    EXPECT_TRUE(none->lastResultDidPass());
    EXPECT_FALSE(none->lastResultDidNotPassOrWarn());
    EXPECT_TRUE(none->lastResultDidNotFailOrSkip());

    // Only the last code counts for these predicates; the pass before the 7 makes no difference.
    auto last7 = withResults(0, {0, 7});
    EXPECT_TRUE(last7->hasResults());
    EXPECT_TRUE(last7->lastResultDidFailVerification());
    EXPECT_FALSE(last7->lastResultDidNotFailOrSkip());
    EXPECT_TRUE(last7->lastResultDidNotPassOrWarn());
    // Code 7 is judged differently here: the overall predicate accepts it as neither failed nor
    // skipped, whereas the last-result predicate above rejects it. The two cannot share one rule.
    auto overall7 = withResults(7, {});
    EXPECT_TRUE(overall7->overallResultDidNotFailOrSkip());
    EXPECT_TRUE(overall7->overallResultDidNotPassOrWarn());
    // The header's own 16 answers the overall questions and the result 11 answers those about the
    // last result, which shows that the two sources stay separate.
    auto warned = withResults(16, {11});
    EXPECT_TRUE(warned->didOverallResultWarn());
    EXPECT_TRUE(warned->lastResultDidSkip());
    EXPECT_FALSE(warned->overallResultDidNotPassOrWarn());

    // The setting is compared as an exact text, so one trailing space is enough to make it false,
    // as is an absent value.
    for (auto [text, expected] :
         std::vector<std::pair<std::optional<std::string>, bool>>{{"kHandleFailureAsWarning", true},
                                                                  {"kHandleFailureAsWarning ", false},
                                                                  {std::nullopt, false},
                                                                  {"kHandleFailureAsFailure", false}}) {
        auto h = header("h");
        h->setHandleFailureAs(text);
        EXPECT_EQ(h->handleFailureAsWarning(), expected) << text.value_or("(absent)");
    }
}

TEST_F(EntitiesTest, SignatureTextNamesTheParametersInOrder) {
    auto a = api("pair", "C", "1");
    EXPECT_EQ(a->getSignatureString(), "");
    // The second parameter has no type, which must not matter, because the signature joins only
    // the names with colons, in the order they were added.
    for (auto [name, type] :
         std::vector<std::pair<const char*, const char*>>{{"accessoryName", "NSString"}, {"timeout", nullptr}}) {
        auto parameter = insert<trelmo::APIParameter>();
        parameter->setName(std::string(name));
        if (type) parameter->setType(std::string(type));
        a->addParametersObject(parameter);
    }
    EXPECT_EQ(a->getSignatureString(), "accessoryName:timeout");
    // Nothing here sets the parameter's api, so this shows that adding it to the list also fills
    // in the inverse side.
    EXPECT_EQ(a->parameters()[0]->api(), a);
}

TEST(StatusNamesTest, NamesIconsAndColoursPerCode) {
    // Shared by the codes that have no colour of their own, including unknown and out-of-range
    // ones.
    const Color neutral = Color::rgb255(201, 192, 187);
    // Covers 0 to 17 plus 255 and -1, so that gaps and values outside the range are seen to fall
    // back to "unknown" and not to fail. Equal names do not imply equal icons: 1 and 7 both read
    // "failed", but only 1 has the fail icon.
    struct Case {
        std::int32_t code;
        const char* name;
        const char* upper;
        const char* capitalized;
        const char* icon;
        Color color;
    } cases[] = {
        {0, "pass", "PASS", "Pass", "pass-th.png", Color::rgb255(34, 139, 34)},
        {1, "failed", "FAILED", "Failed", "fail-th.png", Color::rgb255(255, 0, 0)},
        {2, "not scheduled", "NOT SCHEDULED", "Not Scheduled", "play_lhd.png", neutral},
        {3, "scheduled", "SCHEDULED", "Scheduled", "scheduled-th.png", neutral},
        {4, "running", "RUNNING", "Running", "scheduled-th.png", Color::rgb255(190, 190, 190)},
        {5, "paused", "PAUSED", "Paused", "scheduled-th.png", Color::rgb255(0, 191, 255)},
        {6, "error", "ERROR", "Error", "scheduled-th.png", Color::rgb255(255, 0, 0)},
        {7, "failed", "FAILED", "Failed", "scheduled-th.png", Color::rgb255(255, 0, 0)},
        {8, "timeout", "TIMEOUT", "Timeout", "scheduled-th.png", Color::rgb255(255, 165, 0)},
        {9, "stopped", "STOPPED", "Stopped", "stopped-th.png", Color::rgb255(0, 0, 255)},
        {10, "blocked", "BLOCKED", "Blocked", "scheduled-th.png", neutral},
        {11, "skip", "SKIP", "Skip", "scheduled-th.png", neutral},
        {12, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
        {13, "no status", "NO STATUS", "No Status", "scheduled-th.png", neutral},
        {14, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
        {15, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
        {16, "warning", "WARNING", "Warning", "warning-th.png", Color::rgb255(255, 165, 0)},
        {17, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
        {255, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
        {-1, "unknown", "UNKNOWN", "Unknown", "scheduled-th.png", neutral},
    };
    for (auto& c : cases) {
        EXPECT_EQ(TestUtilities::stringFromRunnableStatus(c.code), c.name) << c.code;
        EXPECT_EQ(TestUtilities::uppercaseStringFromTestStatus(c.code), c.upper) << c.code;
        EXPECT_EQ(TestUtilities::capitalizedStringFromTestStatus(c.code), c.capitalized) << c.code;
        EXPECT_EQ(TestUtilities::iconNameFromRunnableStatus(c.code), c.icon) << c.code;
        EXPECT_EQ(TestUtilities::colorFromRunnableStatus(c.code), c.color) << c.code;
    }
    // Components are stored as fractions of 255, here 139 / 255 = 0.545098, hence the comparison
    // with a tolerance.
    EXPECT_NEAR(TestUtilities::colorFromRunnableStatus(0).green, 0.545098, 1e-6);
}

class StatusFromResultsTest : public EntitiesTest {};

TEST_F(StatusFromResultsTest, FirstFailureDecidesElseWarningElseOwnStatus) {
    // A failing result is not simply copied. With own status 0, the results {16, 8} give 1, not 8;
    // with own status 12, the result 6 leaves 12. For own status 16 and result 1, handleAs decides
    // between 16 and 1. A warning without a failure gives 16, as in {0, 16, 0}. Without results
    // the own status stands, and an absent one reads as 0.
    struct Case {
        std::optional<std::int64_t> own;
        std::vector<std::int64_t> results;
        const char* handleAs;
        std::int32_t expected;
    } cases[] = {
        {16, {1}, "kHandleFailureAsWarning", 16},
        {16, {1}, "kHandleFailureAsFailure", 1},
        {12, {6}, nullptr, 12},
        {0, {0, 16, 0}, nullptr, 16},
        {0, {16, 8}, nullptr, 1},
        {4, {}, nullptr, 4},
        {std::nullopt, {}, nullptr, 0},
        {9, {0, 11, 13}, nullptr, 9},
    };
    for (auto& c : cases)
        EXPECT_EQ(TestUtilities::statusFromResultsForTest(withResults(c.own, c.results, c.handleAs)), c.expected);

    // Runs past the highest named code, 16, to show that 17 and 18 are not failures. A warning
    // does count as one here, although the status table above reports a lone 16 as a warning and
    // not as 1.
    for (std::int64_t code = 0; code <= 18; ++code) {
        auto r = insert<trelmo::TestResult>();
        r->setResult(code);
        bool failure = code == 1 || code == 6 || code == 7 || code == 8 || code == 16;
        EXPECT_EQ(TestUtilities::didTestFail(r), failure) << code;
    }
}

TEST_F(StatusFromResultsTest, ExpectedValueAndLabelColour) {
    auto h = header("step", 0);
    h->test()->setExpected(platform::foundation::Data{1, 2});
    EXPECT_EQ(TestUtilities::expectedValueForStep(h), Value(platform::foundation::Data{1, 2}));
    // The expected data stays stored, but the disabled flag takes precedence and replaces it with
    // a fixed text.
    h->test()->setVerificationDisabled(true);
    EXPECT_EQ(TestUtilities::expectedValueForStep(h), Value("Verification disabled"));
    EXPECT_TRUE(TestUtilities::expectedValueForStep(header("no test")).isNull());

    auto parameter = insert<trelmo::TestAPIParameter>();
    EXPECT_EQ(TestUtilities::nameLabelColorForParameter(parameter), Color::blackColor());
    // Having a custom input name is what switches the label from black to blue.
    parameter->setCustomInputName(std::string("input"));
    EXPECT_EQ(TestUtilities::nameLabelColorForParameter(parameter), Color::rgb255(88, 148, 221));
}

class APILookupTest : public StoreFixture {};

TEST_F(APILookupTest, FallsBackFromThreeKeysToTheNameAlone) {
    // "pair" exists only under another class and identifier, so finding it from "Engine" requires
    // falling back to the name. "read" exists three times, so that the class and the identifier
    // each make a difference.
    api("pair", "Moved", "new-id");
    auto exact = api("read", "Engine", "R1");
    api("read", "Engine", "R2");
    api("read", "Other", "R3");
    store().save();
    EXPECT_EQ(TestUtilities::fetchTestAPIWithName("read", "Engine", "R1"), exact);
    // No record has the identifier R9, so name and class decide. Both R1 and R2 fit, which is why
    // only the class is checked and not a particular record.
    EXPECT_EQ(TestUtilities::fetchTestAPIWithName("read", "Engine", "R9")->apiClass(),
              std::optional<std::string>("Engine"));
    EXPECT_EQ(TestUtilities::fetchTestAPIWithName("pair", "Engine", "old-id")->identifier(),
              std::optional<std::string>("new-id"));
    EXPECT_EQ(TestUtilities::fetchTestAPIWithName("pair", "Engine")->apiClass(), std::optional<std::string>("Moved"));
    // A quote and a percent sign have a meaning in predicate formats. As part of a name they must
    // be taken literally and simply find nothing.
    EXPECT_EQ(TestUtilities::fetchTestAPIWithName("it's 100%", "Engine"), nullptr);
}

TEST(IllegalCharactersTest, FindsShellCharactersInTextsOfCollections) {
    // The characters that count are ; | < > $ and &, wherever they stand in the text. Empty text
    // and backticks give false.
    for (auto [text, expected] : std::vector<std::pair<const char*, bool>>{{"a;b", true},
                                                                           {"x|y", true},
                                                                           {"<", true},
                                                                           {">", true},
                                                                           {"$HOME", true},
                                                                           {"a&b", true},
                                                                           {"plain-name_1", false},
                                                                           {"", false},
                                                                           {"`quoted`", false}}) {
        EXPECT_EQ(TestUtilities::containsIllegalCharacters(text), expected) << text;
    }
    using platform::foundation::Dictionary;
    // Strings are searched as array elements and dictionary values, also through nested arrays:
    // "deep|" is found three arrays down. Dictionary keys, a bare string and the members of a set
    // are not examined, so those rows give false even though they contain a listed character. The
    // number 5 is passed over without ending the search.
    struct Case {
        Value object;
        bool expected;
    } cases[] = {
        {Value::array({Value::dictionary({{"k", "a&b"}})}), true},
        {Value::dictionary({{"$key", "clean"}}), false},
        {Value("bare;text"), false},
        {Value::array({"clean", 5, Value::array({Value::array({"deep|"})})}), true},
        {Value::array({"clean", Value::dictionary({{"k", "fine"}})}), false},
        {Value::set({"in a set;"}), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(TestUtilities::checkForIllegalCharacters(c.object), c.expected) << c.object.description();
}

}  // namespace
}  // namespace storetest
