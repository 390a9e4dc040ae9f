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
    std::vector<std::pair<std::string, std::shared_ptr<trelmo::API>>> named;
    named.reserve(out.apis_.size());
    for (auto& api : out.apis_) named.emplace_back(api->name().value_or(""), std::move(api));
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.apis_.clear();
    out.names_.reserve(named.size());
    for (auto& [name, api] : named) {
        out.names_.push_back(std::move(name));
        out.apis_.push_back(std::move(api));
    }
    return out;
}

std::shared_ptr<trelmo::API> DMRunApis::find(const std::string& name, const std::string& apiClass,
                                             const std::string& identifier) const {
    // Searched by the names kept beside the records: a record read after its step (turned back
    // into a fault) is not read from the store again to be passed over.
    const auto range = std::equal_range(names_.begin(), names_.end(), name);
    const auto first = static_cast<std::size_t>(range.first - names_.begin());
    const auto last = static_cast<std::size_t>(range.second - names_.begin());
    auto match = [&](bool byClass, bool byIdentifier) -> std::shared_ptr<trelmo::API> {
        for (auto i = first; i != last; ++i) {
            const auto& api = apis_[i];
            if (byClass && api->apiClass() != std::optional<std::string>(apiClass)) continue;
            if (byIdentifier && api->identifier() != std::optional<std::string>(identifier)) continue;
            return api;
        }
        return nullptr;
    };
    if (auto api = match(true, true)) return api;
    if (auto api = match(true, false)) return api;
    return match(false, false);
}

}  // namespace vetrix
