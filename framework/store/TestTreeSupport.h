#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "platform/persistence/FetchRequest.h"

// Helpers shared by the tree queries and the tree copies of TestUtilities.
namespace trelmo::tree_support {

// Runs `request` on `context`'s queue: the records, or nothing when the fetch fails.
inline std::optional<DataManager::ObjectList> fetch(const DataManager::ContextPtr& context,
                                                    const platform::persistence::FetchRequest& request) {
    if (!context) return std::nullopt;
    std::optional<DataManager::ObjectList> out;
    context->performAndWait([&] {
        auto result = context->executeFetchRequest(request);
        if (result) out = std::move(result.value());
    });
    return out;
}

inline platform::persistence::FetchRequest request(const char* entity, const char* format,
                                                   std::vector<platform::foundation::Value> arguments,
                                                   const char* sortKey = nullptr) {
    platform::persistence::FetchRequest r(entity);
    auto predicate = platform::persistence::Predicate::parse(format, std::move(arguments));
    // A format that does not parse matches nothing rather than everything.
    r.predicate = predicate ? std::move(predicate.value()) : platform::persistence::Predicate::falsePredicate();
    if (sortKey) r.sortDescriptors = {{sortKey, true}};
    return r;
}

// The name of a node's free-standing custom parameter: "<identifier>-Verification" or
// "<identifier>-Repeat".
inline std::string customParameterName(const std::string& identifier, const char* kind) {
    return identifier + "-" + kind;
}
inline constexpr const char* kVerification = "Verification";
inline constexpr const char* kRepeat = "Repeat";

}  // namespace trelmo::tree_support
