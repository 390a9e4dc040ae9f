// Invocation of a step's operation by name: the conversions of stored texts, the placing of
// arguments, enumerations, and the paths on which no operation runs.
#include "app/run/DMTestInvocation.h"

#include "platform/foundation/Formatters.h"
#include "tests/app/runmodule/StepStoreFixture.h"

namespace runmoduletest {
namespace {

using vetrix::DMTestInvocation;
using vetrix::VTDDomora;

// Runs each stored text through the conversion for its declared type. Absent text (nullopt) and
// empty text are separate cases: for NSString the first gives null and the second an empty string.
TEST(TestInvocationConversionTest, StoredTextsByDeclaredType) {
    struct Case {
        const char* type;
        std::optional<std::string> text;
        Value expected;
    };
    const std::string hello = "hello";
    // BOOL is true for the exact text "YES" and otherwise false, even for the nil marker. NSArray
    // splits at each comma without trimming, so "a,b,,d" has four elements and "" has one empty
    // element. NSDictionary also takes a JSON array at the top level, but not a bare number.
    // NSNumber must use the whole text, so "12ab" and " 12" give null. For CGRect the text passes
    // through unchanged.
    const Case cases[] = {
        {"BOOL", "YES", Value(true)},
        {"BOOL", "yes", Value(false)},
        {"BOOL", "1", Value(false)},
        {"BOOL", "argument-is-nil", Value(false)},
        {"BOOL", std::nullopt, Value(false)},
        {"NSString", "Lamp", Value("Lamp")},
        {"NSString", "", Value("")},
        {"NSString", "argument-is-nil", Value()},
        {"NSString", std::nullopt, Value()},
        {"NSArray", "a,b,,d", Value::array({"a", "b", "", "d"})},
        {"NSArray", " a , b", Value::array({" a ", " b"})},
        {"NSArray", "", Value::array({""})},
        {"NSArray", std::nullopt, Value()},
        {"NSDictionary", R"({"key": 1})", Value::dictionary({{"key", 1}})},
        {"NSDictionary", R"([1, "two"])", Value::array({1, "two"})},
        {"NSDictionary", "not json", Value()},
        {"NSDictionary", "5", Value()},
        {"NSDictionary", "", Value()},
        {"NSNumber", "12", Value(12)},
        {"NSNumber", "2.5", Value(2.5)},
        {"NSNumber", "-3", Value(-3)},
        {"NSNumber", "12ab", Value()},
        {"NSNumber", " 12", Value()},
        {"NSNumber", "argument-is-nil", Value()},
        {"NSNumber", "", Value()},
        {"NSNumber", std::nullopt, Value()},
        {"NSData", "aGVsbG8=", Value(Data(hello.begin(), hello.end()))},
        {"NSData", "not base64!", Value()},
        {"NSData", std::nullopt, Value()},
        {"CGRect", "{0, 0}", Value("{0, 0}")},
        {"CGRect", std::nullopt, Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <" + c.text.value_or("(none)") + ">");
        const Value got = DMTestInvocation::convertParameterValue(c.text, c.type);
        // The kind is compared separately, so a row does not depend on how == treats values of
        // different kinds, such as true and 1.
        EXPECT_EQ(got.kind(), c.expected.kind()) << got.description();
        EXPECT_EQ(got, c.expected) << got.description();
    }
}

// A number is read in the current locale, as the user typed it there.
TEST(TestInvocationConversionTest, NumbersInTheCurrentLocale) {
    // The override lasts beyond this test unless it is put back below. The checks in between are
    // EXPECT and not ASSERT, because a failed ASSERT would return before the restore.
    auto previous = platform::foundation::locale::setLocaleOverride(std::string("de_DE"));
    EXPECT_EQ(DMTestInvocation::convertParameterValue(std::string("2,5"), "NSNumber"), Value(2.5));
    // In German the dot groups thousands and the comma starts the decimals, so this text reads as
    // 1234.5.
    EXPECT_EQ(DMTestInvocation::convertParameterValue(std::string("1.234,5"), "NSNumber"), Value(1234.5));
    // Only the reading as 2.5 is ruled out; what the text does give in this locale is left open.
    EXPECT_NE(DMTestInvocation::convertParameterValue(std::string("2.5"), "NSNumber"), Value(2.5));
    platform::foundation::locale::setLocaleOverride(previous);
    // The same text stops being 2.5 once the override is undone, so the locale is looked up at
    // each conversion. This needs a restored locale whose decimal sign is not the comma.
    EXPECT_NE(DMTestInvocation::convertParameterValue(std::string("2,5"), "NSNumber"), Value(2.5));
}

// Adds a fake that writes down each call in the fields below, which a test reads once invoke has
// returned. The fields start fresh with each test, but within a test `calls` adds up while `seen`
// and `engineAtCall` keep the last call only.
class TestInvocationTest : public StepStoreFixture {
protected:
    // Enters a fake that keeps what it was called with and answers `answer`.
    void recordingFake(const std::string& selector, std::optional<trelmo::Response> answer = trelmo::Response()) {
        // The answer is captured by value, so every call returns the same one. Without a second
        // argument it is a default Response, which counts as passed.
        fake(selector, [this, answer](VTDDomora& engine, const vetrix::EngineOperations::Arguments& arguments) {
            ++calls;
            seen = arguments;
            // The engine's fields are copied while the operation runs, since a look after the call
            // would not show what the operation itself saw.
            engineAtCall = {engine.accessoryName(), engine.accessorySearchName(), engine.deviceId()};
            return answer;
        });
    }
    std::optional<trelmo::Response> invoke(const std::shared_ptr<trelmo::TestHeader>& header,
                                           const std::shared_ptr<trelmo::API>& api) {
        // The API goes in by object ID, which keeps apart records that share a name and
        // identifier, as several do in the 103 test.
        return DMTestInvocation::invokeTest(header, api->objectID(), VTDDomora::sharedPointer());
    }

    int calls = 0;
    vetrix::EngineOperations::Arguments seen;
    std::vector<std::optional<std::string>> engineAtCall;
};

// A parameter's `index` says both which stored entry holds its text and which argument it fills,
// whatever its place in the parameter list; a missing entry gives null.
TEST_F(TestInvocationTest, ArgumentsPlacedByIndex) {
    const std::string selector = "funcTCX001:password:toHome:withTimeout:";
    recordingFake(selector);
    auto a = api("funcTCX001",
                 {{"funcTCX001", "NSString", 0}, {"password", "NSString", 1}, {"toHome", "NSString", 3},
                  {"withTimeout", "NSNumber", 2}});
    // The selector follows the list order and not the indexes: withTimeout comes last although its
    // index is 2. If this string differed from the fake's selector, the calls below would not
    // reach the fake.
    ASSERT_EQ(a->getSignatureString(), selector);
    // withTimeout has index 2, so it reads "60" and fills the third argument with the number 60;
    // toHome has index 3, so it reads "Home" and fills the fourth. Going by list position would
    // swap the two texts, and "Home" would not convert to a number.
    auto s = step(a, {"Lamp", "11122333", "60", "Home"});
    auto answer = invoke(s, a);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->didPass());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, (std::vector<Value>{Value("Lamp"), Value("11122333"), Value(60), Value("Home")}));

    // Two entries only: the later arguments are null.
    auto shorter = step(a, {"Lamp", "argument-is-nil"});
    // The second argument is null for another reason than the last two: its entry exists but holds
    // the nil marker.
    ASSERT_TRUE(invoke(shorter, a));
    EXPECT_EQ(seen, (std::vector<Value>{Value("Lamp"), Value(), Value(), Value()}));
}

// The engine's accessory of an earlier step never reaches the next one.
TEST_F(TestInvocationTest, EngineAccessoryFieldsClearedAtEveryCall) {
    const std::string selector = "funcTCX002:password:toHome:withTimeout:";
    recordingFake(selector);
    auto a = api("funcTCX002", fourArguments("funcTCX002"));
    auto s = step(a, {"Lamp", "1", "Home", "60"});
    // The test relies on this being the same engine that invoke passes on through sharedPointer.
    auto& engine = VTDDomora::sharedInstance();
    // The fields are set again in the second round, so clearing them only at the first call would
    // be noticed.
    for (int round = 0; round < 2; ++round) {
        engine.setAccessoryName(std::string("Earlier lamp"));
        engine.setAccessorySearchName(std::string("Earlier search"));
        engine.setDeviceId(std::string("AA:BB"));
        ASSERT_TRUE(invoke(s, a));
        EXPECT_EQ(engineAtCall, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt}));
    }
    EXPECT_EQ(calls, 2);
}

// A stored name from an enumeration is replaced by its value: its text, or its number for a
// number parameter.  The manager takes the first enumeration of a name; a name no value has, or
// an enumeration that does not exist, leaves the converted text.
TEST_F(TestInvocationTest, EnumerationValuesAsTextAndAsNumber) {
    const std::string selector = "funcTCX003:mode:level:other:";
    recordingFake(selector);
    enumeration("Modes", {{"Heat", utf8("heat-mode")}, {"Cool", utf8("cool-mode")}});
    // "Bad" has a value that is no number, for the case in which the name is found but its text
    // cannot be converted.
    enumeration("Levels", {{"High", utf8("3")}, {"Bad", utf8("x3")}});
    enumeration("Levels", {{"High", utf8("9")}});  // a later one of the same name
    auto a = api("funcTCX003",
                 {{"funcTCX003", "NSString", 0}, {"mode", "NSString", 1}, {"level", "NSNumber", 2},
                  {"other", "NSNumber", 3}});
    struct Case {
        std::vector<std::optional<std::string>> values;
        std::vector<std::optional<std::string>> allowed;
        std::vector<Value> expected;
    };
    // In the first row "High" becomes 3, from the first "Levels" and not 9 from the later one, and
    // "Bad" becomes null because "x3" is no number. In the second row "Dry" and "7" are not names
    // in their enumerations and "4" refers to an enumeration that does not exist, so all three
    // keep their own converted values. In the third row no enumeration is named, so "Heat" stays
    // text and "High" read as a number is null.
    const Case cases[] = {
        {{"x", "Heat", "High", "Bad"}, {std::nullopt, "Modes", "Levels", "Levels"},
         {Value("x"), Value("heat-mode"), Value(3), Value()}},
        {{"x", "Dry", "7", "4"}, {std::nullopt, "Modes", "Levels", "NoSuchEnumeration"},
         {Value("x"), Value("Dry"), Value(7), Value(4)}},
        {{"x", "Heat", "High", "2"}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {Value("x"), Value("Heat"), Value(), Value(2)}},
    };
    for (const auto& c : cases) {
        auto s = step(a, c.values, c.allowed);
        ASSERT_TRUE(invoke(s, a));
        EXPECT_EQ(seen, c.expected);
    }
}

// No operation runs on these paths, and each answers a failed 103 Response naming the API.
TEST_F(TestInvocationTest, PathsWithoutAnOperationAnswer103) {
    // The registered selector belongs to funcTCX004 only. The API funcTCX999 therefore fails at
    // the selector, while the records with bad indexes get past it and fail at the index.
    recordingFake("funcTCX004:password:toHome:withTimeout:");
    auto unknown = api("funcTCX999", fourArguments("funcTCX999"));
    // Index 4 is one past the last of the four arguments. Its step below has five texts, so entry
    // 4 exists and the failure comes from the argument's place alone.
    auto beyond = api("funcTCX004", {{"funcTCX004", "NSString", 0}, {"password", "NSString", 1},
                                     {"toHome", "NSString", 2}, {"withTimeout", "NSNumber", 4}});
    auto negative = api("funcTCX004", {{"funcTCX004", "NSString", -1}, {"password", "NSString", 1},
                                       {"toHome", "NSString", 2}, {"withTimeout", "NSNumber", 3}});
    // A missing index is an error of its own; it is not replaced by 0 or by the place in the list.
    auto noIndex = api("funcTCX004", {{"funcTCX004", "NSString", 0}, {"password", "NSString", std::nullopt},
                                      {"toHome", "NSString", 2}, {"withTimeout", "NSNumber", 3}});
    auto known = api("funcTCX004", fourArguments("funcTCX004"));
    struct Case {
        const char* label;
        std::function<std::optional<trelmo::Response>()> call;
        const char* value;
        const char* description;
    };
    // The lambdas refer to the records above, which live until the loop is done, and they build
    // their steps only when called. The last two rows call invokeTestWithAPI directly, because
    // invoke reads the API's object ID and so cannot take a null API, and it passes the shared
    // engine every time.
    const std::vector<Case> cases = {
        {"unknown selector", [&] { return invoke(step(unknown, {"a", "b", "c", "1"}), unknown); },
         "Unable to get method signature..", "Cannot get method signature."},
        {"index beyond the arguments", [&] { return invoke(step(beyond, {"a", "b", "c", "1", "2"}), beyond); },
         "Parameter index out of range.",
         "Parameter withTimeout has no place among the operation's 4 arguments."},
        {"negative index", [&] { return invoke(step(negative, {"a", "b", "c", "1"}), negative); },
         "Parameter index out of range.",
         "Parameter funcTCX004 has no place among the operation's 4 arguments."},
        {"no index", [&] { return invoke(step(noIndex, {"a", "b", "c", "1"}), noIndex); },
         "Parameter index out of range.", "Parameter password has no place among the operation's 4 arguments."},
        {"no service",
         [&] { return DMTestInvocation::invokeTestWithAPI(step(known, {"a"}), known, nullptr); },
         "No device target for service.", "API is not implemented."},
        {"no API record",
         [&] { return DMTestInvocation::invokeTestWithAPI(step(known, {"a"}), nullptr, VTDDomora::sharedPointer()); },
         "No API record for the step.", "API is not implemented."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto answer = c.call();
        // These two checks stop the test before the empty optional or a missing error would be
        // dereferenced below.
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->didFail());
        EXPECT_EQ(answer->error()->code, 103);
        EXPECT_EQ(answer->error()->domain, trelmo::kResponseTrelmoDomain);
        EXPECT_EQ(answer->response(), Value(c.value));
        EXPECT_EQ(answer->errorDescription(), std::optional<std::string>(c.description));
        // That row passes a null API, so there is no record for the response to carry.
        if (std::string(c.label) != "no API record") {
            EXPECT_TRUE(answer->errorAPI());
        }
    }
    // The count covers all rows together, so a single call in any of them would show here.
    EXPECT_EQ(calls, 0);
}

// An operation that runs and answers nothing hands nothing back.
TEST_F(TestInvocationTest, AnOperationAnsweringNothing) {
    // The explicit nullopt replaces the default passing Response, so the fake runs and returns an
    // empty optional.
    recordingFake("funcTCX005:", std::nullopt);
    auto a = api("funcTCX005", {{"funcTCX005", "NSString", 0}});
    // The result is empty and not a failed 103 Response as in the test above. The count of 1 shows
    // that the operation did run.
    EXPECT_FALSE(invoke(step(a, {"x"}), a));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace runmoduletest
