#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/PersistentStoreCoordinator.h"
#include "platform/persistence/SqliteConnection.h"

namespace platform::persistence {

// Names in SQL: every one is made from model names, which the model has checked to be identifiers.
std::string quotedName(const std::string& identifier);
std::string tableName(const EntityDescription& e);
std::string attributeColumn(const AttributeDescription& a);
std::string relationshipColumn(const RelationshipDescription& r);
std::string joinTable(const EntityDescription& e, const RelationshipDescription& r);
// The per-record version column (see StoredRow::version).
inline constexpr const char* kVersionColumn = "\"z_version\"";

// The tables of a store: one per entity (key, attributes, to-one relationships, version), one per
// to-many relationship (owner, position, member), Z_META (identity and model hash) and Z_KEYS (the
// highest key handed out per entity).
class StoreSchema {
public:
    // Makes the tables of a new store, or checks that the file holds a store of this model (adding
    // what is missing when migration is allowed, and the version column and key table that older
    // files lack).  Answers the store's identity (a UUID text).  Errors: kErrorIncompatibleStore
    // for a file of another kind or model, kErrorStoreOpen otherwise.
    [[nodiscard]] static foundation::Result<std::string> open(sqlite::Connection& connection, const ObjectModel& model,
                                                              StoreOptions options);

    // Reserves `count` keys of `entity` for this connection, in a write transaction of its own:
    // keys that no other connection to the file gets, above every key in the table.  Answers the
    // first; the keys are first .. first + count - 1.
    [[nodiscard]] static foundation::Result<std::int64_t> reserveKeys(sqlite::Connection& connection,
                                                                      const EntityDescription& entity,
                                                                      std::int64_t count);
    // The same inside the caller's write transaction.
    [[nodiscard]] static foundation::Result<std::int64_t> reserveKeysInTransaction(sqlite::Connection& connection,
                                                                                   const EntityDescription& entity,
                                                                                   std::int64_t count);
};

}  // namespace platform::persistence
