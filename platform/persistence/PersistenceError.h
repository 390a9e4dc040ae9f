#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace platform::persistence {

inline constexpr const char* kPersistenceErrorDomain = "platform.persistence";

enum PersistenceErrorCode : std::int64_t {
    kErrorModel = 1,  // model file missing or malformed
    kErrorStoreOpen = 2,  // the store cannot be opened
    kErrorIncompatibleStore = 3,  // the store was made for another model (migration needed)
    kErrorSql = 4,  // SQLite reported an error
    kErrorPredicate = 5,  // predicate format malformed, or names not in the model
    kErrorNoStore = 6,  // the context has no coordinator or the coordinator no store
    kErrorUnknownEntity = 7,
    kErrorValue = 8,  // a value of the wrong kind for its attribute
    kErrorObjectNotFound = 9,
    kErrorMergeConflict = 10,  // a record changed in the store since the saving context read it
};

inline foundation::Error persistenceError(std::int64_t code, std::string description) {
    return foundation::Error::withDescription(kPersistenceErrorDomain, code, std::move(description));
}

}  // namespace platform::persistence
