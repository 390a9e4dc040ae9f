/*
 * Creates, checks and upgrades the tables of a store, and hands out record keys. Opening first
 * reads which tables, columns, identity and model hash the file has, then collects the SQL for
 * what is missing in one string and runs it in a single transaction, so a failure leaves the file
 * as it was. Key reservation keeps the highest key per entity in Z_KEYS and relies on the write
 * lock being held from before the read until the commit.
 */
#include "platform/persistence/StoreSchema.h"

#include <set>

#include "platform/foundation/Text.h"
#include "platform/persistence/PersistenceError.h"

namespace platform::persistence {

using foundation::Error;
using foundation::Result;

std::string quotedName(const std::string& identifier) { return "\"" + identifier + "\""; }
// The prefixes keep model names clear of the fixed ones: an entity META becomes E_META beside
// Z_META, and an attribute pk becomes a_pk. StoreSchema::open spells the same prefixes again
// without quotes to compare them with SQLite's lists, so both places must change together.
std::string tableName(const EntityDescription& e) { return quotedName("E_" + e.name()); }
std::string attributeColumn(const AttributeDescription& a) { return quotedName("a_" + a.name); }
std::string relationshipColumn(const RelationshipDescription& r) { return quotedName("r_" + r.name); }
std::string joinTable(const EntityDescription& e, const RelationshipDescription& r) {
    return quotedName("J_" + e.name() + "_" + r.name);
}

namespace {

const char* sqlType(AttributeType t) {
    switch (t) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
        case AttributeType::Boolean:
            return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Float:
        case AttributeType::Decimal:
        case AttributeType::Date:
            return "REAL";
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Binary:
            return "BLOB";
    }
    return "";
}

Error openError(std::int64_t code, const std::string& why) { return persistenceError(code, why); }

Result<std::set<std::string>> names(sqlite::Connection& c, const std::string& sql, const std::string& argument = {}) {
    auto st = TRY(c.prepare(sql));
    if (!argument.empty()) TRY(st.bindText(1, argument));
    std::set<std::string> out;
    while (TRY(st.step())) out.insert(std::string(st.columnText(0)));
    return out;
}

}  // namespace

Result<std::string> StoreSchema::open(sqlite::Connection& c, const ObjectModel& model, StoreOptions options) {
    // What is in the file: nothing yet, a store of this model, or something else.
    auto existingTables = names(c, "SELECT name FROM sqlite_master WHERE type='table'");
    if (!existingTables) return openError(kErrorStoreOpen, existingTables.error().localizedDescription());
    const auto& existing = existingTables.value();

    std::string storedHash, uuid;
    if (existing.count("Z_META")) {
        // The handle ends with this block, so the read is closed before the schema transaction
        // begins.
        auto st = TRY(c.prepare("SELECT key, value FROM Z_META"));
        while (TRY(st.step())) {
            std::string key(st.columnText(0)), value(st.columnText(1));
            if (key == "modelHash") storedHash = value;
            if (key == "uuid") uuid = value;
        }
    } else if (!existing.empty()) {
        return openError(kErrorIncompatibleStore, "the file holds no store of this kind");
    }
    bool fresh = existing.empty();
    if (!fresh && storedHash != model.versionHash() &&
        !(options.migrateStoresAutomatically && options.inferMappingModelAutomatically))
        return openError(kErrorIncompatibleStore, "the store was made for another version of the model");
    // The identity names the store in object identifier texts: it must be a UUID text.
    if (!fresh && !uuid.empty() && !foundation::text::isUuid(uuid))
        return openError(kErrorIncompatibleStore, "the store has no identity");

    // Create what is missing: tables, columns, relationship tables (new stores, migration, and the
    // version column and key table of files written before they existed).
    bool migrate = fresh || storedHash != model.versionHash();
    std::string schema;
    // This line makes the text non-empty for every migration, so the new hash is recorded even
    // when no column is missing.
    if (migrate) schema += "CREATE TABLE IF NOT EXISTS Z_META (key TEXT PRIMARY KEY, value TEXT);";
    if (!existing.count("Z_KEYS")) schema += "CREATE TABLE Z_KEYS (entity TEXT PRIMARY KEY, last INTEGER NOT NULL);";
    for (auto& e : model.entities()) {
        std::set<std::string> columns;
        std::string table = "E_" + e->name();
        if (existing.count(table)) {
            auto found = names(c, "SELECT name FROM pragma_table_info(?)", table);
            if (!found) return openError(kErrorStoreOpen, found.error().localizedDescription());
            columns = std::move(found.value());
        } else if (migrate) {
            // A new table starts with key and version only; its attributes follow through ALTER
            // TABLE below, on the same path as columns added by a migration. An entity Note with a
            // string title gives CREATE TABLE "E_Note", then ADD COLUMN "a_title" TEXT.
            schema += "CREATE TABLE " + tableName(*e) + " (pk INTEGER PRIMARY KEY, " + kVersionColumn +
                      " INTEGER NOT NULL DEFAULT 1);";
            columns.insert("z_version");
        }
        // Runs even without migration. SQLite needs a non-null default to add a NOT NULL column,
        // and 1 keeps existing rows apart from version 0, which means not known.
        if (!columns.count("z_version"))
            schema += "ALTER TABLE " + tableName(*e) + " ADD COLUMN " + kVersionColumn + " INTEGER NOT NULL DEFAULT 1;";
        if (!migrate) continue;
        // Migration only adds: columns the model no longer has stay in the table, and an existing
        // column keeps its type.
        for (auto& a : e->attributes())
            if (!columns.count("a_" + a.name))
                schema +=
                    "ALTER TABLE " + tableName(*e) + " ADD COLUMN " + attributeColumn(a) + " " + sqlType(a.type) + ";";
        for (auto& r : e->relationships()) {
            if (r.toMany) {
                schema += "CREATE TABLE IF NOT EXISTS " + joinTable(*e, r) +
                          " (src INTEGER NOT NULL, pos INTEGER NOT NULL, dst INTEGER NOT NULL);";
                // This index reads one owner's members in position order; the one on dst finds the
                // owners of a given member.
                schema += "CREATE INDEX IF NOT EXISTS " + quotedName("I_" + e->name() + "_" + r.name + "_src") +
                          " ON " + joinTable(*e, r) + " (src, pos);";
                schema += "CREATE INDEX IF NOT EXISTS " + quotedName("I_" + e->name() + "_" + r.name + "_dst") +
                          " ON " + joinTable(*e, r) + " (dst);";
            } else {
                if (!columns.count("r_" + r.name))
                    schema += "ALTER TABLE " + tableName(*e) + " ADD COLUMN " + relationshipColumn(r) + " INTEGER;";
                schema += "CREATE INDEX IF NOT EXISTS " + quotedName("I_" + e->name() + "_" + r.name) + " ON " +
                          tableName(*e) + " (" + relationshipColumn(r) + ");";
            }
        }
    }
    if (uuid.empty()) uuid = foundation::text::uuidString();
    if (!schema.empty()) {
        // The lambda lets each TRY end only the writing: the transaction rolls back on the way out
        // and the failure is reported as kErrorStoreOpen.
        auto written = [&]() -> Result<void> {
            auto transaction = TRY(sqlite::Transaction::begin(c));
            TRY(c.exec(schema));
            if (migrate) {
                // Prepared only after exec, since a new store has no Z_META before it. Sharing the
                // transaction keeps the hash from describing tables that were never made.
                auto meta = TRY(c.prepare("INSERT OR REPLACE INTO Z_META (key, value) VALUES (?, ?)"));
                for (auto& [key, value] :
                     {std::pair<const char*, std::string>{"uuid", uuid}, {"modelHash", model.versionHash()}}) {
                    TRY(meta.bindText(1, key));
                    TRY(meta.bindText(2, value));
                    TRY(meta.run());
                }
            }
            return transaction.commit();
        }();
        if (!written) return openError(kErrorStoreOpen, written.error().localizedDescription());
    }
    if (!foundation::text::isUuid(uuid)) return openError(kErrorIncompatibleStore, "the store has no identity");
    return uuid;
}

Result<std::int64_t> StoreSchema::reserveKeys(sqlite::Connection& c, const EntityDescription& entity,
                                              std::int64_t count) {
    auto transaction = TRY(sqlite::Transaction::begin(c));
    auto first = TRY(reserveKeysInTransaction(c, entity, count));
    TRY(transaction.commit());
    return first;
}

// The caller must hold the write transaction. If it rolls back, the reservation goes with it and
// the same keys may be handed out again.
Result<std::int64_t> StoreSchema::reserveKeysInTransaction(sqlite::Connection& c, const EntityDescription& entity,
                                                           std::int64_t count) {
    // Above every key handed out before and every key in the table (also those written by a
    // program that did not keep Z_KEYS).
    auto highest =
        TRY(c.prepare("SELECT max(coalesce((SELECT last FROM Z_KEYS WHERE entity = ?1), 0), "
                      "coalesce((SELECT max(pk) FROM " +
                      tableName(entity) + "), 0))"));
    // Both coalesce calls matter, as max() of two values is NULL when either is NULL. An entity
    // with no keys yet gives 0, so its first key is 1.
    TRY(highest.bindText(1, entity.name()));
    if (!TRY(highest.step())) return c.error("read the highest key");
    std::int64_t last = highest.columnInt64(0);
    highest.reset();
    auto write = TRY(c.prepare("INSERT OR REPLACE INTO Z_KEYS (entity, last) VALUES (?, ?)"));
    TRY(write.bindText(1, entity.name()));
    // With 7 in Z_KEYS, 9 as the highest pk and a count of 3, last is 9, 12 is stored and 10 is
    // returned, for keys 10 to 12.
    TRY(write.bindInt64(2, last + count));
    TRY(write.run());
    return last + 1;
}

}  // namespace platform::persistence
