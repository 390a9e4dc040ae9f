#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/SqliteStatement.h"

namespace platform::persistence {

// Translates a fetch request into SQL over one entity's table; every value (limits and offsets
// among them) becomes a bound parameter and every name is looked up in the model first.
class QueryBuilder {
public:
    explicit QueryBuilder(const EntityDescription& entity) : entity_(entity) {}

    struct Column {
        std::string sql;
        const AttributeDescription* attribute = nullptr;
        const RelationshipDescription* relationship = nullptr;
    };

    // A key path through to-one relationships (joined as needed) to an attribute or a to-one
    // relationship.
    [[nodiscard]] foundation::Result<Column> column(const std::vector<std::string>& path);
    // " WHERE ..." for the request's predicate (nothing without one), " ORDER BY ..." with the
    // key as the last order, and " LIMIT ? OFFSET ?" when the request has either.
    [[nodiscard]] foundation::Result<std::string> where(const FetchRequest& request);
    [[nodiscard]] foundation::Result<std::string> orderBy(const FetchRequest& request);
    [[nodiscard]] foundation::Result<std::string> limit(const FetchRequest& request);
    // " FROM <table> AS t0" with the joins the columns asked for so far.
    std::string from() const;

    // Binds the values of the clauses made so far, in order.
    [[nodiscard]] foundation::Result<void> bind(sqlite::Statement& st) const;

private:
    foundation::Result<std::string> condition(const Predicate::Node& n);
    foundation::Result<std::string> comparison(const Predicate::Node& n);
    std::string bindLater(foundation::Value v);

    const EntityDescription& entity_;
    std::string joins_;
    std::map<std::string, std::string> aliases_;
    std::vector<foundation::Value> binds_;
};

// The SQL function of an allowed aggregate ("count", "sum", "min", "max", "average"), else null.
const char* aggregateSql(const std::string& function);

}  // namespace platform::persistence
