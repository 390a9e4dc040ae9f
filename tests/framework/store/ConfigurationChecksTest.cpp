/*
 * Checks how TestUtilities judges and fills in test steps. The first group asks whether a step
 * still holds the placeholder text, which step of a list to name for that, and whether a list uses
 * restricted APIs. The second group sends a custom input through the parameters bound to it: a
 * verification parameter changes the expected value of its step, a repeat parameter changes the
 * iterations of its node, and a step parameter takes the text as its own value. Both fixtures make
 * their catalogue records in SetUp, and in the table tests SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include "tests/framework/store/CatalogueFixture.h"

namespace storetest {
namespace {

using trelmo::TestAPIParameter;
using trelmo::TestHeader;
using HeaderList = std::vector<std::shared_ptr<TestHeader>>;
using CustomInput = TestUtilities::CustomInput;

// The text of a value that nobody has filled in yet. Parameters hold it as plain text, expected
// values hold it archived.
const Value kPlaceholder("argument-is-nil");

class ConfigurationChecks : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // Parameters: a typed required one, a typed optional one and an untyped one.
        configured = catalogueAPI("api-cfg", "configure", "Lighting",
                                  {{"target", "NSString"},
                                   {"note", "NSString", std::nullopt, std::nullopt, std::nullopt, true},
                                   {"raw", std::nullopt}});
    }
    // A step of "api-cfg" whose parameters hold `values` (in the API's order and names).
    std::shared_ptr<TestHeader> configStep(const std::vector<std::string>& values,
                                           std::vector<std::string> names = {"target", "note", "raw"}) {
        auto h = node("step", std::string("api-cfg"));
        // Fewer values than names make a shorter parameter list. There must not be more values
        // than names, since both are read with the same index.
        for (std::size_t i = 0; i < values.size(); ++i) testParameter(h, names[i], values[i]);
        return h;
    }
    std::shared_ptr<trelmo::API> configured;
};

struct NeedCase {
    const char* label;
    std::vector<std::string> values;
    std::vector<std::string> names;
    bool disabled;
    // Nothing means that the step has no expected value at all; the row that does not decode sets
    // raw characters instead of an archive.
    std::optional<Data> expected;
    bool verificationDisabled;
    // False passes a null API, which leaves the parameters unchecked but not the expected value.
    bool withAPI;
    bool needs;
};

// An enabled step needs configuration for either of two reasons: a parameter that the API has as
// typed and required holds the placeholder, or the expected value decodes to exactly the
// placeholder while verification is on. Values are matched with the API's parameters by name, so
// in the mismatch row the placeholder under other counts for nothing. A list that merely contains
// the placeholder does not count either.
TEST_F(ConfigurationChecks, WhetherAStepNeedsConfiguration) {
    const std::vector<std::string> api = {"target", "note", "raw"};
    const auto placeholder = archived(kPlaceholder);
    const std::vector<NeedCase> cases = {
        {"all set", {"a", "b", "c"}, api, false, std::nullopt, false, true, false},
        {"required parameter is the placeholder", {"argument-is-nil", "b", "c"}, api, false, std::nullopt, false, true,
         true},
        {"disabled step", {"argument-is-nil", "b", "c"}, api, true, placeholder, false, true, false},
        {"placeholder expected value", {"a", "b", "c"}, api, false, placeholder, false, true, true},
        {"placeholder expected value, verification off", {"a", "b", "c"}, api, false, placeholder, true, true, false},
        {"placeholder expected value, no API", {"a", "b", "c"}, api, false, placeholder, false, false, true},
        {"required placeholder, no API", {"argument-is-nil", "b", "c"}, api, false, std::nullopt, false, false, false},
        {"optional parameter is the placeholder", {"a", "argument-is-nil", "c"}, api, false, std::nullopt, false, true,
         false},
        {"untyped parameter is the placeholder", {"a", "b", "argument-is-nil"}, api, false, std::nullopt, false, true,
         false},
        {"shorter test parameter list", {}, api, false, std::nullopt, false, true, false},
        {"name mismatch", {"argument-is-nil", "b", "c"}, {"other", "note", "raw"}, false, std::nullopt, false, true,
         false},
        {"expected value that does not decode", {"a", "b", "c"}, api, false, plain("argument-is-nil"), false, true,
         false},
        {"expected value of another text", {"a", "b", "c"}, api, false, archived(Value("on")), false, true, false},
        {"expected value of a list", {"a", "b", "c"}, api, false, archived(Value::array({kPlaceholder})), false, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto h = configStep(c.values, c.names);
        h->setDisabled(c.disabled);
        h->test()->setExpected(c.expected);
        h->test()->setVerificationDisabled(c.verificationDisabled);
        EXPECT_EQ(TestUtilities::parametersRequireConfiguration(h, c.withAPI ? configured : nullptr), c.needs);
    }
}

TEST_F(ConfigurationChecks, TheFirstNeedyStepOfAListIsNamed) {
    auto ready = configStep({"a", "b", "c"});
    auto needyFirst = configStep({"argument-is-nil", "b", "c"});
    auto needySecond = configStep({"argument-is-nil", "b", "c"});
    // Both needy steps share one API, so the answer is the same whichever comes first: the API's
    // display text wins over the step's own name, even one set by hand.
    needySecond->setName(std::string("second"));
    auto groupOnly = node("group", std::nullopt, 9);
    EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({groupOnly, ready, needyFirst, needySecond}),
              std::optional<std::string>("configure display"));
    EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({needySecond, needyFirst}),
              std::optional<std::string>("configure display"));
    EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({groupOnly, node("other group", std::nullopt, 9)}),
              std::nullopt);
    EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({ready}), std::nullopt);
    EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({}), std::nullopt);
}

struct NamingCase {
    const char* label;
    std::optional<std::string> apiIdentifier;  // "api-cfg", "api-blank" (no display) or missing
    std::optional<std::string> stepName;
    std::optional<std::string> apiName;
    std::string answer;
};

// The name is looked for in order: the API's display, the step's name, the test's API name, and
// last Untitled Test. Empty text counts as missing, so an empty step name with the API name gone
// answers gone.
TEST_F(ConfigurationChecks, ANeedyStepWithoutAnAPIDisplayIsStillNamed) {
    auto blank = catalogueAPI("api-blank", "blank", "Lighting");
    blank->setDisplay(std::string(""));
    const std::vector<NamingCase> cases = {
        {"API with display", "api-cfg", "Step", "configure", "configure display"},
        {"API missing", "api-gone", "Step", "gone", "Step"},
        {"API without display", "api-blank", "Step", "blank", "Step"},
        {"no apiIdentifier", std::nullopt, "Step", "gone", "Step"},
        {"API missing, no step name", "api-gone", std::nullopt, "gone", "gone"},
        {"API missing, empty step name", "api-gone", "", "gone", "gone"},
        {"nothing to name it by", "api-gone", std::nullopt, std::nullopt, "Untitled Test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto h = node("x", c.apiIdentifier);
        h->setName(c.stepName);
        h->test()->setApiName(c.apiName);
        // The parameters cannot be judged without an API, so the expected value is what makes
        // every row needy.
        h->test()->setExpected(archived(kPlaceholder));
        EXPECT_EQ(TestUtilities::testsInArrayRequireConfiguration({h}), std::optional<std::string>(c.answer));
    }
}

TEST_F(ConfigurationChecks, AStoredTreeNeedsConfigurationUntilItsPlaceholderIsFilled) {
    const auto rootIdentifier = TestUtilities::createNewRootTestHeaderWithName("Tree");
    auto root = store().fetchTestHeadersForRootIdentifier(rootIdentifier).value().front();
    // The new step takes its parameters from the API. Nothing here writes the placeholder, yet the
    // first check answers true, so the creation has put it in for target, which has no default
    // value.
    auto step = TestUtilities::createNewTestHeaderForAPIWithIdentifier("api-cfg");
    ASSERT_TRUE(step);
    step->setParentid(root->identifier());
    step->setRootIdentifier(rootIdentifier);
    step->setIndex(1);
    store().save();
    EXPECT_TRUE(TestUtilities::testWithRootIdentifierRequireConfiguration(rootIdentifier));
    // The front parameter is target, the one that is typed and required; filling it is enough,
    // since note is optional and raw is untyped.
    step->test()->testAPIParameters().front()->setValue(std::string("lamp"));
    store().save();
    EXPECT_FALSE(TestUtilities::testWithRootIdentifierRequireConfiguration(rootIdentifier));
    // An unknown root is answered with false, not with an error.
    EXPECT_FALSE(TestUtilities::testWithRootIdentifierRequireConfiguration("no-such-root"));
}

struct RestrictedCase {
    const char* label;
    std::vector<std::optional<std::string>> steps;  // API identifiers of the steps; a group for "group"
    bool restricted;
};

// One step is enough to restrict a list. A step passes just when its API is found and the flag
// there is explicitly true; an unset flag, a missing API and a missing identifier all count as
// restricted.
TEST_F(ConfigurationChecks, RestrictedAPIs) {
    catalogueAPI("api-allowed", "allowed", "Lighting")->setNonInternalAllowed(true);
    catalogueAPI("api-refused", "refused", "Lighting")->setNonInternalAllowed(false);
    catalogueAPI("api-unset", "unset", "Lighting");
    const std::vector<RestrictedCase> cases = {
        {"allowed", {"api-allowed"}, false},
        {"refused", {"api-allowed", "api-refused"}, true},
        {"flag unset", {"api-unset"}, true},
        {"missing API", {"api-gone"}, true},
        {"no apiIdentifier", {std::nullopt}, true},
        {"groups are not looked at", {"group"}, false},
        {"empty list", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HeaderList list;
        // The text group is a marker of this table, not an API identifier: it makes a group node,
        // while nothing makes a step without an identifier.
        for (auto& id : c.steps)
            list.push_back(id == std::optional<std::string>("group") ? node("g", std::nullopt, 9) : node("s", id));
        EXPECT_EQ(TestUtilities::testsInArrayContainZykRestrictedApis(list), c.restricted);
    }
}

// b differs from a in the last argument of node, 3 instead of 2, and is left out although its
// index 1 is the lowest. c and a come back by index, 3 before 5, not in the order they were made.
TEST_F(ConfigurationChecks, HeadersForCustomInputsAreTheNotScheduledOnesByIndex) {
    auto a = node("a", std::nullopt, 10, 2);
    a->setIndex(5);
    auto b = node("b", std::nullopt, 10, 3);
    b->setIndex(1);
    auto c = node("c", std::nullopt, 9, 2);
    c->setIndex(3);
    auto headers = TestUtilities::allTestHeadersForCustomInputs();
    ASSERT_TRUE(headers);
    EXPECT_EQ(*headers, (HeaderList{c, a}));
}

// --- Custom inputs ---------------------------------------------------------------------------

class CustomInputs : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // One API per expected type, named after it, so a row picks its conversion by the type's
        // name: UISwitch leads to api-UISwitch.
        for (const char* type : {"UISwitch", "NSNumber", "UIKeyboardTypeNumberPad", "NSString", "UITextField",
                                 "UIKeyboardTypePhonePad", "UIPickerView", "UIDatePicker"})
            catalogueAPI(std::string("api-") + type, std::string("check ") + type, "Lighting", {}, std::string(type));
        // Two values share the display Auto to show which one wins, cool has no data, and the
        // other data is partly raw and partly archived.
        enumeration("Modes", {{"auto1", "Auto", plain("1")},
                              {"auto2", "Auto", archived(Value(2))},
                              {"cool", "Cool", std::nullopt},
                              {"heat", "Heat", plain("3")}});
        store().save();  // the verification update reads the catalogue from the secondary context
    }
    // A member, so it is in place before SetUp runs and lasts until after TearDown.
    testsupport::MainQueueThread mainQueue;  // the secondary context's queue
};

struct VerificationCase {
    const char* label;
    const char* expectedType;
    Value input;
    std::optional<Value> expected;  // nothing: the earlier expected value stays
};

// The API's expected type decides the conversion. A switch is true for exactly YES and false for
// other text; number text must be a number to its end, so 42abc changes nothing; the text types
// accept UTF-8 data. A picker compares the input with display and name and stores the name: Auto
// matches auto1 and auto2, and the later one, auto2, is kept.
TEST_F(CustomInputs, VerificationInputsSetTheBoundStepsExpectedValue) {
    const std::vector<VerificationCase> cases = {
        {"switch YES", "UISwitch", Value("YES"), Value(true)},
        {"switch other text", "UISwitch", Value("yes"), Value(false)},
        {"switch YES as data", "UISwitch", Value(plain("YES")), Value(true)},
        {"number", "NSNumber", Value("42"), Value(42)},
        {"number with grouping", "NSNumber", Value("1,500.5"), Value(1500.5)},
        {"number pad", "UIKeyboardTypeNumberPad", Value("7"), Value(7)},
        {"not a number", "NSNumber", Value("forty"), std::nullopt},
        {"number followed by text", "NSNumber", Value("42abc"), std::nullopt},
        {"text", "NSString", Value("hello"), Value("hello")},
        {"text field", "UITextField", Value("hello"), Value("hello")},
        {"phone pad", "UIKeyboardTypePhonePad", Value("0123"), Value("0123")},
        {"text as UTF-8 data", "NSString", Value(plain("gr\xc3\xbc\xc3\x9f")), Value("gr\xc3\xbc\xc3\x9f")},
        {"text as other data", "NSString", Value(plain("\xff")), std::nullopt},
        {"picker: the last match decides", "UIPickerView", Value("Auto"), Value("auto2")},
        {"picker: by name", "UIPickerView", Value("heat"), Value("heat")},
        {"picker: a value without data", "UIPickerView", Value("Cool"), std::nullopt},
        {"picker: no match", "UIPickerView", Value("Dry"), std::nullopt},
        {"other type", "UIDatePicker", Value("hello"), std::nullopt},
    };
    // A value set beforehand lets a row tell an expected value left alone from one that was
    // cleared.
    const Value before("before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto h = node("step", std::string("api-") + c.expectedType);
        h->test()->setExpected(archived(before));
        // Bound to this one step; the update has to find the step in the list, where another node
        // stands before it.
        auto verification = TestUtilities::fetchParameterFor(h, TestUtilities::kParameterKindVerification);
        CustomInput input{"input", c.input, {verification}, std::string("Modes")};
        TestUtilities::updateTestAPIParametersForCustomInput(input, {node("other", std::nullopt), h});
        EXPECT_EQ(expectedOf(h), c.expected ? *c.expected : before);
        // The kind is compared on its own, so that the type of the stored value is pinned down
        // too, such as a boolean for a switch.
        if (c.expected) {
            EXPECT_EQ(expectedOf(h)->kind(), c.expected->kind());
        }
    }
}

TEST_F(CustomInputs, APickerInputWithoutAnEnumerationNameChangesNothing) {
    auto h = node("step", std::string("api-UIPickerView"));
    auto verification = TestUtilities::fetchParameterFor(h, TestUtilities::kParameterKindVerification);
    // No name, an empty one and the word None all mean that there is no enumeration to search, so
    // the expected value stays unset.
    for (auto allowed : {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("None")}) {
        TestUtilities::updateTestAPIParametersForCustomInput({"input", Value("Auto"), {verification}, allowed}, {h});
        EXPECT_FALSE(h->test()->expected());
    }
}

struct BindingCase {
    const char* label;
    Value input;
    std::optional<std::int64_t> iterations;  // of the repeat-bound node
    std::optional<std::string> parameterValue;  // of the customInputName-bound step parameter
};

// One input reaches three parameters. Text that is no number clears the iterations instead of
// leaving the 3, while the step parameter takes the text as it is. Data that is not UTF-8 also
// clears the iterations, but leaves the step parameter alone and logs a line.
TEST_F(CustomInputs, RepeatAndParameterBindings) {
    const std::vector<BindingCase> cases = {
        {"number", Value("7"), 7, "7"},
        {"no number", Value("seven"), std::nullopt, "seven"},
        {"UTF-8 data", Value(plain("12")), 12, "12"},
        {"data that is no UTF-8", Value(plain("\xc3")), std::nullopt, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::oslog::LogCapture log;
        auto repeated = node("repeated", std::nullopt, 9);
        repeated->setIterations(3);
        auto repeat = TestUtilities::fetchParameterFor(repeated, TestUtilities::kParameterKindRepeat);
        auto step = node("step", std::string("api-NSString"));
        auto bound = testParameter(step, "count", std::string("unchanged"));
        bound->setCustomInputName(std::string("input"));
        auto unbound = testParameter(step, "other", std::string("unchanged"));
        // It is in the input's list as well, but its customInputName is another, so being listed
        // is not enough to be written.
        unbound->setCustomInputName(std::string("another input"));

        TestUtilities::updateTestAPIParametersForCustomInput({"input", c.input, {repeat, bound, unbound}, std::nullopt},
                                                             {step, repeated});
        EXPECT_EQ(repeated->iterations(), c.iterations);
        EXPECT_EQ(bound->value(), c.parameterValue);
        EXPECT_EQ(unbound->value(), std::optional<std::string>("unchanged"));
        // The expected value unchanged doubles as the sign that the row's input cannot be read as
        // text.
        EXPECT_EQ(log.contains("no UTF-8 text"), c.parameterValue == std::optional<std::string>("unchanged"))
            << log.text();
    }
}

TEST_F(CustomInputs, OnlyTheExactlyNamedNodeIsBound) {
    // Identifiers of remote-service tests are short texts; "AB" occurs inside "XABY-Repeat".
    auto shortNode = node("short", std::string("api-NSNumber"));
    shortNode->setIdentifier(std::string("AB"));
    shortNode->setIterations(3);
    shortNode->test()->setExpected(archived(Value(1)));
    auto longNode = node("long", std::string("api-NSNumber"));
    longNode->setIdentifier(std::string("XABY"));
    auto emptyNode = node("empty", std::string("api-NSNumber"));
    // Empty text occurs in every text, so a search for part of a name would hit this node too.
    emptyNode->setIdentifier(std::string(""));
    emptyNode->setIterations(4);
    // Fetched after the identifiers are set, because the parameter's name carries its node's
    // identifier, here XABY-Repeat.
    auto repeat = TestUtilities::fetchParameterFor(longNode, TestUtilities::kParameterKindRepeat);
    auto verification = TestUtilities::fetchParameterFor(longNode, TestUtilities::kParameterKindVerification);
    // A step parameter named like a repeat parameter, bound by its customInputName.
    auto stepParameter = testParameter(shortNode, "AB-Repeat", std::string("old"));
    stepParameter->setCustomInputName(std::string("input"));

    // The wrong candidates come first, so a loose match would meet them before longNode.
    const HeaderList headers = {emptyNode, shortNode, longNode};
    TestUtilities::updateTestAPIParametersForCustomInput(
        {"input", Value("9"), {repeat, verification, stepParameter}, std::nullopt}, headers);
    EXPECT_EQ(longNode->iterations(), std::optional<std::int64_t>(9));
    EXPECT_EQ(expectedOf(longNode), Value(9));
    EXPECT_EQ(shortNode->iterations(), std::optional<std::int64_t>(3));
    EXPECT_EQ(expectedOf(shortNode), Value(1));
    EXPECT_EQ(emptyNode->iterations(), std::optional<std::int64_t>(4));
    // Its name looks like a repeat parameter of AB, but it belongs to a step, so its own value
    // changes and the iterations of shortNode stay 3.
    EXPECT_EQ(stepParameter->value(), std::optional<std::string>("9"));
    EXPECT_EQ(longNode->name(), std::optional<std::string>("long"));

    // Without the bound node in the list, its parameters are left alone.
    TestUtilities::updateTestAPIParametersForCustomInput({"input", Value("5"), {repeat, verification}, std::nullopt},
                                                         {shortNode});
    EXPECT_EQ(longNode->iterations(), std::optional<std::int64_t>(9));
    EXPECT_EQ(shortNode->iterations(), std::optional<std::int64_t>(3));
    TestUtilities::updateTestAPIParametersForCustomInput({"input", Value("5"), {repeat}, std::nullopt}, {});
    EXPECT_EQ(longNode->iterations(), std::optional<std::int64_t>(9));
}

TEST_F(CustomInputs, AFreeStandingParameterWhoseNodeIsNotListedIsPassedOver) {
    // Even when it carries the input's name, a node's own parameter is not a step parameter.
    auto listed = node("listed", std::string("api-NSNumber"));
    auto unlisted = node("unlisted", std::string("api-NSNumber"));
    for (auto kind : {TestUtilities::kParameterKindVerification, TestUtilities::kParameterKindRepeat}) {
        SCOPED_TRACE(kind);
        auto parameter = TestUtilities::fetchParameterFor(unlisted, kind);
        // Gives the parameter the input's name, which would get a step parameter written.
        parameter->setCustomInputName(std::string("input"));
        parameter->setValue(std::string("old"));
        for (const HeaderList& headers : {HeaderList{listed}, HeaderList{}}) {
            TestUtilities::updateTestAPIParametersForCustomInput({"input", Value("9"), {parameter}, std::nullopt},
                                                                 headers);
            EXPECT_EQ(parameter->value(), std::optional<std::string>("old"));
        }
    }
}

struct ValueForCase {
    const char* label;
    std::vector<std::string> parameterNames;
    std::uint64_t action;
    std::string answer;
};

// The first parameter decides: action 0 gives 1 for a repeat and empty text otherwise, action 1
// gives 1 or the placeholder, and the other actions tried, 2 and 7, give the input's own value. A
// repeat in second place, or an empty list, is treated as no repeat.
TEST_F(CustomInputs, StartingValuesOfABinding) {
    const std::vector<ValueForCase> cases = {
        {"repeat, action 0", {"ID-Repeat"}, 0, "1"},
        {"repeat, action 1", {"ID-Repeat", "other"}, 1, "1"},
        {"repeat, action 2", {"ID-Repeat"}, 2, "input value"},
        {"other, action 0", {"ID-Verification"}, 0, ""},
        {"other, action 1", {"ID-Verification"}, 1, "argument-is-nil"},
        {"other, action 2", {"count"}, 2, "input value"},
        {"repeat second", {"count", "ID-Repeat"}, 0, ""},
        {"empty list, action 0", {}, 0, ""},
        {"empty list, action 1", {}, 1, "argument-is-nil"},
        {"empty list, action 7", {}, 7, "input value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CustomInput input{"input", Value("input value"), {}, std::nullopt};
        for (auto& name : c.parameterNames) input.parameters.push_back(testParameter(nullptr, name, std::nullopt));
        EXPECT_EQ(TestUtilities::getValueFor(input, c.action), c.answer);
    }
}

}  // namespace
}  // namespace storetest
