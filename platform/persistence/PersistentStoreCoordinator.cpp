#include "platform/persistence/PersistentStoreCoordinator.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include <sqlite3.h>

#include "platform/foundation/Text.h"
#include "platform/persistence/PersistenceError.h"

namespace platform::persistence {

using foundation::Dictionary;
using foundation::Error;
using foundation::Result;
using foundation::Value;
using Node = Predicate::Node;

namespace {

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }
std::string tableName(const EntityDescription& e) { return quoted("E_" + e.name()); }
std::string attributeColumn(const AttributeDescription& a) { return quoted("a_" + a.name); }
std::string relationshipColumn(const RelationshipDescription& r) { return quoted("r_" + r.name); }
std::string joinTable(const EntityDescription& e, const RelationshipDescription& r) {
    return quoted("J_" + e.name() + "_" + r.name);
}

const char* sqlType(AttributeType t) {
    switch (t) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
    case AttributeType::Date: return "REAL";
    case AttributeType::String: return "TEXT";
    case AttributeType::Binary: return "BLOB";
    }
    return "";
}

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ? h : 1;
}

// --- Text functions registered on every connection --------------------------------------------

enum FoldMode { kFoldNone = 0, kFoldCase = 1, kFoldCaseDiacritics = 3 };

std::string foldText(std::string_view text, int mode) {
    if (mode == kFoldCaseDiacritics) return foundation::text::fold(text);
    if (mode == kFoldCase) return foundation::text::lowercase(text);
    return std::string(text);
}

// Pattern matching of LIKE: '*' any run, '?' one character, '\' takes the next one literally.
bool globMatch(const std::u16string& s, const std::u16string& p) {
    std::size_t si = 0, pi = 0, starP = std::u16string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            starP = ++pi;
            starS = si;
            continue;
        }
        if (pi < p.size()) {
            char16_t pc = p[pi];
            std::size_t step = 1;
            bool any = pc == u'?';
            if (pc == u'\\' && pi + 1 < p.size()) {
                pc = p[pi + 1];
                step = 2;
            }
            if (any || pc == s[si]) {
                pi += step;
                ++si;
                continue;
            }
        }
        if (starP == std::u16string::npos) return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

std::string columnText(sqlite3_value* v) {
    auto p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
}

void sqlFold(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
    std::string out = foldText(columnText(argv[0]), sqlite3_value_int(argv[1]));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

enum TextOp { kOpLike = 0, kOpBegins = 1, kOpEnds = 2, kOpContains = 3 };

// trelmo_strop(op, mode, value, argument) -> 0 or 1; a missing value or argument never matches.
void sqlTextOp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL)
        return sqlite3_result_int(ctx, 0);
    int op = sqlite3_value_int(argv[0]);
    int mode = sqlite3_value_int(argv[1]);
    std::string value = foldText(columnText(argv[2]), mode);
    std::string arg = foldText(columnText(argv[3]), mode);
    bool match = false;
    switch (op) {
    case kOpLike:
        match = globMatch(foundation::text::toUtf16(value), foundation::text::toUtf16(arg));
        break;
    case kOpBegins: match = value.compare(0, arg.size(), arg) == 0; break;
    case kOpEnds: match = value.size() >= arg.size() && value.compare(value.size() - arg.size(), arg.size(), arg) == 0; break;
    case kOpContains: match = value.find(arg) != std::string::npos; break;
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
}

}  // namespace

// --- The store: one connection with its statement cache ---------------------------------------

struct PersistentStoreCoordinator::Store {
    sqlite3* db = nullptr;
    StoreType type = StoreType::InMemory;
    std::filesystem::path path;
    std::string uuid;
    std::uint64_t token = 0;
    std::map<std::string, sqlite3_stmt*> statements;
    std::vector<std::int64_t> lastPk;  // per entity
    // Per entity (by index): the statements that insert and update one record, made at first use
    // and owned by `statements`.
    std::vector<sqlite3_stmt*> insertRow, updateRow;

    ~Store() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        if (db) sqlite3_close_v2(db);
    }

    Error sqlError(const std::string& what) const {
        return persistenceError(kErrorSql, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
    }

    std::optional<Error> exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "unknown";
            sqlite3_free(message);
            return persistenceError(kErrorSql, text + " (" + sql.substr(0, 80) + ")");
        }
        return std::nullopt;
    }

    Result<sqlite3_stmt*> prepare(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
            return sqlError("prepare");
        statements[sql] = st;
        return st;
    }
};

namespace {

// Binds one value; collections are no storable value.
bool bindValue(sqlite3_stmt* st, int index, const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
    case K::Null: return sqlite3_bind_null(st, index) == SQLITE_OK;
    case K::Bool: return sqlite3_bind_int(st, index, *v.boolean() ? 1 : 0) == SQLITE_OK;
    case K::Integer: return sqlite3_bind_int64(st, index, *v.integer()) == SQLITE_OK;
    case K::Unsigned: {
        auto i = v.integer();
        return (i ? sqlite3_bind_int64(st, index, *i) : sqlite3_bind_double(st, index, *v.number())) == SQLITE_OK;
    }
    case K::Double: return sqlite3_bind_double(st, index, *v.number()) == SQLITE_OK;
    case K::Text: return sqlite3_bind_text(st, index, v.text()->data(), static_cast<int>(v.text()->size()), SQLITE_TRANSIENT) == SQLITE_OK;
    case K::Data: {
        auto& d = *v.data();
        return sqlite3_bind_blob(st, index, d.empty() ? "" : static_cast<const void*>(d.data()), static_cast<int>(d.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case K::Date: return sqlite3_bind_double(st, index, v.date()->secondsSince1970) == SQLITE_OK;
    case K::Url: return sqlite3_bind_text(st, index, v.url()->text.data(), static_cast<int>(v.url()->text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    default: return false;
    }
}

Value readColumn(sqlite3_stmt* st, int col, std::optional<AttributeType> type) {
    int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL) return {};
    if (!type) {
        switch (t) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT: return sqlite3_column_double(st, col);
        case SQLITE_BLOB: type = AttributeType::Binary; break;
        default: type = AttributeType::String; break;
        }
    }
    switch (*type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        if (t == SQLITE_FLOAT) return sqlite3_column_double(st, col);
        return static_cast<std::int64_t>(sqlite3_column_int64(st, col));
    case AttributeType::Boolean: return sqlite3_column_int64(st, col) != 0;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal: return sqlite3_column_double(st, col);
    case AttributeType::Date: return foundation::Date{sqlite3_column_double(st, col)};
    case AttributeType::String: {
        auto p = sqlite3_column_text(st, col);
        return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
    }
    case AttributeType::Binary: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
        return foundation::Data(p, p + sqlite3_column_bytes(st, col));
    }
    }
    return {};
}

// The stored columns of a record, `alias` naming its table: key, attributes in model order, to-one
// relationships in model order.
std::string rowColumns(const EntityDescription& e, const std::string& alias) {
    std::string prefix = alias.empty() ? std::string() : alias + ".";
    std::string sql = prefix + "pk";
    for (auto& a : e.attributes()) sql += ", " + prefix + attributeColumn(a);
    for (auto& r : e.relationships())
        if (!r.toMany) sql += ", " + prefix + relationshipColumn(r);
    return sql;
}

// The record on the current row of `st`, selected with rowColumns(); to-many lists stay unloaded.
PersistentStoreCoordinator::Row readRow(sqlite3_stmt* st, const EntityDescription& e, std::uint64_t token) {
    PersistentStoreCoordinator::Row row;
    row.id = ObjectID{e.index(), sqlite3_column_int64(st, 0), token};
    int col = 1;
    row.attributes.reserve(e.attributes().size());
    for (auto& a : e.attributes()) row.attributes.push_back(readColumn(st, col++, a.type));
    row.relationships.resize(e.relationships().size());
    row.manyLoaded.assign(e.relationships().size(), false);
    for (auto& r : e.relationships()) {
        if (r.toMany) continue;
        if (sqlite3_column_type(st, col) != SQLITE_NULL)
            row.relationships[static_cast<std::size_t>(r.index)].push_back(ObjectID{r.destination->index(), sqlite3_column_int64(st, col), token});
        ++col;
    }
    return row;
}

// Translates a fetch request into SQL over one entity's table; every value becomes a bound
// parameter and every name is looked up in the model first.
class QueryBuilder {
public:
    QueryBuilder(const EntityDescription& entity) : entity_(entity) {}

    std::vector<Value> binds;

    std::string from() const { return " FROM " + tableName(entity_) + " AS t0" + joins_; }

    struct Column {
        std::string sql;
        const AttributeDescription* attribute = nullptr;
        const RelationshipDescription* relationship = nullptr;
    };

    Result<Column> column(const std::vector<std::string>& path) {
        const EntityDescription* e = &entity_;
        std::string alias = "t0";
        std::string prefix;
        auto whole = joinPath(path);
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            auto rel = e->relationshipNamed(path[i]);
            if (!rel || rel->toMany)
                return persistenceError(kErrorPredicate, "keypath " + whole + " not found in entity " + entity_.name());
            prefix += (i ? "." : "") + path[i];
            auto it = aliases_.find(prefix);
            if (it == aliases_.end()) {
                std::string next = "t" + std::to_string(aliases_.size() + 1);
                joins_ += " LEFT JOIN " + tableName(*rel->destination) + " AS " + next + " ON " + next + ".pk = " + alias +
                          "." + relationshipColumn(*rel);
                it = aliases_.emplace(prefix, next).first;
            }
            alias = it->second;
            e = rel->destination;
        }
        Column c;
        if (path.empty()) return persistenceError(kErrorPredicate, "empty keypath");
        if ((c.attribute = e->attributeNamed(path.back()))) {
            c.sql = alias + "." + attributeColumn(*c.attribute);
            return c;
        }
        if ((c.relationship = e->relationshipNamed(path.back())) && !c.relationship->toMany) {
            c.sql = alias + "." + relationshipColumn(*c.relationship);
            return c;
        }
        return persistenceError(kErrorPredicate, "keypath " + whole + " not found in entity " + entity_.name());
    }

    Result<std::string> where(const Node& n) {
        using K = Predicate::Kind;
        switch (n.kind) {
        case K::True: return std::string("1");
        case K::False: return std::string("0");
        case K::Not: {
            auto inner = where(*n.children.at(0));
            if (!inner) return inner;
            return "NOT (" + inner.value() + ")";
        }
        case K::And:
        case K::Or: {
            if (n.children.empty()) return std::string(n.kind == K::And ? "1" : "0");
            std::string out = "(";
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                auto part = where(*n.children[i]);
                if (!part) return part;
                out += (i ? (n.kind == K::And ? " AND " : " OR ") : "") + part.value();
            }
            return out + ")";
        }
        case K::Comparison: return comparison(n);
        }
        return std::string("0");
    }

private:
    const EntityDescription& entity_;
    std::string joins_;
    std::map<std::string, std::string> aliases_;

    static std::string joinPath(const std::vector<std::string>& path) {
        std::string s;
        for (std::size_t i = 0; i < path.size(); ++i) s += (i ? "." : "") + path[i];
        return s;
    }

    std::string bind(Value v) {
        if (auto b = v.boolean()) v = Value(*b ? 1 : 0);
        binds.push_back(std::move(v));
        return "?";
    }

    Result<std::string> comparison(const Node& n) {
        using Op = Predicate::Operator;
        auto col = column(n.keyPath);
        if (!col) return col.error();
        const std::string& c = col->sql;
        if (n.value.isNull()) {
            if (n.op == Op::Equal) return c + " IS NULL";
            if (n.op == Op::NotEqual) return c + " IS NOT NULL";
            return std::string("0");
        }
        if (col->relationship)
            return persistenceError(kErrorPredicate, "relationship " + joinPath(n.keyPath) + " can only be compared with nil");
        auto storable = [](const Value& v) {
            auto k = v.kind();
            return k != Value::Kind::Array && k != Value::Kind::Dictionary && k != Value::Kind::Set;
        };
        int mode = n.caseInsensitive ? (n.diacriticInsensitive ? kFoldCaseDiacritics : kFoldCase) : kFoldNone;
        auto folded = [&](const std::string& expr) {
            return mode == kFoldNone ? expr : "trelmo_fold(" + expr + ", " + std::to_string(mode) + ")";
        };
        if (n.op == Op::In) {
            std::vector<Value> items;
            if (auto a = n.value.array()) items.assign(a->begin(), a->end());
            else if (auto s = n.value.set()) items.assign(s->begin(), s->end());
            std::string list;
            for (auto& item : items) {
                if (item.isNull()) continue;
                if (!storable(item)) return persistenceError(kErrorPredicate, "IN list holds a collection");
                list += (list.empty() ? "" : ", ") + folded(bind(item));
            }
            if (list.empty()) return std::string("0");
            return "coalesce(" + folded(c) + " IN (" + list + "), 0)";
        }
        if (!storable(n.value))
            return persistenceError(kErrorPredicate, "a collection is no value to compare " + joinPath(n.keyPath) + " with");
        int textOp = -1;
        switch (n.op) {
        case Op::Like: textOp = kOpLike; break;
        case Op::BeginsWith: textOp = kOpBegins; break;
        case Op::EndsWith: textOp = kOpEnds; break;
        case Op::Contains: textOp = kOpContains; break;
        default: break;
        }
        if (textOp >= 0)
            return "trelmo_strop(" + std::to_string(textOp) + ", " + std::to_string(mode) + ", " + c + ", " + bind(n.value) + ")";
        const char* sqlOp = "=";
        switch (n.op) {
        case Op::Equal: sqlOp = " IS "; break;
        case Op::NotEqual: sqlOp = " IS NOT "; break;  // a missing value differs from every value
        case Op::Less: sqlOp = " < "; break;
        case Op::LessEqual: sqlOp = " <= "; break;
        case Op::Greater: sqlOp = " > "; break;
        case Op::GreaterEqual: sqlOp = " >= "; break;
        default: break;
        }
        std::string test = folded(c) + sqlOp + folded(bind(n.value));
        // An ordering with a missing value is false, not unknown, so that NOT turns it true.
        if (n.op != Op::Equal && n.op != Op::NotEqual) return "coalesce(" + test + ", 0)";
        return test;
    }
};

struct BuiltQuery {
    std::string sql;
    std::vector<Value> binds;
};

const char* aggregateSql(const std::string& function) {
    static const std::pair<const char*, const char*> allowed[] = {
        {"count", "count"}, {"sum", "sum"}, {"min", "min"}, {"max", "max"}, {"average", "avg"}};
    for (auto& [name, sql] : allowed)
        if (function == name) return sql;
    return nullptr;
}

std::vector<std::string> splitPath(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// --- Coordinator ------------------------------------------------------------------------------

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ObjectModel> model) : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

bool PersistentStoreCoordinator::hasStore() const {
    std::lock_guard lock(m_);
    return store_ != nullptr;
}

std::optional<StoreType> PersistentStoreCoordinator::storeType() const {
    std::lock_guard lock(m_);
    if (!store_) return std::nullopt;
    return store_->type;
}

std::filesystem::path PersistentStoreCoordinator::storePath() const {
    std::lock_guard lock(m_);
    return store_ ? store_->path : std::filesystem::path();
}

std::optional<Error> PersistentStoreCoordinator::removeStore() {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    store_.reset();
    return std::nullopt;
}

std::optional<Error> PersistentStoreCoordinator::addStore(StoreType type, const std::filesystem::path& path, StoreOptions options) {
    std::lock_guard lock(m_);
    if (store_) return persistenceError(kErrorStoreOpen, "The coordinator already has a store");
    auto store = std::make_unique<Store>();
    store->type = type;
    store->path = type == StoreType::SQLite ? path : std::filesystem::path();
    std::string name = type == StoreType::SQLite ? path.string() : ":memory:";
    if (sqlite3_open_v2(name.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return persistenceError(kErrorStoreOpen, "Cannot open the store " + name + ": " + store->sqlError("open").localizedDescription());
    if (type == StoreType::SQLite) ::chmod(path.c_str(), 0600);  // the store may hold setup codes
    sqlite3_busy_timeout(store->db, 5000);
    sqlite3_create_function_v2(store->db, "trelmo_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlFold, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(store->db, "trelmo_strop", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlTextOp, nullptr, nullptr, nullptr);

    auto fail = [&](std::int64_t code, const std::string& why) { return persistenceError(code, "Cannot open the store " + name + ": " + why); };
    if (type == StoreType::SQLite) {
        if (auto e = store->exec("PRAGMA journal_mode=WAL")) return fail(kErrorStoreOpen, e->localizedDescription());
        if (auto e = store->exec("PRAGMA synchronous=FULL")) return fail(kErrorStoreOpen, e->localizedDescription());
    }
    // What is in the file: nothing yet, a store of this model, or something else.
    auto tables = store->prepare("SELECT name FROM sqlite_master WHERE type='table'");
    if (!tables) return fail(kErrorStoreOpen, tables.error().localizedDescription());
    std::set<std::string> existing;
    int rc;
    while ((rc = sqlite3_step(*tables)) == SQLITE_ROW) existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(*tables, 0)));
    if (rc != SQLITE_DONE) return fail(kErrorStoreOpen, store->sqlError("read schema").localizedDescription());

    std::string storedHash;
    if (existing.count("Z_META")) {
        auto st = store->prepare("SELECT key, value FROM Z_META");
        if (!st) return fail(kErrorStoreOpen, st.error().localizedDescription());
        while (sqlite3_step(*st) == SQLITE_ROW) {
            auto text = [&](int col) {
                auto p = sqlite3_column_text(*st, col);
                return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
            };
            std::string key = text(0), value = text(1);
            if (key == "modelHash") storedHash = value;
            if (key == "uuid") store->uuid = value;
        }
    } else if (!existing.empty()) {
        return fail(kErrorIncompatibleStore, "the file holds no store of this kind");
    }
    bool fresh = existing.empty();
    if (!fresh && storedHash != model_->versionHash() &&
        !(options.migrateStoresAutomatically && options.inferMappingModelAutomatically))
        return fail(kErrorIncompatibleStore, "the store was made for another version of the model");

    if (fresh || storedHash != model_->versionHash()) {
        // Create what is missing: tables, columns, relationship tables (new stores and migration).
        std::string schema = "BEGIN IMMEDIATE;CREATE TABLE IF NOT EXISTS Z_META (key TEXT PRIMARY KEY, value TEXT);";
        for (auto& e : model_->entities()) {
            std::set<std::string> columns;
            if (existing.count("E_" + e->name())) {
                auto info = store->prepare("SELECT name FROM pragma_table_info(?)");
                if (!info) return fail(kErrorStoreOpen, info.error().localizedDescription());
                std::string table = "E_" + e->name();
                sqlite3_bind_text(*info, 1, table.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(*info) == SQLITE_ROW) columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(*info, 0)));
            } else {
                schema += "CREATE TABLE " + tableName(*e) + " (pk INTEGER PRIMARY KEY);";
            }
            for (auto& a : e->attributes())
                if (!columns.count("a_" + a.name))
                    schema += "ALTER TABLE " + tableName(*e) + " ADD COLUMN " + attributeColumn(a) + " " + sqlType(a.type) + ";";
            for (auto& r : e->relationships()) {
                if (r.toMany) {
                    schema += "CREATE TABLE IF NOT EXISTS " + joinTable(*e, r) + " (src INTEGER NOT NULL, pos INTEGER NOT NULL, dst INTEGER NOT NULL);";
                    schema += "CREATE INDEX IF NOT EXISTS " + quoted("I_" + e->name() + "_" + r.name + "_src") + " ON " + joinTable(*e, r) + " (src, pos);";
                    schema += "CREATE INDEX IF NOT EXISTS " + quoted("I_" + e->name() + "_" + r.name + "_dst") + " ON " + joinTable(*e, r) + " (dst);";
                } else {
                    if (!columns.count("r_" + r.name))
                        schema += "ALTER TABLE " + tableName(*e) + " ADD COLUMN " + relationshipColumn(r) + " INTEGER;";
                    schema += "CREATE INDEX IF NOT EXISTS " + quoted("I_" + e->name() + "_" + r.name) + " ON " + tableName(*e) + " (" + relationshipColumn(r) + ");";
                }
            }
        }
        if (store->uuid.empty()) store->uuid = foundation::text::uuidString();
        auto written = [&]() -> std::optional<Error> {
            if (auto e = store->exec(schema)) return e;
            auto meta = store->prepare("INSERT OR REPLACE INTO Z_META (key, value) VALUES (?, ?)");
            if (!meta) return meta.error();
            for (auto& [key, value] : {std::pair<const char*, std::string>{"uuid", store->uuid}, {"modelHash", model_->versionHash()}}) {
                sqlite3_bind_text(*meta, 1, key, -1, SQLITE_STATIC);
                sqlite3_bind_text(*meta, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
                int rc = sqlite3_step(*meta);
                sqlite3_reset(*meta);
                if (rc != SQLITE_DONE) return store->sqlError("write the store's identity");
            }
            return store->exec("COMMIT");
        }();
        if (written) {
            store->exec("ROLLBACK");
            return fail(kErrorStoreOpen, written->localizedDescription());
        }
    }
    // The identity names the store in object identifier texts: it must be a UUID text.
    if (!foundation::text::isUuid(store->uuid)) return fail(kErrorIncompatibleStore, "the store has no identity");
    store->token = fnv1a(store->uuid);
    for (auto& e : model_->entities()) {
        auto st = store->prepare("SELECT max(pk) FROM " + tableName(*e));
        if (!st || sqlite3_step(*st) != SQLITE_ROW) return fail(kErrorStoreOpen, "cannot read " + e->name());
        store->lastPk.push_back(sqlite3_column_int64(*st, 0));
    }
    store_ = std::move(store);
    return std::nullopt;
}

std::optional<Error> PersistentStoreCoordinator::destroyStore(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        std::filesystem::remove(path.string() + suffix, ec);
        if (ec) return persistenceError(kErrorStoreOpen, "Cannot remove " + path.string() + suffix + ": " + ec.message());
    }
    return std::nullopt;
}

std::optional<Error> PersistentStoreCoordinator::replaceStore(const std::filesystem::path& destination,
                                                             const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        return persistenceError(kErrorStoreOpen, "No store at " + source.string());
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto close = [&] {
        if (from) sqlite3_close_v2(from);
        if (to) sqlite3_close_v2(to);
    };
    if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        close();
        return persistenceError(kErrorStoreOpen, "Cannot open " + source.string());
    }
    if (auto e = destroyStore(destination)) {
        close();
        return e;
    }
    if (sqlite3_open_v2(destination.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        close();
        return persistenceError(kErrorStoreOpen, "Cannot create " + destination.string());
    }
    ::chmod(destination.c_str(), 0600);
    auto backup = sqlite3_backup_init(to, "main", from, "main");
    int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    if (backup) sqlite3_backup_finish(backup);
    std::string message = sqlite3_errmsg(to);
    close();
    if (rc != SQLITE_DONE) {
        destroyStore(destination);
        return persistenceError(kErrorStoreOpen, "Cannot copy " + source.string() + ": " + message);
    }
    return std::nullopt;
}

std::string PersistentStoreCoordinator::uriForObjectID(const ObjectID& id) const {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    if (!store_ || !e) return {};
    return "trelmo-store://" + store_->uuid + "/" + e->name() + "/" + std::to_string(id.pk);
}

std::optional<ObjectID> PersistentStoreCoordinator::objectIDForURI(std::string_view uri) const {
    std::lock_guard lock(m_);
    const std::string_view scheme = "trelmo-store://";
    if (!store_ || uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    auto slash1 = uri.find('/');
    auto slash2 = uri.find('/', slash1 == std::string_view::npos ? 0 : slash1 + 1);
    if (slash1 == std::string_view::npos || slash2 == std::string_view::npos) return std::nullopt;
    if (uri.substr(0, slash1) != store_->uuid) return std::nullopt;
    auto e = model_->entityNamed(uri.substr(slash1 + 1, slash2 - slash1 - 1));
    std::string digits(uri.substr(slash2 + 1));
    std::int64_t pk = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pk);
    if (!e || digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])) || ec != std::errc() ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return ObjectID{e->index(), pk, store_->token};
}

ObjectID PersistentStoreCoordinator::newObjectID(const EntityDescription& entity) {
    std::lock_guard lock(m_);
    if (!store_) return {};
    return ObjectID{entity.index(), ++store_->lastPk[static_cast<std::size_t>(entity.index())], store_->token};
}

Result<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::loadRow(const ObjectID& id) {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    if (!store_ || id.store != store_->token) return persistenceError(kErrorNoStore, "The record's store is not open");
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity");
    auto st = store_->prepare("SELECT " + rowColumns(*e, "") + " FROM " + tableName(*e) + " WHERE pk = ?");
    if (!st) return st.error();
    sqlite3_bind_int64(*st, 1, id.pk);
    int rc = sqlite3_step(*st);
    if (rc == SQLITE_DONE) return std::optional<Row>();
    if (rc != SQLITE_ROW) return store_->sqlError("load");
    Row row = readRow(*st, *e, store_->token);
    sqlite3_reset(*st);
    return std::optional<Row>(std::move(row));
}

Result<std::vector<ObjectID>> PersistentStoreCoordinator::loadToMany(const ObjectID& id, const RelationshipDescription& rel) {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    if (!store_ || id.store != store_->token || !e) return persistenceError(kErrorNoStore, "The record's store is not open");
    auto st = store_->prepare("SELECT dst FROM " + joinTable(*e, rel) + " WHERE src = ? ORDER BY pos");
    if (!st) return st.error();
    sqlite3_bind_int64(*st, 1, id.pk);
    std::vector<ObjectID> out;
    int rc;
    while ((rc = sqlite3_step(*st)) == SQLITE_ROW)
        out.push_back(ObjectID{rel.destination->index(), sqlite3_column_int64(*st, 0), store_->token});
    if (rc != SQLITE_DONE) return store_->sqlError("load relationship");
    return out;
}

namespace {

std::optional<Error> stepDone(PersistentStoreCoordinator::ChangeSet const*, sqlite3_stmt* st, sqlite3* db, const char* what) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return persistenceError(kErrorSql, std::string(what) + ": " + sqlite3_errmsg(db));
    return std::nullopt;
}

}  // namespace

// Writes the changes with the connection inside a transaction or savepoint (caller's).
static std::optional<Error> writeChanges(PersistentStoreCoordinator::Store& s, const ObjectModel& model,
                                         const PersistentStoreCoordinator::ChangeSet& changes);

std::optional<Error> PersistentStoreCoordinator::save(const ChangeSet& changes) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    if (changes.empty()) return std::nullopt;
    if (auto e = store_->exec("BEGIN IMMEDIATE")) return e;
    if (auto e = writeChanges(*store_, *model_, changes)) {
        store_->exec("ROLLBACK");
        return e;
    }
    if (auto e = store_->exec("COMMIT")) {
        store_->exec("ROLLBACK");
        return e;
    }
    return std::nullopt;
}

namespace {

// The statement text that inserts or updates one record of `e` with the columns of rowColumns();
// an update binds the key a second time, last.
std::string rowWriteSql(const EntityDescription& e, bool insert) {
    if (insert) {
        std::string values = "?";
        for (std::size_t i = 0; i < e.attributes().size(); ++i) values += ", ?";
        for (auto& r : e.relationships())
            if (!r.toMany) values += ", ?";
        return "INSERT INTO " + tableName(e) + " (" + rowColumns(e, "") + ") VALUES (" + values + ")";
    }
    std::string sql = "UPDATE " + tableName(e) + " SET pk = ?";
    for (auto& a : e.attributes()) sql += ", " + attributeColumn(a) + " = ?";
    for (auto& r : e.relationships())
        if (!r.toMany) sql += ", " + relationshipColumn(r) + " = ?";
    return sql + " WHERE pk = ?";
}

}  // namespace

static std::optional<Error> writeChanges(PersistentStoreCoordinator::Store& s, const ObjectModel& model,
                                         const PersistentStoreCoordinator::ChangeSet& changes) {
    using Row = PersistentStoreCoordinator::Row;
    auto writeRow = [&](const Row& row, bool insert) -> std::optional<Error> {
        auto e = model.entityAt(row.id.entity);
        if (!e || row.id.store != s.token) return persistenceError(kErrorNoStore, "A record of another store");
        auto& cached = insert ? s.insertRow : s.updateRow;
        auto slot = static_cast<std::size_t>(e->index());
        if (cached.size() <= slot) cached.resize(slot + 1, nullptr);
        sqlite3_stmt* st = cached[slot];
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        } else {
            auto made = s.prepare(rowWriteSql(*e, insert));
            if (!made) return made.error();
            st = cached[slot] = made.value();
        }
        int i = 1;
        sqlite3_bind_int64(st, i++, row.id.pk);
        for (auto& a : e->attributes())
            if (!bindValue(st, i++, row.attributes[static_cast<std::size_t>(a.index)]))
                return persistenceError(kErrorValue, "Value of " + e->name() + "." + a.name + " cannot be stored");
        for (auto& r : e->relationships()) {
            if (r.toMany) continue;
            auto& members = row.relationships[static_cast<std::size_t>(r.index)];
            if (members.empty()) sqlite3_bind_null(st, i++);
            else sqlite3_bind_int64(st, i++, members.front().pk);
        }
        if (!insert) sqlite3_bind_int64(st, i++, row.id.pk);
        if (auto err = stepDone(nullptr, st, s.db, insert ? "insert" : "update")) return err;
        for (auto& r : e->relationships()) {
            if (!r.toMany || !row.manyLoaded[static_cast<std::size_t>(r.index)]) continue;
            if (!insert) {
                auto del = s.prepare("DELETE FROM " + joinTable(*e, r) + " WHERE src = ?");
                if (!del) return del.error();
                sqlite3_bind_int64(*del, 1, row.id.pk);
                if (auto err = stepDone(nullptr, *del, s.db, "relationship")) return err;
            }
            auto add = s.prepare("INSERT INTO " + joinTable(*e, r) + " (src, pos, dst) VALUES (?, ?, ?)");
            if (!add) return add.error();
            std::int64_t pos = 0;
            for (auto& member : row.relationships[static_cast<std::size_t>(r.index)]) {
                sqlite3_bind_int64(*add, 1, row.id.pk);
                sqlite3_bind_int64(*add, 2, pos++);
                sqlite3_bind_int64(*add, 3, member.pk);
                if (auto err = stepDone(nullptr, *add, s.db, "relationship")) return err;
            }
        }
        return std::nullopt;
    };
    for (auto* row : changes.inserted)
        if (auto e = writeRow(*row, true)) return e;
    for (auto* row : changes.updated)
        if (auto e = writeRow(*row, false)) return e;
    for (auto& id : changes.deleted) {
        auto e = model.entityAt(id.entity);
        if (!e || id.store != s.token) continue;
        std::vector<std::string> statements{"DELETE FROM " + tableName(*e) + " WHERE pk = ?"};
        for (auto& r : e->relationships())
            if (r.toMany) statements.push_back("DELETE FROM " + joinTable(*e, r) + " WHERE src = ?");
        // Nothing may keep pointing at a deleted record.
        for (auto& owner : model.entities())
            for (auto& r : owner->relationships()) {
                if (r.destination != e) continue;
                if (r.toMany) statements.push_back("DELETE FROM " + joinTable(*owner, r) + " WHERE dst = ?");
                else statements.push_back("UPDATE " + tableName(*owner) + " SET " + relationshipColumn(r) + " = NULL WHERE " + relationshipColumn(r) + " = ?");
            }
        for (auto& sql : statements) {
            auto st = s.prepare(sql);
            if (!st) return st.error();
            sqlite3_bind_int64(*st, 1, id.pk);
            if (auto err = stepDone(nullptr, *st, s.db, "delete")) return err;
        }
    }
    return std::nullopt;
}

namespace {

// Runs `body` with the pending changes written inside a savepoint that is always rolled back.
template <typename Body>
auto withPending(PersistentStoreCoordinator::Store& s, const ObjectModel& model,
                 const PersistentStoreCoordinator::ChangeSet* pending, Body body) -> decltype(body()) {
    if (!pending || pending->empty()) return body();
    if (auto e = s.exec("SAVEPOINT pending_changes")) return *e;
    auto undo = [&] {
        s.exec("ROLLBACK TO pending_changes");
        s.exec("RELEASE pending_changes");
    };
    if (auto e = writeChanges(s, model, *pending)) {
        undo();
        return *e;
    }
    auto result = body();
    undo();
    return result;
}

Result<std::vector<std::vector<std::string>>> sortClause(QueryBuilder& q, const FetchRequest& r, std::string& out) {
    out = " ORDER BY ";
    for (auto& sd : r.sortDescriptors) {
        auto col = q.column(splitPath(sd.key));
        if (!col) return col.error();
        out += col->sql + (sd.ascending ? " ASC, " : " DESC, ");
    }
    out += "t0.pk ASC";
    return std::vector<std::vector<std::string>>{};
}

}  // namespace

namespace {

struct Prepared {
    QueryBuilder builder;
    std::string where;
    std::string order;
};

Result<bool> prepareQuery(const FetchRequest& request, Prepared& p) {
    if (request.predicate) {
        auto w = p.builder.where(request.predicate->root());
        if (!w) return w.error();
        p.where = " WHERE " + w.value();
    }
    auto s = sortClause(p.builder, request, p.order);
    if (!s) return s.error();
    return true;
}

std::string limitClause(const FetchRequest& r) {
    if (!r.fetchLimit && !r.fetchOffset) return "";
    return " LIMIT " + std::to_string(r.fetchLimit ? static_cast<std::int64_t>(r.fetchLimit) : -1) + " OFFSET " +
           std::to_string(r.fetchOffset);
}

}  // namespace

Result<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(const FetchRequest& request,
                                                                                          const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    Prepared p{QueryBuilder(*e), {}, {}};
    if (auto ok = prepareQuery(request, p); !ok) return ok.error();
    std::string sql = "SELECT " + rowColumns(*e, "t0");
    sql += p.builder.from() + p.where + p.order + limitClause(request);
    return withPending(*store_, *model_, pending, [&]() -> Result<std::vector<Row>> {
        auto st = store_->prepare(sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < p.builder.binds.size(); ++i) bindValue(*st, static_cast<int>(i + 1), p.builder.binds[i]);
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(*st)) == SQLITE_ROW) rows.push_back(readRow(*st, *e, store_->token));
        sqlite3_reset(*st);
        if (rc != SQLITE_DONE) return store_->sqlError("fetch");
        return rows;
    });
}

Result<std::vector<Dictionary>> PersistentStoreCoordinator::fetchDictionaries(const FetchRequest& request, const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    Prepared p{QueryBuilder(*e), {}, {}};
    std::string select;
    std::vector<std::pair<std::string, std::optional<AttributeType>>> columns;
    auto properties = request.propertiesToFetch;
    if (properties.empty())
        for (auto& a : e->attributes()) properties.push_back({a.name, a.name, {}, {}});
    for (auto& prop : properties) {
        auto col = p.builder.column(splitPath(prop.keyPath));
        if (!col) return col.error();
        if (!col->attribute) return persistenceError(kErrorPredicate, "keypath " + prop.keyPath + " is no attribute");
        std::string expr = col->sql;
        std::optional<AttributeType> type = prop.resultType ? prop.resultType : std::optional(col->attribute->type);
        if (!prop.function.empty()) {
            auto fn = aggregateSql(prop.function);
            if (!fn) return persistenceError(kErrorPredicate, "Unsupported function " + prop.function);
            expr = std::string(fn) + "(" + expr + ")";
            if (!prop.resultType) type = prop.function == "count" ? std::optional(AttributeType::Integer64)
                                       : prop.function == "average" ? std::optional(AttributeType::Double) : type;
        }
        select += (select.empty() ? "SELECT " : ", ") + expr;
        columns.emplace_back(prop.name.empty() ? prop.keyPath : prop.name, type);
    }
    if (auto ok = prepareQuery(request, p); !ok) return ok.error();
    std::string sql = select + p.builder.from() + p.where + p.order + limitClause(request);
    return withPending(*store_, *model_, pending, [&]() -> Result<std::vector<Dictionary>> {
        auto st = store_->prepare(sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < p.builder.binds.size(); ++i) bindValue(*st, static_cast<int>(i + 1), p.builder.binds[i]);
        std::vector<Dictionary> out;
        int rc;
        while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
            Dictionary d;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                Value v = readColumn(*st, static_cast<int>(i), columns[i].second);
                if (!v.isNull()) d[columns[i].first] = std::move(v);
            }
            out.push_back(std::move(d));
        }
        sqlite3_reset(*st);
        if (rc != SQLITE_DONE) return store_->sqlError("fetch");
        return out;
    });
}

Result<std::uint64_t> PersistentStoreCoordinator::count(const FetchRequest& request, const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    Prepared p{QueryBuilder(*e), {}, {}};
    if (auto ok = prepareQuery(request, p); !ok) return ok.error();
    std::string sql = "SELECT count(*) FROM (SELECT t0.pk" + p.builder.from() + p.where + limitClause(request) + ")";
    return withPending(*store_, *model_, pending, [&]() -> Result<std::uint64_t> {
        auto st = store_->prepare(sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < p.builder.binds.size(); ++i) bindValue(*st, static_cast<int>(i + 1), p.builder.binds[i]);
        if (sqlite3_step(*st) != SQLITE_ROW) return store_->sqlError("count");
        auto n = static_cast<std::uint64_t>(sqlite3_column_int64(*st, 0));
        sqlite3_reset(*st);
        return n;
    });
}

Result<std::vector<ObjectID>> PersistentStoreCoordinator::batchDelete(const FetchRequest& request) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    if (auto e = store_->exec("BEGIN IMMEDIATE")) return *e;
    FetchRequest idsOnly = request;
    auto rows = fetchRows(idsOnly, nullptr);
    if (!rows) {
        store_->exec("ROLLBACK");
        return rows.error();
    }
    ChangeSet changes;
    std::vector<ObjectID> ids;
    for (auto& row : rows.value()) ids.push_back(row.id);
    changes.deleted = ids;
    if (auto e = writeChanges(*store_, *model_, changes)) {
        store_->exec("ROLLBACK");
        return *e;
    }
    if (auto e = store_->exec("COMMIT")) {
        store_->exec("ROLLBACK");
        return *e;
    }
    return ids;
}

Result<std::string> PersistentStoreCoordinator::integrityCheck() {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto st = store_->prepare("PRAGMA integrity_check");
    if (!st || sqlite3_step(*st) != SQLITE_ROW) return store_->sqlError("integrity_check");
    std::string out = reinterpret_cast<const char*>(sqlite3_column_text(*st, 0));
    sqlite3_reset(*st);
    return out;
}

}  // namespace platform::persistence
