#include "app/screens/editor/APISearch.h"

#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "platform/foundation/Value.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using platform::foundation::Value;

std::string APISearch::patternFor(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    const std::string trimmed =
        first == std::string::npos ? std::string() : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    std::string pattern = "*";
    for (char c : trimmed) {
        if (c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "*";
}

std::optional<std::vector<std::shared_ptr<trelmo::API>>> APISearch::find(const std::string& typed,
                                                                         bool excludeTestCases) {
    const bool internal = trelmo::GlobalSettings::sharedSettings().isInternalInstall();
    std::string format = "display LIKE[cd] %@";
    if (!internal) format += " AND nonInternalAllowed = YES";
    std::vector<Value> arguments{Value(patternFor(typed))};
    if (excludeTestCases) {
        format += " AND category.name != %@";
        arguments.emplace_back(kTestCaseCategory);
    }
    auto predicate = platform::persistence::Predicate::parse(format, arguments);
    if (!predicate) return std::nullopt;
    auto& store = trelmo::DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(trelmo::API::kEntityName, predicate.value(), std::string(trelmo::API::kDisplay),
                                        nullptr, false, store.managedObjectContext());
    if (!found || found->empty()) return std::nullopt;
    return trelmo::record_values::asList<trelmo::API>(*found);
}

}  // namespace vetrix
