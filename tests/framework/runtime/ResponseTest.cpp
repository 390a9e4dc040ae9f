/*
 * Checks Response, a value paired with an optional error, from its makers to its archived form.
 * Whether a response passes depends on the error alone: the makers decide if there is one, the
 * queries read its code, and the value is carried along unjudged. Several tests are tables whose
 * rows go through the same checks, with SCOPED_TRACE or a streamed text to name the failing row.
 */
#include <gtest/gtest.h>

#include "framework/runtime/Response.h"
#include "platform/foundation/Archive.h"

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;
using trelmo::QFError;
using trelmo::Response;

TEST(ResponseTest, MakersBuildTheErrorOnlyFromADomain) {
    struct Case {
        const char* name;
        std::optional<std::string> domain;
        std::int64_t code;
        std::optional<std::string> api;
        std::optional<std::string> desc;
        bool passes;
        Dictionary userInfo;
    };
    // The domain decides: without one, code 101, API name and text are dropped and the response
    // passes, while a domain with code 0 and no texts still fails. The user information gets a key
    // just for the texts that are given, so an absent one is not stored as null.
    const Case cases[] = {
        {"no domain drops code and description", std::nullopt, 5, std::nullopt, "text", true, {}},
        {"no domain drops the API too", std::nullopt, 101, "api", "text", true, {}},
        {"code 0 without texts still fails", "d", 0, std::nullopt, std::nullopt, false, {}},
        {"API only",
         trelmo::kResponseTrelmoDomain,
         103,
         "funcTCH001",
         std::nullopt,
         false,
         {{"api", Value("funcTCH001")}}},
        {"description only", "DomoraCert", 1, std::nullopt, "Failed", false, {{"desc", Value("Failed")}}},
        {"both",
         trelmo::kResponseTrelmoDomain,
         103,
         "x",
         "API is not implemented.",
         false,
         {{"api", Value("x")}, {"desc", Value("API is not implemented.")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r =
            Response::responseWithResponseErrorDomainWithAPI(Value("v"), c.domain, c.code, c.api, c.desc);
        EXPECT_EQ(r.response(), Value("v"));
        EXPECT_EQ(r.didPass(), c.passes);
        EXPECT_EQ(r.didFail(), !c.passes);
        // A passing row has no error to inspect. The rows that go on have a domain, which makes
        // dereferencing c.domain valid below.
        if (c.passes) continue;
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.error()->domain, *c.domain);
        EXPECT_EQ(r.error()->code, c.code);
        EXPECT_EQ(r.error()->userInfo, c.userInfo);
        EXPECT_EQ(r.errorAPI(), c.api);
        EXPECT_EQ(r.errorDescription(), c.desc);
    }
    // The short form has no API name.
    const Response shortForm = Response::responseWithResponseErrorDomain(Value(), "d", 1, "why");
    EXPECT_EQ(shortForm.errorDescription(), "why");
    EXPECT_FALSE(shortForm.errorAPI());
}

TEST(ResponseTest, QueriesLookOnlyAtTheErrorCode) {
    struct Case {
        const char* name;
        std::optional<Error> error;
        bool timedOut;
        bool notApplicable;
    };
    // 101 counts as timed out and 106 as not applicable, whatever the domain. The last row has
    // code 0, and its text about a time-out does not make didTimeout true.
    const Case cases[] = {
        {"pass", std::nullopt, false, false},
        {"101 in DomoraCert", Error("DomoraCert", 101), true, false},
        {"101 in the framework domain", Error(trelmo::kResponseTrelmoDomain, 101), true, false},
        {"101 in any domain", Error("anything", 101), true, false},
        {"106 in DomoraCert", Error("DomoraCert", 106), false, true},
        {"106 elsewhere", Error("x", 106), false, true},
        {"failure", Error("DomoraCert", 1), false, false},
        {"engine completion time-out",
         Error::withDescription("com.norvale.domoracert", 0, "Timed out waiting for completion handler"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value never decides: a failure text as value still passes without an error.
        const Response r = Response::responseWithResponseAndError(Value("FAIL"), c.error);
        EXPECT_EQ(r.didPass(), !c.error);
        EXPECT_EQ(r.didTimeout(), c.timedOut);
        EXPECT_EQ(r.isNotApplicable(), c.notApplicable);
    }
    const Response engineTimeout = Response::responseWithResponseAndError(
        Value(), Error::withDescription("com.norvale.domoracert", 0, "Timed out waiting for completion handler"));
    EXPECT_TRUE(engineTimeout.didFail());
    // The text given to Error::withDescription is not found by errorDescription; the makers tested
    // above keep theirs under desc.
    EXPECT_FALSE(engineTimeout.errorDescription());
}

TEST(ResponseTest, ArchiveRoundTripKeepsValueAndError) {
    const Value values[] = {Value(),
                            Value("text"),
                            Value(42),
                            Value(Dictionary{{"k", Value::array({1, "two", 3.5})}}),
                            Value(platform::foundation::Date{1234.5}),
                            Value(platform::foundation::Data{0, 1, 2})};
    const std::optional<Error> errors[] = {
        std::nullopt, Error("DomoraCert", 1, {{"desc", Value("Failed to pair with accessory")}}),
        Error(trelmo::kResponseTrelmoDomain, 103, {{"api", Value("a")}, {"desc", Value("d")}}), Error("d", 0)};
    // Six values with four errors make 24 pairs, among them a null value without an error and an
    // error with code 0 and no user information.
    for (const auto& value : values) {
        for (const auto& error : errors) {
            const Response original(value, error);
            const auto decoded = Response::unarchived(original.archived());
            ASSERT_TRUE(decoded) << original.description();
            EXPECT_EQ(*decoded, original) << original.description();
        }
    }
}

TEST(ResponseTest, DecodingRefusesAnythingButAnErrorUnderError) {
    // The accepted form comes first, with neither a response nor user information. It shows that
    // both may be absent, so the refusals below are due to what stands under error.
    const Value tagged = Value(Dictionary{{"$class", Value("Error")}, {"domain", Value("d")}, {"code", Value(1)}});
    ASSERT_TRUE(Response::unarchived(platform::foundation::archive(Value(Dictionary{{"error", tagged}}))));

    struct Case {
        const char* name;
        Value underError;
    };
    // The $class tag is what makes a dictionary an error: the third row has the fields but no tag.
    // With the tag, a code is still required, and user information given as text is refused.
    const Case cases[] = {
        {"text", Value("an error")},
        {"number", Value(101)},
        {"plain dictionary shaped like an error",
         Value(Dictionary{{"domain", Value("d")}, {"code", Value(1)}, {"userInfo", Value(Dictionary{})}})},
        {"another class", Value(Dictionary{{"$class", Value("Url")}, {"domain", Value("d")}, {"code", Value(1)}})},
        {"error without a code", Value(Dictionary{{"$class", Value("Error")}, {"domain", Value("d")}})},
        {"error with a text user information",
         Value(Dictionary{
             {"$class", Value("Error")}, {"domain", Value("d")}, {"code", Value(1)}, {"userInfo", Value("x")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            platform::foundation::archive(Value(Dictionary{{"response", Value("v")}, {"error", c.underError}}));
        // The archive is refused as a whole. Dropping just the bad error would turn a failed
        // response into one that passes.
        EXPECT_FALSE(Response::unarchived(bytes));
    }
    EXPECT_FALSE(Response::unarchived("not an archive"));
    // A readable archive is not enough; its root must be a dictionary.
    EXPECT_FALSE(Response::unarchived(platform::foundation::archive(Value("not a dictionary"))));
}

TEST(ResponseTest, ACopyIsIndependentOfItsSource) {
    const Response source(Value("value"), Error("d", 1));
    Response copy = source;
    copy.setResponse(Value("changed"));
    // Clearing the error makes the copy a pass, so the source still failing shows that the two do
    // not share it.
    copy.setError(std::nullopt);
    EXPECT_EQ(source.response(), Value("value"));
    EXPECT_TRUE(source.didFail());
}

TEST(ResponseTest, AutomationReturnsAreSimulatedPasses) {
    // The return is not interpreted: even a dictionary with an error entry gives the same pass,
    // with or without a domain.
    for (const Value& anything : {Value(), Value("x"), Value(Dictionary{{"error", Value(1)}})}) {
        for (const Response& r : {Response::responseWithVTMReturn(anything),
                                  Response::responseWithVTMReturnForDomain(anything, std::nullopt),
                                  Response::responseWithVTMReturnForDomain(anything, "any.domain")}) {
            EXPECT_TRUE(r.didPass());
            EXPECT_EQ(r.response(), Value("Simulator Response"));
        }
    }
}

TEST(ResponseTest, ResponseIntegerReadsThe32BitValue) {
    struct Case {
        Value value;
        std::int64_t expected;
    };
    // Text is read up to the first character that cannot belong to the number, so " -7 apples"
    // gives -7; text without a number gives 0, and too large a number stops at 2147483647. Numbers
    // lose their fraction toward zero. A wide integer keeps its low 32 bits instead of stopping at
    // the limit: 0x100000005 is 4294967301, which leaves 5.
    const Case cases[] = {
        {Value(), 0},
        {Value("abc"), 0},
        {Value("42"), 42},
        {Value(" -7 apples"), -7},
        {Value("99999999999"), 2147483647},
        {Value(3.9), 3},
        {Value(-3.9), -3},
        {Value(true), 1},
        {Value(std::int64_t{0x100000005}), 5},
        {Value(Dictionary{}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Response(c.value).responseInteger(), c.expected) << c.value.description();
    }
    EXPECT_EQ(Response(Value("text")).responseString(), Value("text"));
}

TEST(ResponseTest, TelephonyErrorsNameTheirDomain) {
    struct Case {
        std::int32_t domain;
        std::string domainText;
    };
    // Domains 0 to 2 have names; for 7 and -1 the domain of the error becomes the text (null).
    // Domain 0 still makes a failure despite its name.
    const Case cases[] = {{0, "kQFErrorDomainNoError"},
                          {1, "kQFErrorDomainPOSIX"},
                          {2, "kQFErrorDomainMach"},
                          {7, "(null)"},
                          {-1, "(null)"}};
    for (const auto& c : cases) {
        const Response r = Response::responseWithResponseAndQFError(Value(), QFError{c.domain, -22});
        ASSERT_TRUE(r.didFail()) << c.domain;
        EXPECT_EQ(r.error()->domain, c.domainText);
        EXPECT_EQ(r.error()->code, -22);
        EXPECT_TRUE(r.error()->userInfo.empty());
    }
    // The lookup itself yields no name for an unknown number; the text (null) comes in when the
    // error is built.
    EXPECT_FALSE(Response::domainFromQFErrorEnum(3));
    const Response withTexts =
        Response::responseWithResponseAndQFErrorWithAPI(Value(), QFError{1, 2}, "open", "No such file");
    EXPECT_EQ(withTexts.errorAPI(), "open");
    EXPECT_EQ(withTexts.errorDescription(), "No such file");
}

TEST(ResponseTest, DescriptionShowsValueAndError) {
    EXPECT_EQ(Response().description(), "Response Object: {\nValue: (null)\nError: (null)\n}");
    EXPECT_EQ(Response(Value("ok")).description(), "Response Object: {\nValue: ok\nError: (null)\n}");
    const Response failed(Value(1), Error("DomoraCert", 1, {{"desc", Value("Failed")}}));
    // The desc text shows twice, quoted after the code and again in the user information.
    EXPECT_EQ(failed.description(),
              "Response Object: {\nValue: 1\nError: Error Domain=DomoraCert Code=1 \"Failed\" UserInfo={\n"
              "    desc = Failed;\n}\n}");
}

TEST(ResponseTest, AutomationUserInformationKeepsOnlyTheLocalizedDescription) {
    const Dictionary info{{Error::kLocalizedDescriptionKey, Value("broken")}, {"other", Value(1)}};
    // The text moves from the localized description key to desc, where errorDescription finds it.
    // Other keys are dropped, and without that key the result is empty rather than a desc with a
    // null value.
    EXPECT_EQ(Response::convertVTMUserInfoToResponseUserInfo(info), (Dictionary{{"desc", Value("broken")}}));
    EXPECT_TRUE(Response::convertVTMUserInfoToResponseUserInfo(Dictionary{{"other", Value(1)}}).empty());
}

}  // namespace
