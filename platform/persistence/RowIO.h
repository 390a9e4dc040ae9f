#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/PersistentStoreCoordinator.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/StoredRow.h"

namespace platform::persistence {

// Binds one value by its kind; collections are no storable value.
[[nodiscard]] foundation::Result<void> bindValue(sqlite::Statement& st, int index, const foundation::Value& v);
// The value of a column as `type` keeps it (by the column's own type when absent).
foundation::Value readColumn(const sqlite::Statement& st, int column, std::optional<AttributeType> type);

// The stored columns of a record, `alias` naming its table: key, version, attributes in model
// order, to-one relationships in model order.
std::string rowColumns(const EntityDescription& e, const std::string& alias);
// The record on the current row of `st`, selected with rowColumns(); to-many lists stay unloaded.
StoredRow readRow(const sqlite::Statement& st, const EntityDescription& e, std::uint64_t token);

// Writes change sets with the connection inside the caller's transaction or savepoint.
class RowWriter {
public:
    RowWriter(sqlite::Connection& connection, const ObjectModel& model, std::uint64_t token)
        : c_(connection), model_(model), token_(token) {}

    // With `checkVersions`, an update of a record whose stored version is not the one the row was
    // read at (or that is gone) writes nothing and is listed in `conflicts`; the caller fails the
    // save when any is listed.
    [[nodiscard]] foundation::Result<void> write(const PersistentStoreCoordinator::ChangeSet& changes,
                                                 bool checkVersions, std::vector<ObjectID>& conflicts);

private:
    foundation::Result<sqlite::Statement*> statement(std::string sql);
    foundation::Result<void> insert(const StoredRow& row, const EntityDescription& e);
    foundation::Result<bool> update(const StoredRow& row, const EntityDescription& e, bool checkVersion);
    foundation::Result<void> writeToMany(const StoredRow& row, const EntityDescription& e, bool replace, bool all);
    foundation::Result<void> remove(const ObjectID& id, const EntityDescription& e);

    sqlite::Connection& c_;
    const ObjectModel& model_;
    std::uint64_t token_;
    // Statements borrowed for the length of one write, by text (returned to the cache after),
    // and the insert statement of each entity (by index) among them.
    std::unordered_map<std::string, sqlite::Statement> held_;
    std::vector<sqlite::Statement*> inserts_;
};

}  // namespace platform::persistence
