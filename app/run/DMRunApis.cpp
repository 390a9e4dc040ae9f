#include "app/run/DMRunApis.h"

#include <algorithm>
#include <set>

#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using platform::foundation::Array;
using platform::foundation::Value;

namespace {

// Names per fetch: well under SQLite's limit of bound values.
constexpr std::size_t kNamesPerFetch = 500;

}  // namespace

DMRunApis DMRunApis::fetchForTree(const DMTestManager::HeaderList& nodes) {
    std::set<std::string> names;
    for (const auto& node : nodes) {
        if (!node || !node->isStep()) continue;
        auto test = node->test();
        if (auto name = test ? test->apiName() : std::nullopt) names.insert(*name);
    }
    DMRunApis out;
    Array chunk;
    auto fetch = [&] {
        if (chunk.empty()) return true;
        auto predicate = platform::persistence::Predicate::parse("name IN %@", {Value(std::move(chunk))});
        chunk = Array();
        if (!predicate) return false;
        auto list = trelmo::DataManager::sharedInstance().fetchAPIsWithPredicate(predicate.value());
        if (!list) return false;
        out.apis_.insert(out.apis_.end(), list->begin(), list->end());
        return true;
    };
    for (const auto& name : names) {
        chunk.emplace_back(name);
        if (chunk.size() == kNamesPerFetch && !fetch()) return {};
    }
    if (!fetch()) return {};
    // Each fetch came sorted by name; the chunks hold names in ascending order, so the whole list
    // is sorted too (a stable sort keeps the store's order among equal names).
    std::stable_sort(out.apis_.begin(), out.apis_.end(),
                     [](const auto& a, const auto& b) { return a->name().value_or("") < b->name().value_or(""); });
    return out;
}

std::shared_ptr<trelmo::API> DMRunApis::find(const std::string& name, const std::string& apiClass,
                                             const std::string& identifier) const {
    auto first = std::lower_bound(apis_.begin(), apis_.end(), name,
                                  [](const auto& api, const std::string& n) { return api->name().value_or("") < n; });
    auto last = std::find_if(first, apis_.end(), [&](const auto& api) { return api->name().value_or("") != name; });
    auto match = [&](bool byClass, bool byIdentifier) -> std::shared_ptr<trelmo::API> {
        for (auto it = first; it != last; ++it) {
            if (byClass && (*it)->apiClass() != std::optional<std::string>(apiClass)) continue;
            if (byIdentifier && (*it)->identifier() != std::optional<std::string>(identifier)) continue;
            return *it;
        }
        return nullptr;
    };
    if (auto api = match(true, true)) return api;
    if (auto api = match(true, false)) return api;
    return match(false, false);
}

}  // namespace vetrix
