// Display texts of expected values, parameter values and result errors, and picker rows.

#include <string>
#include <vector>

#include "framework/store/API.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Formatters.h"

namespace trelmo {

using platform::foundation::Value;
namespace support = test_utilities;

namespace {

// The display of an enumeration value that the expected value names, if any.
std::optional<std::string> enumerationDisplay(const Value& value, const APIParameterEnum& enumeration) {
    // Candidates are tried in order and the first match decides. A match without a display answers
    // with empty text, not with nothing, so the caller shows that instead of falling back on the
    // value.
    for (auto& candidate : enumeration.enumvalues()) {
        if (!candidate) continue;
        const auto data = candidate->value();
        std::optional<Value> stored = data ? support::unarchiveScalar(*data) : std::nullopt;
        std::optional<std::string> raw;
        if (data) {
            std::string bytes(data->begin(), data->end());
            if (support::isUtf8(bytes)) raw = std::move(bytes);
        }
        // Bytes that do not unarchive are taken as plain text and read by their leading integer,
        // so from here on stored holds a value.
        if (!stored) stored = Value(support::leadingInteger(raw.value_or("")));

        // Numbers get a second try on the raw text, because the leading integer loses the
        // fraction: for the value 2.5 and the plain bytes "2.5", the first comparison sees 2 and
        // fails, the second reads 2.5 and matches.
        if (support::isNumberOrBool(value) && support::isNumberOrBool(*stored)) {
            if (support::numbersEqual(value, *stored)) return candidate->display().value_or("");
            if (raw) {
                auto written = platform::foundation::readNumber(*raw, platform::foundation::NumberStyle::Decimal);
                if (written && support::numbersEqual(value, *written)) return candidate->display().value_or("");
            }
        } else if (const auto* text = value.text(); text && raw) {
            if (*text == *raw || candidate->name() == *text) return candidate->display().value_or("");
        }
    }
    return std::nullopt;
}

// Row 0 stands for the first row and also for a missing or unknown title, so a caller cannot tell
// these apart. Among equal displays the first row is taken.
template <typename Candidates>
std::uint64_t rowOfTitle(const Candidates& candidates, const std::optional<std::string>& title) {
    if (!title) return 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i] && candidates[i]->display() == *title) return i;
    return 0;
}

}  // namespace

// When several enumerations share the name, the last one fetched is used.
std::shared_ptr<APIParameterEnum> TestUtilities::fetchAPIParameterEnumHavingName(const std::string& name) {
    auto list = DataManager::sharedInstance().fetchAPIParameterEnumEntitiesWithName(name);
    if (!list || list->empty()) return nullptr;
    return list->back();
}

// The enumeration's display goes before all else, even for the placeholder. Only when none matches
// does the value's own kind decide: the placeholder reads "N/A", other text stands as it is, and
// flags read "True" or "False".
std::string TestUtilities::displayForExpectedValue(const Value& value, const std::shared_ptr<API>& api) {
    if (api && api->expectedAllowedValues()) {
        if (auto enumeration = fetchAPIParameterEnumHavingName(*api->expectedAllowedValues()))
            if (auto display = enumerationDisplay(value, *enumeration)) return *display;
    }
    if (const auto* text = value.text()) return *text == kPlaceholderValue ? "N/A" : *text;
    if (auto flag = value.boolean()) return *flag ? "True" : "False";
    if (value.isNull()) return "(null)";
    return value.description();
}

// An absent or unknown identifier passes on a null API, which skips the enumeration and leaves the
// plain display of the value.
std::string TestUtilities::displayForExpectedValueApiIdentifier(const Value& value,
                                                                const std::optional<std::string>& apiIdentifier) {
    return displayForExpectedValue(value, apiIdentifier ? support::lastAPIWithIdentifier(*apiIdentifier) : nullptr);
}

// Joins code, API and domain with single spaces and keeps the spaces of absent parts: a result
// with only the domain "Net" gives two spaces and "Net". A null result looks like one with all
// three absent.
std::string TestUtilities::displayForErrorFromTestResult(const std::shared_ptr<TestResult>& result) {
    if (!result) return "  ";
    const auto code = result->errorCode();
    return (code ? std::to_string(*code) : std::string()) + " " + result->errorAPI().value_or("") + " " +
           result->errorDomain().value_or("");
}

// Matches by the candidate's name alone, without looking at its stored value as enumerationDisplay
// does. A value that no candidate names is shown unchanged.
std::string TestUtilities::displayForParameterValue(const std::string& value,
                                                    const std::shared_ptr<TestAPIParameter>& parameter) {
    if (parameter && parameter->allowedValues()) {
        if (auto enumeration = fetchAPIParameterEnumHavingName(*parameter->allowedValues()))
            for (auto& candidate : enumeration->enumvalues())
                if (candidate && candidate->name() == value) return candidate->display().value_or("");
    }
    return value;
}

// A missing source gives row 0, the same answer as an unknown title.
std::uint64_t TestUtilities::pickupViewRowFromSource(const std::shared_ptr<APIParameterEnum>& source,
                                                     const std::optional<std::string>& title) {
    if (!source) return 0;
    return rowOfTitle(source->enumvalues(), title);
}

std::uint64_t TestUtilities::pickupViewRowFromSource(
    const std::vector<std::shared_ptr<APIParameterEnumValue>>& source, const std::optional<std::string>& title) {
    return rowOfTitle(source, title);
}

}  // namespace trelmo
