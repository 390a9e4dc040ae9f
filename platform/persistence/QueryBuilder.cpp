/*
 * Turns the predicate, sort keys and limits of a fetch request into pieces of SQL. Key paths go
 * through column(), which collects the joins they need, so from() is complete only after where(),
 * orderBy() and other column() calls have run. Values are set aside in binds_ while a "?" goes
 * into the text, and bind() later matches the two by position alone. The clauses must therefore be
 * made in the order their parameters have in the final statement: where() before limit().
 */
#include "platform/persistence/QueryBuilder.h"

#include <limits>

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/RowIO.h"
#include "platform/persistence/StoreSchema.h"
#include "platform/persistence/TextFunctions.h"

namespace platform::persistence {

using foundation::Result;
using foundation::Value;
using Node = Predicate::Node;

namespace {

std::string joinPath(const std::vector<std::string>& path) {
    std::string s;
    for (std::size_t i = 0; i < path.size(); ++i) s += (i ? "." : "") + path[i];
    return s;
}

}  // namespace

std::string QueryBuilder::from() const { return " FROM " + tableName(entity_) + " AS t0" + joins_; }

// The placeholder carries no number, so the returned text must enter the SQL in the order of the
// calls. A boolean is kept as the integer 1 or 0.
std::string QueryBuilder::bindLater(Value v) {
    if (auto b = v.boolean()) v = Value(*b ? 1 : 0);
    binds_.push_back(std::move(v));
    return "?";
}

// SQLite numbers parameters from 1, so binds_[0] goes to parameter 1 and the statement may have no
// other "?" ahead of these.
Result<void> QueryBuilder::bind(sqlite::Statement& st) const {
    for (std::size_t i = 0; i < binds_.size(); ++i) TRY(bindValue(st, static_cast<int>(i + 1), binds_[i]));
    return {};
}

Result<std::string> QueryBuilder::where(const FetchRequest& request) {
    if (!request.predicate) return std::string();
    auto w = TRY(condition(request.predicate->root()));
    return " WHERE " + w;
}

Result<std::string> QueryBuilder::orderBy(const FetchRequest& request) {
    std::string out = " ORDER BY ";
    for (auto& sd : request.sortDescriptors) {
        auto col = TRY(column(splitKeyPath(sd.key)));
        out += col.sql + (sd.ascending ? " ASC, " : " DESC, ");
    }
    // The key settles ties between equal sort values; without it, pages cut by limit and offset
    // could repeat or miss records.
    return out + "t0.pk ASC";
}

Result<std::string> QueryBuilder::limit(const FetchRequest& request) {
    // Zero means not set. A request with only an offset of 20 binds -1 and 20, because SQLite
    // takes OFFSET only after a LIMIT.
    if (!request.fetchLimit && !request.fetchOffset) return std::string();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Checked before the casts below: a larger number would turn negative, and a negative limit
    // would mean no limit at all.
    if (request.fetchLimit > kMax)
        return persistenceError(kErrorValue, "The fetch limit " + std::to_string(request.fetchLimit) +
                                                 " is beyond the largest limit (2^63 - 1)");
    if (request.fetchOffset > kMax)
        return persistenceError(kErrorValue, "The fetch offset " + std::to_string(request.fetchOffset) +
                                                 " is beyond the largest offset (2^63 - 1)");
    // A negative limit is no limit.
    auto limit =
        bindLater(Value(request.fetchLimit ? static_cast<std::int64_t>(request.fetchLimit) : std::int64_t{-1}));
    auto offset = bindLater(Value(static_cast<std::int64_t>(request.fetchOffset)));
    return " LIMIT " + limit + " OFFSET " + offset;
}

// Follows all names but the last as to-one relationships, moving entity and alias along, then
// looks up the last name in the entity reached. On a fresh builder "a.b.c" joins t1 for "a" and t2
// for "a.b" and gives a column of t2.
Result<QueryBuilder::Column> QueryBuilder::column(const std::vector<std::string>& path) {
    const EntityDescription* e = &entity_;
    std::string alias = "t0";
    std::string prefix;
    auto whole = joinPath(path);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto rel = e->relationshipNamed(path[i]);
        if (!rel || rel->toMany)
            return persistenceError(kErrorPredicate, "keypath " + whole + " not found in entity " + entity_.name());
        prefix += (i ? "." : "") + path[i];
        // Aliases are kept by the path so far, so a later "a.d" reuses the t1 joined for "a".
        auto it = aliases_.find(prefix);
        if (it == aliases_.end()) {
            // Numbers start at 1 because t0 is the entity's own table. The LEFT JOIN keeps records
            // whose relationship is empty; their joined columns read as NULL.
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

Result<std::string> QueryBuilder::condition(const Node& n) {
    using K = Predicate::Kind;
    switch (n.kind) {
        case K::True:
            return std::string("1");
        case K::False:
            return std::string("0");
        case K::Not: {
            auto inner = condition(*n.children.at(0));
            if (!inner) return inner;
            return "NOT (" + inner.value() + ")";
        }
        case K::And:
        case K::Or: {
            // Without this an empty compound would become "()", which is not valid SQL.
            if (n.children.empty()) return std::string(n.kind == K::And ? "1" : "0");
            std::string out = "(";
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                auto part = condition(*n.children[i]);
                if (!part) return part;
                out += (i ? (n.kind == K::And ? " AND " : " OR ") : "") + part.value();
            }
            return out + ")";
        }
        case K::Comparison:
            return comparison(n);
    }
    return std::string("0");
}

Result<std::string> QueryBuilder::comparison(const Node& n) {
    using Op = Predicate::Operator;
    // Looked up before the value is examined, so an unknown key path is an error even when
    // compared with nil.
    auto col = column(n.keyPath);
    if (!col) return col.error();
    const std::string& c = col->sql;
    if (n.value.isNull()) {
        if (n.op == Op::Equal) return c + " IS NULL";
        if (n.op == Op::NotEqual) return c + " IS NOT NULL";
        // A constant false rather than NULL, so that NOT of an ordering, text or IN test against
        // nil is true.
        return std::string("0");
    }
    if (col->relationship)
        return persistenceError(kErrorPredicate,
                                "relationship " + joinPath(n.keyPath) + " can only be compared with nil");
    auto storable = [](const Value& v) {
        auto k = v.kind();
        return k != Value::Kind::Array && k != Value::Kind::Dictionary && k != Value::Kind::Set;
    };
    int mode = n.caseInsensitive ? (n.diacriticInsensitive ? kFoldCaseDiacritics : kFoldCase) : kFoldNone;
    // Used on the column and on the parameters alike, so both sides are compared in the same
    // folded form.
    auto folded = [&](const std::string& expr) {
        return mode == kFoldNone ? expr : "trelmo_fold(" + expr + ", " + std::to_string(mode) + ")";
    };
    if (n.op == Op::In) {
        std::vector<Value> items;
        if (auto a = n.value.array())
            items.assign(a->begin(), a->end());
        else if (auto s = n.value.set())
            items.assign(s->begin(), s->end());
        std::string list;
        for (auto& item : items) {
            // A NULL in an SQL list turns a miss into NULL instead of false. The list 3, nil, 5
            // gives "IN (?, ?)".
            if (item.isNull()) continue;
            if (!storable(item)) return persistenceError(kErrorPredicate, "IN list holds a collection");
            list += (list.empty() ? "" : ", ") + folded(bindLater(item));
        }
        // Reached for an empty list, one of only nil items, and a value that is neither array nor
        // set.
        if (list.empty()) return std::string("0");
        return "coalesce(" + folded(c) + " IN (" + list + "), 0)";
    }
    if (!storable(n.value))
        return persistenceError(kErrorPredicate,
                                "a collection is no value to compare " + joinPath(n.keyPath) + " with");
    int textOp = -1;
    switch (n.op) {
        case Op::Like:
            textOp = kOpLike;
            break;
        case Op::BeginsWith:
            textOp = kOpBegins;
            break;
        case Op::EndsWith:
            textOp = kOpEnds;
            break;
        case Op::Contains:
            textOp = kOpContains;
            break;
        default:
            break;
    }
    // Operator and mode are this code's own numbers and go into the text; the value is bound.
    if (textOp >= 0)
        return "trelmo_strop(" + std::to_string(textOp) + ", " + std::to_string(mode) + ", " + c + ", " +
               bindLater(n.value) + ")";
    const char* sqlOp = "=";
    switch (n.op) {
        // IS gives 0 where "=" would give NULL for a missing value, so NOT of an equality matches
        // such records.
        case Op::Equal:
            sqlOp = " IS ";
            break;
        case Op::NotEqual:
            sqlOp = " IS NOT ";
            break;  // a missing value differs from every value
        case Op::Less:
            sqlOp = " < ";
            break;
        case Op::LessEqual:
            sqlOp = " <= ";
            break;
        case Op::Greater:
            sqlOp = " > ";
            break;
        case Op::GreaterEqual:
            sqlOp = " >= ";
            break;
        default:
            break;
    }
    std::string test = folded(c) + sqlOp + folded(bindLater(n.value));
    // An ordering with a missing value is false, not unknown, so that NOT turns it true.
    if (n.op != Op::Equal && n.op != Op::NotEqual) return "coalesce(" + test + ", 0)";
    return test;
}

// The match is exact, and the result comes from the fixed table, not from the argument, so it can
// be written into SQL: "average" gives "avg".
const char* aggregateSql(const std::string& function) {
    static const std::pair<const char*, const char*> allowed[] = {
        {"count", "count"}, {"sum", "sum"}, {"min", "min"}, {"max", "max"}, {"average", "avg"}};
    for (auto& [name, sql] : allowed)
        if (function == name) return sql;
    return nullptr;
}

}  // namespace platform::persistence
