#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/persistence/StatementCache.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace platform::persistence::sqlite {

// One SQLite connection with its statement cache.  Every call into SQLite of the store goes
// through this layer: Connection, Statement, StatementCache, Transaction and Savepoint.
class Connection {
public:
    enum class Mode { ReadWriteCreate, ReadOnly };

    // `name` is a file path or ":memory:".
    [[nodiscard]] static foundation::Result<std::unique_ptr<Connection>> open(const std::string& name,
                                                                              Mode mode = Mode::ReadWriteCreate);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A cached prepared statement for `sql` (one statement).
    [[nodiscard]] foundation::Result<Statement> prepare(std::string sql) { return cache_->prepare(std::move(sql)); }
    // Runs statements that answer no rows (may be several, separated by ';').
    [[nodiscard]] foundation::Result<void> exec(std::string_view sql);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // Transactions committed on this connection since it was opened (SQLite's commit hook).
    std::uint64_t commits() const { return commits_; }
    bool inTransaction() const;
    void setBusyTimeout(int milliseconds);
    using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
    [[nodiscard]] foundation::Result<void> createFunction(const char* name, int arguments, ScalarFunction function);
    // Copies the whole database of `source` into this one.
    [[nodiscard]] foundation::Result<void> copyFrom(Connection& source);

    StatementCache& statements() { return *cache_; }
    // An SQL error with the connection's last message.
    foundation::Error error(std::string_view what) const;

private:
    explicit Connection(sqlite3* db);
    sqlite3* db_;
    std::unique_ptr<StatementCache> cache_;
    std::uint64_t commits_ = 0;
};

// A write transaction (BEGIN IMMEDIATE: the write lock is taken at once, so everything read inside
// it is current until the commit).  Rolled back when it ends without commit().
class Transaction {
public:
    [[nodiscard]] static foundation::Result<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    [[nodiscard]] foundation::Result<void> commit();

private:
    explicit Transaction(Connection& c) : connection_(&c) {}
    Connection* connection_;
};

// A savepoint inside or outside a transaction; rolled back (and released) when it ends without
// release().
class Savepoint {
public:
    [[nodiscard]] static foundation::Result<Savepoint> begin(Connection& connection, std::string name);
    Savepoint(Savepoint&& other) noexcept : connection_(other.connection_), name_(std::move(other.name_)) {
        other.connection_ = nullptr;
    }
    Savepoint& operator=(Savepoint&&) = delete;
    ~Savepoint();
    [[nodiscard]] foundation::Result<void> release();

private:
    Savepoint(Connection& c, std::string name) : connection_(&c), name_(std::move(name)) {}
    Connection* connection_;
    std::string name_;
};

}  // namespace platform::persistence::sqlite
