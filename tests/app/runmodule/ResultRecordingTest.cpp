// Recording a step's answer on its iteration record and verifying it against the expected value.
#include "app/run/DMResultRecording.h"

#include "app/run/DMTestInvocation.h"
#include "tests/app/runmodule/StepStoreFixture.h"

namespace runmoduletest {
namespace {

using vetrix::DMResultRecording;
using trelmo::Response;

// Adds one helper to the step store fixture: an iteration record to hand to the recording calls.
// The tests build the step, its method and any enumeration around that record, call the code
// directly without running the step, and read the outcome back from the record's fields.
class ResultRecordingTest : public StepStoreFixture {
protected:
    std::shared_ptr<trelmo::TestResult> record() {
        auto r = insert<trelmo::TestResult>();
        // The record starts at 13, the status of a match, so an expected 13 means the call left no
        // other status behind, and a 7, 8 or 1 must have been written by the call itself.
        r->setResult(13);
        return r;
    }
};

const Value kNone;  // no value stored at all
// Shared by the expected and actual side of the date row below, so the two are equal and the
// mismatch there comes from the kind alone.
const Value kDate = Value(platform::foundation::Date{1000});

// One row per pairing: the iteration's status after verification and the reason recorded.
TEST_F(ResultRecordingTest, MatchingTable) {
    // These entries hold plain UTF-8 text, not archives. An expected "On" therefore matches an
    // actual "1" through the stored text as well as "On" by name, while "0" belongs to the other
    // entry and differs.
    enumeration("Switch", {{"On", utf8("1")}, {"Off", utf8("0")}});
    struct Case {
        const char* label;
        // The label does not fix which side is which: "YES vs 1" expects 1 and records true. Go by
        // the field order, expected first, because swapping the sides can change the outcome, as
        // the number pad rows show.
        Value expected;  // kNone: no expected value stored
        Value actual;    // kNone: no actual value recorded
        std::optional<std::string> expectedType;
        std::optional<std::string> allowed;
        std::int64_t status;                     // 13: verified and matching
        // Empty together with status 7 means a mismatch recorded without a reason, which the table
        // expects for differences inside lists and dictionaries and for "6" against 5 with the
        // number pad.
        std::optional<std::string> description;  // the reason written
    };
    const std::string missing = DMResultRecording::kMissingValue;
    const std::string differ = DMResultRecording::kValuesDiffer;
    const std::string kinds = DMResultRecording::kKindsDiffer;
    // Unlike the three texts above, this is an expected type, not a reason. It lets expected text
    // match a numeric answer, "5" against 5 or 5.0, but not the reverse: expected 5 against "5"
    // still differs in kind.
    const std::string pad = DMResultRecording::kNumberPad;
    const Data bytes{1, 2, 3};
    // Equality alone is not enough to pass: equal data, sets and dates end at 7 with the kinds
    // reason, and an expected "argument-is-nil" counts as missing even when the actual text is
    // identical.
    const Case cases[] = {
        {"5 vs 5.0", Value(5.0), Value(5), "UIKeyboardTypeDefault", {}, 13, {}},
        {"5 vs 6", Value(5), Value(6), "UIKeyboardTypeDefault", {}, 7, differ},
        {"YES vs 1", Value(1), Value(true), "UIKeyboardTypeDefault", {}, 13, {}},
        {"\"5\" vs 5 without number pad", Value("5"), Value(5), "UIKeyboardTypeDefault", {}, 7, kinds},
        {"\"5\" vs 5 with number pad", Value("5"), Value(5), pad, {}, 13, {}},
        {"\"5\" vs 5.0 with number pad", Value("5"), Value(5.0), pad, {}, 13, {}},
        {"\"6\" vs 5 with number pad", Value("6"), Value(5), pad, {}, 7, {}},
        {"5 vs \"5\" with number pad", Value(5), Value("5"), pad, {}, 7, kinds},
        {"texts equal", Value("Lamp"), Value("Lamp"), "UIKeyboardTypeDefault", {}, 13, {}},
        {"texts differ", Value("Lamp"), Value("lamp"), "UIKeyboardTypeDefault", {}, 7, differ},
        {"enumeration name vs its stored text", Value("On"), Value("1"), "Picker", "Switch", 13, {}},
        {"enumeration name vs itself", Value("On"), Value("On"), "Picker", "Switch", 13, {}},
        {"enumeration name vs another value's text", Value("On"), Value("0"), "Picker", "Switch", 7, differ},
        {"lists equal", Value::array({1, Value::array({2, 3})}), Value::array({1, Value::array({2, 3})}), "List", {},
         13, {}},
        {"[1,[2,3]] vs [1,[2,4]]", Value::array({1, Value::array({2, 3})}), Value::array({1, Value::array({2, 4})}),
         "List", {}, 7, {}},
        {"[[1],2] vs [[1],3]", Value::array({Value::array({1}), 2}), Value::array({Value::array({1}), 3}), "List", {},
         7, {}},
        {"another order", Value::array({1, 2}), Value::array({2, 1}), "List", {}, 7, {}},
        {"another length", Value::array({1, 2}), Value::array({1, 2, 3}), "List", {}, 7, {}},
        {"dictionaries equal",
         Value::dictionary({{"a", "x"}, {"b", Value::array({1, Value::dictionary({{"c", 2}})})}}),
         Value::dictionary({{"a", "x"}, {"b", Value::array({1, Value::dictionary({{"c", 2}})})}}), "Dict", {}, 13,
         {}},
        {"first key differs, nested lists equal", Value::dictionary({{"a", "x"}, {"b", Value::array({1, 2})}}),
         Value::dictionary({{"a", "y"}, {"b", Value::array({1, 2})}}), "Dict", {}, 7, {}},
        {"a key missing", Value::dictionary({{"a", "x"}}), Value::dictionary({{"b", "x"}}), "Dict", {}, 7, {}},
        {"an extra key", Value::dictionary({{"a", "x"}}), Value::dictionary({{"a", "x"}, {"b", "y"}}), "Dict", {}, 7,
         {}},
        {"equal data", Value(bytes), Value(bytes), "Data", {}, 7, kinds},
        {"equal sets", Value::set({1, 2}), Value::set({1, 2}), "Set", {}, 7, kinds},
        {"equal dates", kDate, kDate, "Date", {}, 7, kinds},
        {"text vs list", Value("1"), Value::array({"1"}), "List", {}, 7, kinds},
        {"placeholder expected", Value("argument-is-nil"), Value("argument-is-nil"), "Text", {}, 7, missing},
        {"no actual value", Value("Lamp"), kNone, "Text", {}, 7, missing},
        {"no expected value: not verified", kNone, Value("Lamp"), "Text", {}, 13, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected type and the enumeration name belong to the method, not the step, so each
        // row needs a method of its own.
        auto a = api("funcTCX100", {{"funcTCX100", "NSString", 0}}, c.expectedType, c.allowed);
        auto s = step(a, {"x"});
        // A null is left unset rather than archived, so the row tests a truly absent value and not
        // a stored null. The expected value sits on the step's test, the actual one on the
        // iteration record.
        if (!c.expected.isNull()) s->test()->setExpected(archived(c.expected));
        auto r = record();
        if (!c.actual.isNull()) r->setActual(archived(c.actual));
        // The answer has a value: only the stored values decide.
        DMResultRecording::handleVerificationForTest(s, r, Response(Value("answer")), a);
        EXPECT_EQ(r->result(), c.status);
        // Compares optionals, so a row without a reason requires the field to be unset; an empty
        // text would fail.
        EXPECT_EQ(r->errorDescription(), c.description);
    }
}

// An answer without a value where a value is expected fails verification without a reason.
TEST_F(ResultRecordingTest, AnswerWithoutValue) {
    auto a = api("funcTCX101", {{"funcTCX101", "NSString", 0}}, std::string("Text"));
    auto s = step(a, {"x"});
    // Expected and actual are both "Lamp" and would match, so the 7 below can come only from the
    // answer.
    s->test()->setExpected(archived(Value("Lamp")));
    // Covers both forms: no response at all, and a response that carries no value.
    for (const auto& answer : {std::optional<Response>(), std::optional<Response>(Response())}) {
        // A new record for each form starts at 13 again, so the first form's 7 cannot satisfy the
        // second check.
        auto r = record();
        r->setActual(archived(Value("Lamp")));
        DMResultRecording::handleVerificationForTest(s, r, answer, a);
        EXPECT_EQ(r->result(), 7);
        EXPECT_FALSE(r->errorDescription());
    }
}

TEST_F(ResultRecordingTest, ErrorsRecorded) {
    using platform::foundation::Error;
    struct Case {
        Error error;
        std::int64_t status;
        // An empty field must stay unset on the record. The second row has no "api" entry and so
        // expects no API name, though its description, domain and code are kept.
        std::optional<std::string> description, api, domain;
        std::optional<std::int64_t> code;
    };
    // Code 101 gives status 8 in both domains, and the other codes here give 1. The details are
    // copied just for the first domain: the last two rows carry codes 101 and 100, yet expect no
    // code or domain on the record.
    const Case cases[] = {
        {Error{"DomoraCert", 101, {{"desc", Value("Timed out")}, {"api", Value("funcTCX1")}}}, 8, "Timed out",
         "funcTCX1", "DomoraCert", 101},
        {Error{"DomoraCert", 1, {{"desc", Value("Failed")}}}, 1, "Failed", {}, "DomoraCert", 1},
        {Error{"DomoraCert", 106, {{"desc", Value("Not applicable")}}}, 1, "Not applicable", {}, "DomoraCert", 106},
        {Error{"com.norvale.Trelmo", 101, {}}, 8, {}, {}, {}, {}},
        {Error{"com.norvale.Trelmo", 100, {}}, 1, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.code);
        auto r = record();
        // The response holds a value as well as the error, which shows that a value does not keep
        // the error from being recorded.
        DMResultRecording::updateErrorStatusForTest(r, Response(Value("value"), c.error));
        EXPECT_EQ(r->result(), c.status);
        EXPECT_EQ(r->errorDescription(), c.description);
        EXPECT_EQ(r->errorAPI(), c.api);
        EXPECT_EQ(r->errorDomain(), c.domain);
        EXPECT_EQ(r->errorCode(), c.code);
    }
}

// Without an enumeration every kind of value is kept; null clears the actual value.
TEST_F(ResultRecordingTest, ActualValuesOfEveryKind) {
    // Recording accepts more kinds than matching does: data, dates and sets are stored here,
    // although the matching table rejects them even when equal.
    const Value values[] = {Value(5),
                            Value(true),
                            Value("text"),
                            Value::array({1, "two"}),
                            Value::dictionary({{"k", 1}}),
                            Value(Data{1, 2}),
                            kDate,
                            Value::set({"a"}),
                            Value(platform::foundation::Url{"https://example.invalid/x"})};
    for (const auto& value : values) {
        SCOPED_TRACE(value.description());
        auto r = record();
        DMResultRecording::updateActualValueInTestResult(r, Response(value), std::nullopt);
        // Stops the test if nothing was stored, since the next line decodes the data.
        ASSERT_TRUE(r->actual());
        EXPECT_EQ(unarchived(r->actual()), value);
    }
    auto r = record();
    // An earlier value is put in first, so finding none afterwards proves that the call cleared
    // it.
    r->setActual(archived(Value("earlier")));
    DMResultRecording::updateActualValueInTestResult(r, Response(), std::nullopt);
    EXPECT_FALSE(r->actual());
}

// Through an enumeration: an archived number equal to the answer, or UTF-8 text equal to the
// answer or to a number's text; an archived text is passed over; no match leaves the record.
TEST_F(ResultRecordingTest, ActualValuesThroughAnEnumeration) {
    // Two entries are archives and two are plain text, to exercise both ways of reading a stored
    // value. The archived text "7" comes first, so answer 7 has to get past it to reach "Seven",
    // and answer "7" finds no match.
    enumeration("States", {{"Archived text", archived(Value("7"))},
                           {"Seven", archived(Value(7))},
                           {"Open", utf8("open")},
                           {"Eight", utf8("8")}});
    struct Case {
        Value answer;
        std::optional<std::string> enumerationName;
        Value recorded;  // null: `actual` left as it was
    };
    // What gets recorded is the entry's stored value, not its name or the answer: 8 matches the
    // text "8" and is recorded as text. An unknown enumeration name leaves the record alone,
    // unlike passing no name, which records the answer as it is.
    const Case cases[] = {
        {Value(7), "States", Value(7)},
        {Value(7.0), "States", Value(7)},
        {Value("open"), "States", Value("open")},
        {Value(8), "States", Value("8")},
        {Value("8"), "States", Value("8")},
        {Value("7"), "States", Value()},
        {Value("closed"), "States", Value()},
        {Value(9), "States", Value()},
        {Value(7), "NoSuchEnumeration", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.description());
        auto r = record();
        // This marker tells an untouched record from a cleared or overwritten one.
        r->setActual(archived(Value("before")));
        DMResultRecording::updateActualValueInTestResult(r, Response(c.answer), c.enumerationName);
        const Value stored = unarchived(r->actual());
        if (c.recorded.isNull()) {
            EXPECT_EQ(stored, Value("before"));
        } else {
            // Checks the kind separately, so that a number 8 recorded in place of the text "8" is
            // caught however values compare.
            EXPECT_EQ(stored.kind() == Value::Kind::Text, c.recorded.kind() == Value::Kind::Text);
            EXPECT_EQ(stored, c.recorded);
        }
    }
}

}  // namespace
}  // namespace runmoduletest
