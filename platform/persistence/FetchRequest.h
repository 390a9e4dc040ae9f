#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/Predicate.h"

namespace platform::persistence {

struct SortDescriptor {
    std::string key;  // key path, through to-one relationships
    bool ascending = true;
};

// One column of a dictionary result: a key path, or an aggregate function over one.  Functions
// are an allow-list: "count", "sum", "min", "max", "average"; anything else is refused.
struct PropertyDescription {
    std::string name;  // key of the result dictionary (the key path when empty)
    std::string keyPath;
    std::string function;  // empty: the plain value
    std::optional<AttributeType> resultType;  // how to read the result; the attribute's type when absent
};

enum class FetchResultType { ManagedObject, Dictionary };

struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::uint64_t fetchLimit = 0;  // 0: no limit
    std::uint64_t fetchOffset = 0;
    std::uint64_t fetchBatchSize = 0;  // kept; results are always complete
    bool shouldRefreshRefetchedObjects = false;  // fetched values replace unchanged registered ones
    FetchResultType resultType = FetchResultType::ManagedObject;
    std::vector<PropertyDescription> propertiesToFetch;  // dictionary results

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace platform::persistence
