// Whether steps still need configuration, which steps a remote-execution run may not use, and
// how a custom input's value reaches the parameters, expected values and repeat counts bound to it.

#include <cmath>
#include <string>
#include <vector>

#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"

namespace trelmo {

using platform::foundation::Value;
using record_values::as;
namespace support = test_utilities;
namespace ts = tree_support;

namespace {

// The API a step names, or nothing when its test has no apiIdentifier or the catalogue lacks it.
std::shared_ptr<API> apiOfStep(const TestHeader& header) {
    auto test = header.test();
    auto identifier = test ? test->apiIdentifier() : std::nullopt;
    return identifier ? support::lastAPIWithIdentifier(*identifier) : nullptr;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The input's value as text: a text as it is, data when it is UTF-8; nothing otherwise.
std::optional<std::string> textOf(const Value& value) {
    // Other kinds, numbers included, give nothing here; getValueFor falls back on a description
    // for them, while the writing methods keep the old value or treat the text as absent.
    if (const auto* text = value.text()) return *text;
    if (const auto* data = value.data()) {
        std::string bytes(data->begin(), data->end());
        if (support::isUtf8(bytes)) return bytes;
    }
    return std::nullopt;
}

// The header of `headers` whose custom parameter of that kind is exactly `parameter`: a record
// of no test named "<identifier>-<kind>".
std::shared_ptr<TestHeader> boundHeader(const TestAPIParameter& parameter, const char* kind,
                                        const std::vector<std::shared_ptr<TestHeader>>& headers) {
    // A parameter that belongs to a test is an ordinary argument, whatever its name says. For the
    // rest the whole name is compared, not a part of it: a search for identifier 12 inside the
    // name would also hit the parameter of 112.
    if (parameter.test()) return nullptr;
    const auto name = parameter.name();
    if (!name) return nullptr;
    for (auto& header : headers)
        if (header && header->identifier() && ts::customParameterName(*header->identifier(), kind) == *name)
            return header;
    return nullptr;
}

// Replaces the repeat count in each case: input that cannot be read as a number, or whose number
// is out of range, clears an earlier count.
void setIterations(TestHeader& header, const Value& value) {
    auto text = textOf(value);
    auto number =
        text ? platform::foundation::readNumber(*text, platform::foundation::NumberStyle::Default) : std::nullopt;
    std::optional<std::int64_t> iterations;
    if (number) {
        if (auto whole = number->integer()) {
            iterations = whole;
        } else if (auto real = number->number(); real && std::isfinite(*real) && std::fabs(*real) < 9.2e18) {
            // The cast cuts toward zero, so a real 2.9 becomes 2. The limit of 9.2e18 lies just
            // under the largest 64-bit integer, about 9.223e18; casting a larger or non-finite
            // double would be undefined behaviour.
            iterations = static_cast<std::int64_t>(*real);
        }
    }
    // A value that is no number leaves the count absent.
    header.setIterations(iterations);
}

}  // namespace

// A step needs configuration while the placeholder still stands in its expected value or in one of
// its required parameters. A missing or disabled header needs none.
bool TestUtilities::parametersRequireConfiguration(const std::shared_ptr<TestHeader>& header,
                                                   const std::shared_ptr<API>& api) {
    if (!header || header->disabled().value_or(false)) return false;
    auto test = header->test();
    // The expected value counts only while verification is on. Data that cannot be unarchived, or
    // that holds something other than text, is not the placeholder, and the check moves on to the
    // parameters.
    if (auto stored = test && !test->verificationDisabled().value_or(false) ? test->expected() : std::nullopt) {
        const auto& data = *stored;
        auto expected =
            platform::foundation::unarchive(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                            platform::foundation::UnarchiveLimits::propertyListKinds());
        if (expected && expected->text() && *expected->text() == kPlaceholderValue) return true;
    }
    // Comes after the check of the expected value, so a placeholder there is found even when the
    // API is unknown. The parameters need the API, which tells the optional ones from the
    // required.
    if (!api) return false;
    const auto apiParameters = api->parameters();
    const auto testParameters = test ? test->testAPIParameters() : std::vector<std::shared_ptr<TestAPIParameter>>{};
    // The two lists are paired by position, and the name must agree as well before the value is
    // judged. If the API has three parameters and the test two, then at i = 2 the size 2 is less
    // than 3 and the third is passed over. Parameters that are optional or have no type are
    // skipped too.
    for (std::size_t i = 0; i < apiParameters.size(); ++i) {
        const auto& p = apiParameters[i];
        if (!p || !p->type() || p->optional().value_or(false) || testParameters.size() < i + 1) continue;
        const auto& t = testParameters[i];
        if (t && t->name() == p->name() && t->value() == std::optional<std::string>(kPlaceholderValue)) return true;
    }
    return false;
}

// Answers with a name for the first needy step in list order, or nothing when no step needs
// configuration. The name is never empty, so a caller can show it as it is.
std::optional<std::string> TestUtilities::testsInArrayRequireConfiguration(
    const std::vector<std::shared_ptr<TestHeader>>& headers) {
    for (auto& header : headers) {
        if (!header || !header->isStep()) continue;
        auto api = apiOfStep(*header);
        if (!parametersRequireConfiguration(header, api)) continue;
        // The step is named even when its API or the API's display is missing: a needy step must
        // never read as "nothing needs configuration".
        if (api && nonEmpty(api->display())) return api->display();
        if (nonEmpty(header->name())) return header->name();
        auto test = header->test();
        if (test && nonEmpty(test->apiName())) return test->apiName();
        return std::string("Untitled Test");
    }
    return std::nullopt;
}

// Answers false both when the fetch gives no headers and when no step among them needs
// configuration.
bool TestUtilities::testWithRootIdentifierRequireConfiguration(const std::string& rootIdentifier) {
    auto headers = queryAllTestsForRootIdentifier(rootIdentifier);
    if (!headers) return false;
    auto name = testsInArrayRequireConfiguration(*headers);
    return name && !name->empty();
}

// Errs on the side of restriction: a step whose API cannot be found, or whose API does not state
// nonInternalAllowed, counts as restricted. Headers that are not steps are ignored, and an empty
// list gives false.
bool TestUtilities::testsInArrayContainZykRestrictedApis(const std::vector<std::shared_ptr<TestHeader>>& headers) {
    for (auto& header : headers) {
        if (!header || !header->isStep()) continue;
        auto api = apiOfStep(*header);
        if (!api || !api->nonInternalAllowed().value_or(false)) return true;
    }
    return false;
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> TestUtilities::allTestHeadersForCustomInputs() {
    return DataManager::sharedInstance().fetchTestHeadersForResult(support::kStatusNotScheduled);
}

// Routes the input to each parameter bound to it: a verification parameter changes the expected
// value through updateHeader, a repeat parameter the repeat count, and an ordinary one its
// argument value. The records are only changed here, not saved.
void TestUtilities::updateTestAPIParametersForCustomInput(const CustomInput& input,
                                                          const std::vector<std::shared_ptr<TestHeader>>& headers) {
    for (auto& parameter : input.parameters) {
        if (!parameter) continue;
        // A node's free-standing verification or repeat parameter binds that node only; when
        // the node is not among the headers it is passed over, never written as a value.
        if (!parameter->test()) {
            const auto name = parameter->name().value_or("");
            // The search inside the name only tells the kind; boundHeader then demands the exact
            // name. The continue stands outside the inner condition so that a parameter without a
            // header cannot fall through to the argument write below.
            if (name.find(ts::kVerification) != std::string::npos) {
                if (auto header = boundHeader(*parameter, ts::kVerification, headers)) updateHeader(header, input);
                continue;
            }
            if (name.find(ts::kRepeat) != std::string::npos) {
                if (auto header = boundHeader(*parameter, ts::kRepeat, headers)) setIterations(*header, input.value);
                continue;
            }
        }
        // An absent custom input name differs from any name, so an unbound parameter is skipped
        // here.
        if (parameter->customInputName() != input.name) continue;
        if (auto text = textOf(input.value)) {
            parameter->setArgumentValue(*text);
        } else {
            support::logLine("Custom input \"" + input.name + "\": its value is no UTF-8 text; parameter \"" +
                             parameter->name().value_or("") + "\" keeps its value");
        }
    }
}

// Turns the input's text into the kind of value the API's expected type calls for and archives it
// as the test's expected value. A type not handled below leaves the expected value alone, as does
// a test whose API cannot be found.
void TestUtilities::updateHeader(const std::shared_ptr<TestHeader>& header, const CustomInput& input) {
    auto test = header ? header->test() : nullptr;
    if (!test || !test->apiIdentifier()) return;
    auto apis = ts::fetch(DataManager::sharedInstance().secondaryManagedObjectContext(),
                          ts::request(API::kEntityName, "identifier == %@", {*test->apiIdentifier()}, API::kName));
    if (!apis || apis->empty()) return;
    auto api = as<API>(apis->back());
    if (!api) return;
    const auto type = api->expectedType().value_or("");
    const auto text = textOf(input.value);

    // Only the exact text "YES" gives true; "yes", "1" and a value without text all give false.
    // This branch therefore writes each time, while the others keep the old expected value when
    // the input does not fit.
    if (type == "UISwitch") {
        test->setExpected(support::archiveValue(Value(text == std::optional<std::string>("YES"))));
    } else if (type == "NSNumber" || type == "UIKeyboardTypeNumberPad") {
        auto number =
            text ? platform::foundation::readNumber(*text, platform::foundation::NumberStyle::Decimal) : std::nullopt;
        // Text that is no number leaves the previous expected value in place.
        if (number) test->setExpected(support::archiveValue(*number));
    } else if (type == "NSString" || type == "UITextField" || type == "UIKeyboardTypePhonePad") {
        if (text) {
            test->setExpected(support::archiveValue(Value(*text)));
        } else {
            support::logLine("Custom input \"" + input.name +
                             "\": its value is no UTF-8 text; the expected value of \"" + header->name().value_or("") +
                             "\" is kept");
        }
    } else if (type == "UIPickerView") {
        // The allowed values are named by the input, not by the API. Without them, or without a
        // matching enumeration, the expected value stays.
        if (!nonEmpty(input.expectedAllowedValues)) return;
        auto enumerations = fetchEnumsForExpectedAllowedValues(*input.expectedAllowedValues);
        if (!enumerations || enumerations->empty() || !enumerations->back()) return;
        // Every matching value is written in turn: the last one decides.
        for (auto& candidate : enumerations->back()->enumvalues()) {
            // The text may be either the display or the name, but it is the name that is archived:
            // with name "1" and display "On", the input "On" stores "1". Candidates without a
            // value are skipped.
            if (!candidate || !candidate->value() || !text) continue;
            if (candidate->display() == *text || candidate->name() == *text)
                test->setExpected(support::archiveValue(record_values::val(candidate->name())));
        }
    }
}

// Actions 0 and 1 do not read the input's value. An input whose first parameter is a repeat
// parameter starts at "1"; any other gives empty text for 0 and the placeholder for 1. From 2 on
// the current value is returned.
std::string TestUtilities::getValueFor(const CustomInput& input, std::uint64_t action) {
    if (action <= 1) {
        const bool repeat = !input.parameters.empty() && input.parameters.front() &&
                            input.parameters.front()->name().value_or("").find(ts::kRepeat) != std::string::npos;
        if (repeat) return "1";
        return action == 1 ? kPlaceholderValue : "";
    }
    if (auto text = textOf(input.value)) return *text;
    // Reached by values that are not readable as text, such as numbers or data that is not UTF-8.
    // Null gives empty text rather than a description.
    return input.value.isNull() ? "" : input.value.description();
}

}  // namespace trelmo
