/*
 * Moves records between StoredRow and the tables, in both directions. Reading relies on one column
 * order, set by rowColumns() and followed by readRow() and the insert: key, version, attributes,
 * to-one relationships. Writing starts at RowWriter::write(), which takes inserts, then updates,
 * then deletions. To-one relationships are columns of the record's own table, while to-many lists
 * are rows of join tables handled by writeToMany(). The writer keeps its prepared statements by
 * SQL text and reuses them from record to record.
 */
#include "platform/persistence/RowIO.h"

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StoreSchema.h"

#include <sqlite3.h>

namespace platform::persistence {

using foundation::Result;
using foundation::Value;

Result<void> bindValue(sqlite::Statement& st, int index, const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::Null:
            return st.bindNull(index);
        case K::Bool:
            return st.bindInt64(index, *v.boolean() ? 1 : 0);
        case K::Integer:
            return st.bindInt64(index, *v.integer());
        // An unsigned value that integer() cannot give is bound as a double, so a very large one
        // may lose its lowest digits.
        case K::Unsigned: {
            auto i = v.integer();
            return i ? st.bindInt64(index, *i) : st.bindDouble(index, *v.number());
        }
        case K::Double:
            return st.bindDouble(index, *v.number());
        case K::Text:
            return st.bindText(index, *v.text());
        case K::Data:
            return st.bindBlob(index, *v.data());
        case K::Date:
            return st.bindDouble(index, v.date()->secondsSince1970);
        case K::Url:
            return st.bindText(index, v.url()->text);
        default:
            return persistenceError(kErrorValue,
                                    "A " + std::string(Value::kindName(v.kind())) + " value cannot be stored");
    }
}

// NULL gives an empty value whatever the type. Without a type the storage class decides: integers
// and floats are returned directly, blobs are read as Binary and the rest as String.
Value readColumn(const sqlite::Statement& st, int col, std::optional<AttributeType> type) {
    int t = st.columnType(col);
    if (t == SQLITE_NULL) return {};
    if (!type) {
        switch (t) {
            case SQLITE_INTEGER:
                return st.columnInt64(col);
            case SQLITE_FLOAT:
                return st.columnDouble(col);
            case SQLITE_BLOB:
                type = AttributeType::Binary;
                break;
            default:
                type = AttributeType::String;
                break;
        }
    }
    switch (*type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            // A float in an integer attribute, such as bindValue() writes for a large unsigned
            // value, comes back as a double instead of being forced into 64 bits.
            if (t == SQLITE_FLOAT) return st.columnDouble(col);
            return st.columnInt64(col);
        case AttributeType::Boolean:
            return st.columnInt64(col) != 0;
        case AttributeType::Double:
        case AttributeType::Float:
        case AttributeType::Decimal:
            return st.columnDouble(col);
        case AttributeType::Date:
            return foundation::Date{st.columnDouble(col)};
        case AttributeType::String:
            return std::string(st.columnText(col));
        case AttributeType::Binary: {
            auto bytes = st.columnBlob(col);
            return foundation::Data(bytes.begin(), bytes.end());
        }
    }
    return {};
}

// Changing this order means changing readRow(), insertSql() and the parameter numbers in insert()
// with it. An empty alias gives bare names, as the column list of an INSERT needs.
std::string rowColumns(const EntityDescription& e, const std::string& alias) {
    std::string prefix = alias.empty() ? std::string() : alias + ".";
    std::string sql = prefix + "pk, " + prefix + kVersionColumn;
    for (auto& a : e.attributes()) sql += ", " + prefix + attributeColumn(a);
    for (auto& r : e.relationships())
        if (!r.toMany) sql += ", " + prefix + relationshipColumn(r);
    return sql;
}

StoredRow readRow(const sqlite::Statement& st, const EntityDescription& e, std::uint64_t token) {
    StoredRow row;
    row.id = ObjectID{e.index(), st.columnInt64(0), token};
    row.version = st.columnInt64(1);
    // Columns 0 and 1 were the key and the version.
    int col = 2;
    row.attributes.reserve(e.attributes().size());
    for (auto& a : e.attributes()) row.attributes.push_back(readColumn(st, col++, a.type));
    row.relationships.resize(e.relationships().size());
    row.manyLoaded.assign(e.relationships().size(), false);
    for (auto& r : e.relationships()) {
        // A to-many relationship has no column here, so col must not move; its slot in the row
        // stays empty and marked as not loaded.
        if (r.toMany) continue;
        // A NULL leaves the list empty, which is how a to-one relationship without a target is
        // kept.
        if (!st.columnIsNull(col))
            row.relationships[static_cast<std::size_t>(r.index)].push_back(
                ObjectID{r.destination->index(), st.columnInt64(col), token});
        ++col;
    }
    return row;
}

// --- Writing ----------------------------------------------------------------------------------

namespace {

std::string insertSql(const EntityDescription& e) {
    // The version is the literal 1, not a parameter, so parameter 1 is the key and parameter 2 the
    // first attribute. Two attributes and one to-one relationship give "?, 1, ?, ?, ?".
    std::string values = "?, 1";
    for (std::size_t i = 0; i < e.attributes().size(); ++i) values += ", ?";
    for (auto& r : e.relationships())
        if (!r.toMany) values += ", ?";
    return "INSERT INTO " + tableName(e) + " (" + rowColumns(e, "") + ") VALUES (" + values + ")";
}

// A row without any change marks is written whole, not skipped.
bool everything(const StoredRow& row) { return row.changedAttributes.empty() && row.changedRelationships.empty(); }

}  // namespace

// The returned pointer stays good while other statements are added, because an unordered_map does
// not move its elements; inserts_ depends on this. A reused statement is reset first, and since
// insert() binds only non-null values, that reset must also clear the earlier bindings.
Result<sqlite::Statement*> RowWriter::statement(std::string sql) {
    auto it = held_.find(sql);
    if (it != held_.end()) {
        it->second.reset();
        return &it->second;
    }
    auto st = TRY(c_.prepare(sql));
    return &held_.emplace(std::move(sql), std::move(st)).first->second;
}

Result<void> RowWriter::insert(const StoredRow& row, const EntityDescription& e) {
    // One slot per entity index saves building the INSERT text again for each record.
    auto slot = static_cast<std::size_t>(e.index());
    if (inserts_.size() <= slot) inserts_.resize(slot + 1, nullptr);
    if (inserts_[slot])
        inserts_[slot]->reset();
    else
        inserts_[slot] = TRY(statement(insertSql(e)));
    auto& st = *inserts_[slot];
    // Parameters left unbound are NULL: only the values the record has are bound.
    TRY(st.bindInt64(1, row.id.pk));
    int i = 2;
    for (auto& v : row.attributes) {
        if (!v.isNull()) {
            auto bound = bindValue(st, i, v);
            if (!bound)
                return persistenceError(kErrorValue, "Value of " + e.name() + "." +
                                                         e.attributes()[static_cast<std::size_t>(i - 2)].name +
                                                         " cannot be stored");
        }
        // Moves on for null values too, so that each later value keeps its own parameter.
        ++i;
    }
    for (auto& r : e.relationships()) {
        if (r.toMany) continue;
        auto& members = row.relationships[static_cast<std::size_t>(r.index)];
        if (!members.empty()) TRY(st.bindInt64(i, members.front().pk));
        ++i;
    }
    TRY(st.run());
    // A new record has no join rows yet, so there is nothing to compare or delete and the loaded
    // lists are simply added.
    return writeToMany(row, e, false, true);
}

// Writes the changed columns, or all of them for a row without change marks, and raises the
// version by one. The text and the bindings are built in separate passes that must choose the same
// columns in the same order. Returns false when no row matched.
Result<bool> RowWriter::update(const StoredRow& row, const EntityDescription& e, bool checkVersion) {
    bool all = everything(row);
    std::string sql = "UPDATE " + tableName(e) + " SET " + kVersionColumn + " = " + kVersionColumn + " + 1";
    for (auto& a : e.attributes())
        if (all || row.attributeChanged(static_cast<std::size_t>(a.index))) sql += ", " + attributeColumn(a) + " = ?";
    for (auto& r : e.relationships())
        if (!r.toMany && (all || row.relationshipChanged(static_cast<std::size_t>(r.index))))
            sql += ", " + relationshipColumn(r) + " = ?";
    // A NULL parameter makes the version equal to itself and so matches any version. A row read at
    // version 3 binds 3 and matches nothing once the store holds 4.
    sql += " WHERE pk = ? AND " + std::string(kVersionColumn) + " = coalesce(?, " + kVersionColumn + ")";
    auto& st = *TRY(statement(std::move(sql)));
    int i = 1;
    for (auto& a : e.attributes()) {
        if (!(all || row.attributeChanged(static_cast<std::size_t>(a.index)))) continue;
        if (!bindValue(st, i++, row.attributes[static_cast<std::size_t>(a.index)]))
            return persistenceError(kErrorValue, "Value of " + e.name() + "." + a.name + " cannot be stored");
    }
    for (auto& r : e.relationships()) {
        if (r.toMany || !(all || row.relationshipChanged(static_cast<std::size_t>(r.index)))) continue;
        auto& members = row.relationships[static_cast<std::size_t>(r.index)];
        if (members.empty())
            TRY(st.bindNull(i++));
        else
            TRY(st.bindInt64(i++, members.front().pk));
    }
    TRY(st.bindInt64(i++, row.id.pk));
    if (checkVersion && row.version > 0)
        TRY(st.bindInt64(i++, row.version));
    else
        TRY(st.bindNull(i++));
    TRY(st.run());
    // Read before writeToMany(), whose own statements would replace the count.
    if (c_.changes() == 0) return false;
    TRY(writeToMany(row, e, true, all));
    return true;
}

Result<void> RowWriter::writeToMany(const StoredRow& row, const EntityDescription& e, bool replace, bool all) {
    for (auto& r : e.relationships()) {
        auto index = static_cast<std::size_t>(r.index);
        // A list that was not loaded looks empty here; writing it would delete the stored members.
        if (!r.toMany || !row.manyLoaded[index] || !(all || row.relationshipChanged(index))) continue;
        const auto& members = row.relationships[index];
        std::size_t kept = 0;  // members already stored in their place
        std::int64_t pos = 0;
        if (replace) {
            // A list that only grew (a step's results, one more each iteration) gets its new
            // members appended; any other change rewrites it whole.
            auto& stored = *TRY(statement("SELECT pos, dst FROM " + joinTable(e, r) + " WHERE src = ? ORDER BY pos"));
            TRY(stored.bindInt64(1, row.id.pk));
            bool prefix = true;
            while (TRY(stored.step())) {
                // Stored 7, 9 against members 7, 9, 4 keeps two and adds only 4. Against the
                // single member 7 the second stored row ends the match, and the list is written
                // anew.
                if (kept >= members.size() || stored.columnInt64(1) != members[kept].pk) {
                    prefix = false;
                    break;
                }
                // Taken from the stored position, not from the count, because remove() can leave
                // gaps in a list.
                pos = stored.columnInt64(0) + 1;
                ++kept;
            }
            // Ends the read, which may have stopped midway, before the same table is changed.
            stored.reset();
            if (!prefix) {
                kept = 0;
                pos = 0;
                auto& del = *TRY(statement("DELETE FROM " + joinTable(e, r) + " WHERE src = ?"));
                TRY(del.bindInt64(1, row.id.pk));
                TRY(del.run());
            }
        }
        if (kept == members.size()) continue;
        auto& add = *TRY(statement("INSERT INTO " + joinTable(e, r) + " (src, pos, dst) VALUES (?, ?, ?)"));
        for (std::size_t m = kept; m < members.size(); ++m) {
            const auto& member = members[m];
            add.reset();
            TRY(add.bindInt64(1, row.id.pk));
            TRY(add.bindInt64(2, pos++));
            TRY(add.bindInt64(3, member.pk));
            TRY(add.run());
        }
    }
    return {};
}

// Each statement collected here takes the key as its single parameter, so one loop can run them
// all.
Result<void> RowWriter::remove(const ObjectID& id, const EntityDescription& e) {
    std::vector<std::string> statements{"DELETE FROM " + tableName(e) + " WHERE pk = ?"};
    for (auto& r : e.relationships())
        if (r.toMany) statements.push_back("DELETE FROM " + joinTable(e, r) + " WHERE src = ?");
    // Nothing may keep pointing at a deleted record.
    for (auto& owner : model_.entities())
        for (auto& r : owner->relationships()) {
            // Compares addresses, so `e` must be the model's own description, as write() passes
            // it.
            if (r.destination != &e) continue;
            if (r.toMany)
                statements.push_back("DELETE FROM " + joinTable(*owner, r) + " WHERE dst = ?");
            else
                statements.push_back("UPDATE " + tableName(*owner) + " SET " + relationshipColumn(r) +
                                     " = NULL WHERE " + relationshipColumn(r) + " = ?");
        }
    for (auto& sql : statements) {
        auto& st = *TRY(statement(std::move(sql)));
        TRY(st.bindInt64(1, id.pk));
        TRY(st.run());
    }
    return {};
}

// Deletions come last, so that they also clear references to a deleted record that the inserts and
// updates have just written. A conflict does not stop the loop: later changes are still written,
// and the caller has to undo them.
Result<void> RowWriter::write(const PersistentStoreCoordinator::ChangeSet& changes, bool checkVersions,
                              std::vector<ObjectID>& conflicts) {
    auto entityOf = [&](const ObjectID& id) -> Result<const EntityDescription*> {
        auto e = model_.entityAt(id.entity);
        if (!e || id.store != token_) return persistenceError(kErrorNoStore, "A record of another store");
        return e;
    };
    for (auto* row : changes.inserted) {
        auto e = TRY(entityOf(row->id));
        TRY(insert(*row, *e));
    }
    for (auto* row : changes.updated) {
        auto e = TRY(entityOf(row->id));
        // The update runs in either case; without version checks, a record that is gone is passed
        // over silently.
        if (!TRY(update(*row, *e, checkVersions)) && checkVersions) conflicts.push_back(row->id);
    }
    for (auto& id : changes.deleted) {
        auto e = model_.entityAt(id.entity);
        // Unlike an insert or update, a deletion that belongs to another store is skipped without
        // an error.
        if (!e || id.store != token_) continue;
        TRY(remove(id, *e));
    }
    return {};
}

}  // namespace platform::persistence
